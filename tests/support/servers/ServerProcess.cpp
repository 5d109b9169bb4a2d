#include "support/servers/ServerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {

namespace {

void parseUrl(const std::string& url, std::string& host, unsigned short& port)
{
    auto scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            portText = rest.substr(close + 2);
    } else {
        auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = rest.substr(colon + 1);
    }
    port = portText.empty() ? 0 : static_cast<unsigned short>(std::stoi(portText));
}

} // namespace

ServerProcess::ServerProcess(std::string binary, std::vector<std::string> arguments, std::string readyMarker,
    std::chrono::milliseconds timeout)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(binary.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_stdout = pipeFds[0];

    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto newline = buffer.find('\n');
        while (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            auto marker = line.find(readyMarker);
            if (marker != std::string::npos) {
                m_url = line.substr(marker + readyMarker.size());
                while (!m_url.empty() && (m_url.back() == '\r' || m_url.back() == ' '))
                    m_url.pop_back();
                parseUrl(m_url, m_host, m_port);
                break;
            }
            newline = buffer.find('\n');
        }
        if (!m_url.empty())
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd { m_stdout, POLLIN, 0 };
        int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
        char chunk[4096];
        ssize_t n = ready > 0 ? ::read(m_stdout, chunk, sizeof chunk) : -1;
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        stop(std::chrono::seconds(2));
        ::close(m_stdout);
        m_stdout = -1;
        throw std::runtime_error(binary + (n == 0 ? " exited before it was ready" : " was not ready in time"));
    }
    // Keep reading so a chatty child never blocks on a full pipe.
    m_drain = std::thread([fd = m_stdout] {
        char chunk[4096];
        while (::read(fd, chunk, sizeof chunk) > 0) {
        }
    });
}

ServerProcess::~ServerProcess()
{
    stop();
    if (m_drain.joinable())
        m_drain.join();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void ServerProcess::kill(int signal)
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

bool ServerProcess::running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid)
        m_reaped = true;
    return !m_reaped;
}

int ServerProcess::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return -1;
    if (m_reaped)
        return m_status;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
            return m_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_reaped = true;
    return -1;
}

} // namespace quillo::test
