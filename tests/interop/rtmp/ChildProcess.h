// Child processes for interop tests: started with arguments, output to files, waited for with a
// time limit, and killed when the test is done with them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillo::rtmp::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // Starts argv[0] (found on PATH) with stdout and stderr to the given files.
    bool start(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);
    // The exit code once it ended within the limit (-signal if killed), nullopt if still running.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();
    void kill();

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The full path of an executable on PATH, or "".
std::string findExecutable(const std::string& name);
// A new empty directory under the system's temporary directory; removed by the caller.
std::string makeTempDir(const std::string& prefix);
std::string readFile(const std::string& path);
// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

} // namespace quillo::rtmp::test
