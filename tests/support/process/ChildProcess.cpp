/*
 * Starts a command with fork() and execv(), wires its standard streams, and follows it until it is
 * reaped. The constructor prepares files, pipes and arguments in the parent, the child redirects
 * its streams and execs, and the parent keeps only its own pipe ends. wait() stores the status in
 * m_status, and signal() and stop() look there first, since a reaped pid may belong to another
 * process. runToEnd() builds on this with one deadline for reading and waiting; the remaining
 * helpers find programs, ports, folders and file contents.
 */
#include "support/process/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {

namespace {

// In the child, between fork() and exec(): points `target` at what `stream` names.
void connect(const Stream& stream, int target, int pipeWrite)
{
    int fd = -1;
    switch (stream.kind) {
    case Stream::Kind::Inherit:
        return;
    case Stream::Kind::Null:
        fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        break;
    case Stream::Kind::Pipe:
        fd = pipeWrite;
        break;
    case Stream::Kind::File:
        // Two streams naming one file open it separately, each with its own offset; O_APPEND makes
        // every write land at the end instead of over the other stream's text.
        fd = ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        break;
    }
    // A failed open leaves the inherited stream in place. If fd already is the target, as when
    // /dev/null opens as 0 because stdin was closed, the close below would undo the redirection.
    if (fd < 0 || fd == target)
        return;
    ::dup2(fd, target);
    // Stdout and stderr may share this write end, so closing it after the first would leave
    // nothing to duplicate for the second.
    if (stream.kind != Stream::Kind::Pipe) // the pipe's own end closes on exec
        ::close(fd);
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options)
    : m_ownGroup(options.ownGroup)
{
    if (argv.empty())
        throw std::runtime_error("no command to run");
    // Looked up in the parent, so a PATH set in options.environment does not affect which program
    // is found. If nothing is found the bare name goes to execv(), which fails and reports it.
    std::string path = findExecutable(argv.front());
    if (path.empty())
        path = argv.front();
    std::vector<char*> args;
    // These pointers refer to argv's own strings, so argv must not change before execv(). The list
    // has to end with a null pointer.
    for (auto& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    // Files named for stdout and stderr start empty; both streams then append, so one file can
    // take both.
    for (const Stream* stream : { &options.out, &options.err }) {
        if (stream->kind == Stream::Kind::File)
            std::ofstream(stream->path, std::ios::trunc);
    }

    int pipeFds[2] = { -1, -1 };
    int inFds[2] = { -1, -1 };
    // Close-on-exec keeps the original pipe ends out of the new program, while the dup2() copies
    // survive. A child still holding the write end of its own stdin would never read end of file.
    if (options.in.kind == Stream::Kind::Pipe && ::pipe2(inFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    if ((options.out.kind == Stream::Kind::Pipe || options.err.kind == Stream::Kind::Pipe) && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        for (int fd : { pipeFds[0], pipeFds[1], inFds[0], inFds[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
        throw std::runtime_error("fork: " + std::string(std::strerror(error)));
    }
    if (m_pid == 0) {
        // The child goes with its parent: a test binary that crashes or is killed leaves no
        // server behind holding its output. Should the parent have died before the request
        // took hold, the child was already handed to another process and ends here.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        // The new group's id equals the child's pid, which is what signal() relies on when it
        // negates m_pid.
        if (options.ownGroup)
            ::setpgid(0, 0);
        if (options.in.kind == Stream::Kind::Pipe)
            ::dup2(inFds[0], STDIN_FILENO);
        else
            connect(options.in, STDIN_FILENO, -1);
        connect(options.out, STDOUT_FILENO, pipeFds[1]);
        connect(options.err, STDERR_FILENO, pipeFds[1]);
        // Removal comes first, so a variable named in both lists ends up set.
        for (const std::string& name : options.unset)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(path.c_str(), args.data());
        // Reached only when execv() fails; stderr is already redirected, so the message goes where
        // options.err points. _exit() skips the exit handlers and buffered output copied from the
        // parent.
        std::fprintf(stderr, "cannot run %s: %s\n", path.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    // The parent must drop its write end, or reading m_stdout would never reach end of file.
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
        m_stdout = pipeFds[0];
    }
    if (inFds[0] >= 0) {
        ::close(inFds[0]);
        m_stdin = inFds[1];
    }
}

void ChildProcess::closeStdin()
{
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
}

ChildProcess::~ChildProcess()
{
    // Closing stdin first lets a child that reads to end of file finish by itself within stop()'s
    // grace.
    closeStdin();
    stop();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void ChildProcess::signal(int signal)
{
    if (m_pid > 0 && !m_status)
        ::kill(m_ownGroup ? -m_pid : m_pid, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    // waitpid() hands out a status once, so later calls answer from the stored one.
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a limit of 0 still polls once, which running() depends
        // on.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (m_status || m_pid <= 0)
        return m_status;
    signal(SIGTERM);
    if (auto status = wait(grace))
        return status;
    signal(SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // Kept although stop() returns nullopt: a later wait() then reports the end instead of polling
    // a reaped pid.
    m_status = status;
    return std::nullopt;
}

int exitCode(int waitStatus)
{
    // A command that exits with 3 gives 3; one ended by SIGKILL gives -9.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

Finished runToEnd(std::vector<std::string> argv, bool withErrors, std::chrono::milliseconds limit, ChildOptions options)
{
    options.out = Stream::pipe();
    if (withErrors)
        options.err = Stream::pipe();
    ChildProcess child(std::move(argv), std::move(options));
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = child.stdoutFd();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable { fd, POLLIN, 0 };
        // Sleeps at most a second at a time, then recomputes what is left; the cap also keeps a
        // long limit within int.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // every writer has closed: the command (and whatever it started) is done
        finished.output.append(buffer, static_cast<std::size_t>(n));
    }
    // End of output is not yet the end of the process, so the child gets the rest of the same
    // deadline to exit.
    const auto left = std::max(std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (const auto status = child.wait(left))
        finished.code = exitCode(*status);
    else
        child.stop(std::chrono::milliseconds(0));
    return finished;
}

std::string findExecutable(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* env = std::getenv("PATH");
    std::istringstream dirs(env ? env : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    for (const char* extra : { "/usr/sbin/", "/sbin/" }) {
        const std::string candidate = extra + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

unsigned short freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Port 0 lets the system choose a free port, and getsockname() reads back which one it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string makeTempDir(const std::string& prefix)
{
    // mkdtemp() replaces the six X characters in place, so pattern then holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return "";
    return pattern;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace quillo::test
