/*
 * Starts a binary with its standard output on a pipe and reads that line by line until one
 * contains the ready marker, from which it takes URL, host and port. Earlier lines are kept for
 * announcedPort(). Once ready, a thread takes over the pipe and discards the rest, so the
 * constructor and the thread never read at the same time.
 */
#include "support/servers/ServerProcess.h"

#include <cerrno>
#include <stdexcept>

#include <poll.h>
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

std::vector<std::string> commandLine(const std::string& binary, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), binary);
    return arguments;
}

} // namespace

ServerProcess::ServerProcess(
    std::string binary, std::vector<std::string> arguments, std::string readyMarker, std::chrono::milliseconds timeout)
    : m_child(commandLine(binary, std::move(arguments)), { .out = Stream::pipe() })
{
    const int out = m_child.stdoutFd();
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines or part of one; an unfinished line stays in buffer
        // until the next read completes it.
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
            m_startup.push_back(std::move(line));
            newline = buffer.find('\n');
        }
        if (!m_url.empty())
            break;
        // The time left is worked out anew each round, so a child that keeps printing other lines
        // cannot extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd { out, POLLIN, 0 };
        int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
        char chunk[4096];
        ssize_t n = ready > 0 ? ::read(out, chunk, sizeof chunk) : -1;
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // A signal that interrupts poll() is no failure; the loop waits again for the time that is
        // left.
        if (ready < 0 && errno == EINTR)
            continue;
        // The destructor does not run when a constructor throws, so the child is stopped here. A
        // read of 0 bytes means the pipe was closed, hence the two messages.
        stop(std::chrono::seconds(2));
        throw std::runtime_error(binary + (n == 0 ? " exited before it was ready" : " was not ready in time"));
    }
    // Keep reading so a chatty child never blocks on a full pipe.
    m_drain = std::thread([out] {
        char chunk[4096];
        while (::read(out, chunk, sizeof chunk) > 0) { }
    });
}

unsigned short ServerProcess::announcedPort(const std::string& marker) const
{
    for (const auto& line : m_startup) {
        if (const auto at = line.find(marker); at != std::string::npos) {
            std::string host;
            unsigned short port = 0;
            parseUrl(line.substr(at + marker.size()), host, port);
            return port;
        }
    }
    return 0;
}

ServerProcess::~ServerProcess()
{
    // Stop before joining: the drain thread leaves its loop only when read() meets the end of the
    // pipe or an error.
    stop();
    if (m_drain.joinable())
        m_drain.join();
}

void ServerProcess::kill(int signal)
{
    m_child.signal(signal);
}

bool ServerProcess::running()
{
    return m_child.running();
}

int ServerProcess::stop(std::chrono::milliseconds grace)
{
    return m_child.stop(grace).value_or(-1);
}

} // namespace quillo::test
