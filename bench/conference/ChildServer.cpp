/*
 * Starts a child process and blocks in the constructor until it is usable, so an object that
 * exists has a port to connect to. One constructor learns the port from the child's output, the
 * other is told it and probes with canConnect(). Both throw if the deadline passes first. The
 * figures are read afresh from /proc on each call, so callers take the difference of two readings.
 */
#include "ChildServer.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillo::conference::bench {

namespace {
bool canConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
} // namespace

using quillo::test::ChildOptions;
using quillo::test::Stream;

// The bench prints figures, not the server's logs: stderr goes to /dev/null.
ChildServer::ChildServer(const std::vector<std::string>& argv, const std::string& readyMarker, std::chrono::milliseconds timeout)
    : m_child(argv, ChildOptions { .in = Stream::null(), .out = Stream::pipe(), .err = Stream::null() })
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { m_child.stdoutFd(), POLLIN, 0 };
        // Waits in slices of 100 ms, so a silent child cannot hold the loop past the deadline for
        // long.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(m_child.stdoutFd(), buffer, sizeof buffer);
        // End of output ends the wait at once instead of running out the timeout.
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
        const auto marker = seen.find(readyMarker);
        // A read may stop mid-line, so the newline is required too; otherwise a port of 40123
        // could be taken as 401.
        const auto end = marker == std::string::npos ? std::string::npos : seen.find('\n', marker);
        if (end != std::string::npos) {
            std::string line = seen.substr(marker, end - marker);
            while (!line.empty() && (line.back() == '/' || line.back() == '\r'))
                line.pop_back();
            m_port = static_cast<std::uint16_t>(std::stoul(line.substr(line.rfind(':') + 1)));
            return;
        }
    }
    throw std::runtime_error("server not ready: " + argv.front() + " " + seen);
}

ChildServer::ChildServer(const std::vector<std::string>& argv, std::uint16_t port, std::chrono::milliseconds timeout)
    : m_child(argv, ChildOptions { .in = Stream::null(), .err = Stream::null() })
    , m_port(port)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (canConnect(port))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The destructor does not run after a throw here; only m_child's own does.
    throw std::runtime_error("server not ready: " + argv.front());
}

ChildServer::~ChildServer()
{
    m_child.stop(std::chrono::seconds(5));
}

std::uint64_t ChildServer::rssKiB() const
{
    std::ifstream status("/proc/" + std::to_string(m_child.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A match at position 0 is a prefix test; stoull then skips the padding and stops before
        // the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6));
    }
    return 0;
}

double ChildServer::cpuSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(m_child.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start after the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counting starts at 3, the state field; 14 and 15 are user and system time in clock ticks. At
    // 100 ticks a second, 250 and 50 give 3.0 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace quillo::conference::bench
