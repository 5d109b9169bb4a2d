// Child processes for interop tests: started with arguments, output to files, waited for with a
// time limit, and killed when the test is done with them. A thin face over the tests' shared
// ChildProcess: stdin from /dev/null, the child in its own process group.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process/ChildProcess.h"

namespace quillo::rtmp::test {

using quillo::test::findExecutable;
using quillo::test::freePort;
using quillo::test::makeTempDir;
using quillo::test::readFile;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // Starts argv[0] (found on PATH) with stdout and stderr to the given files; false when it is
    // not there or could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);
    // The exit code once it ended within the limit (-signal if killed), nullopt if still running.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running() { return m_child && m_child->running(); }
    // SIGTERM to the group, SIGKILL after two seconds.
    void kill();

private:
    std::optional<quillo::test::ChildProcess> m_child;
};

} // namespace quillo::rtmp::test
