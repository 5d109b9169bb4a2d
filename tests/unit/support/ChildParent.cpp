// A parent for the child-process tests: starts `sleep 30` on its own standard output through
// ChildProcess, writes the child's pid as one line, then waits to be killed (30 s at most).
#include "support/process/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main()
{
    quillo::test::ChildProcess child({ "sleep", "30" });
    std::printf("%d\n", static_cast<int>(child.pid()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
