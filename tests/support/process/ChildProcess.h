// Child processes for tests and benchmarks: a command started with its standard streams where the
// caller wants them, waited for with a time limit, and stopped (SIGTERM, then SIGKILL) when the
// caller is done with it.
//
//   quillo::test::ChildProcess ffmpeg({ "ffmpeg", "-i", ... }, { .out = Stream::toFile(log), .err = Stream::toFile(log) });
//   auto status = ffmpeg.wait(std::chrono::seconds(10)); // nullopt: still running
//
// argv[0] without a '/' is looked up with findExecutable(). A command that cannot be run prints
// why on the child's standard error and exits with 127.
//
// The child is killed (SIGKILL) when the thread that started it ends, the whole process with it:
// a test that dies leaves no child behind. Start long-lived children from a thread that outlives
// them (the test's main thread).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace quillo::test {

// Where one of the child's standard streams goes.
struct Stream {
    enum class Kind { Inherit, Null, Pipe, File };
    Kind kind = Kind::Inherit;
    std::string path; // for File: created or truncated; stdout and stderr may name the same file

    static Stream inherit() { return {}; }
    static Stream null() { return { Kind::Null, {} }; }
    // stdout, and stderr beside it when both say pipe(): read from stdoutFd(); stdin: write to
    // stdinFd() (closeStdin() ends it).
    static Stream pipe() { return { Kind::Pipe, {} }; }
    static Stream toFile(std::string path) { return { Kind::File, std::move(path) }; }
};

struct ChildOptions {
    Stream in = Stream::inherit();
    Stream out = Stream::inherit();
    Stream err = Stream::inherit();
    bool ownGroup = false; // the child leads a new process group; signals go to the whole group
    std::vector<std::pair<std::string, std::string>> environment; // set in the child only
    std::vector<std::string> unset; // variables taken out of the child's environment
};

class ChildProcess {
public:
    // Throws std::runtime_error when no process could be started (pipe or fork failed).
    ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
    // Stops the child if it still runs: stop() with the default grace.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The read end of the child's standard output with Stream::pipe(), else -1. Closed by the
    // destructor.
    int stdoutFd() const { return m_stdout; }
    // The write end of the child's standard input with Stream::pipe(), else -1.
    int stdinFd() const { return m_stdin; }
    // Closes stdinFd(): the child reads its end.
    void closeStdin();

    // Sends `signal` (to the group with ownGroup) unless the child has been reaped.
    void signal(int signal);
    // The wait status as waitpid() reports it once the child has ended, waiting up to `limit`;
    // nullopt while it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running() { return !wait(std::chrono::milliseconds(0)); }
    // SIGTERM, up to `grace` to end, then SIGKILL. The wait status, or nullopt when it had to be
    // killed.
    std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    pid_t m_pid { -1 };
    bool m_ownGroup { false };
    int m_stdout { -1 };
    int m_stdin { -1 };
    std::optional<int> m_status;
};

// The exit code of a wait status, or -signal when a signal ended the child.
int exitCode(int waitStatus);

// What a command run to its end printed and how it ended.
struct Finished {
    std::optional<int> code; // exitCode() of its status; nullopt when it had to be killed at the limit
    std::string output; // its standard output (and standard error, with `withErrors`)
};
// Runs argv to its end, reading what it prints; one that is still running after `limit` is
// killed. Standard input is /dev/null unless `options` say otherwise.
Finished runToEnd(std::vector<std::string> argv, bool withErrors = false,
    std::chrono::milliseconds limit = std::chrono::minutes(2), ChildOptions options = { .in = Stream::null() });

// The full path of an executable: `name` itself when it holds a '/', else the first match on PATH
// (then /usr/sbin and /sbin, where servers such as nginx live); "" when there is none.
std::string findExecutable(const std::string& name);
// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be bound).
unsigned short freePort();
// A new empty directory under the system's temporary directory; "" on failure. Removed by the
// caller.
std::string makeTempDir(const std::string& prefix);
// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

} // namespace quillo::test
