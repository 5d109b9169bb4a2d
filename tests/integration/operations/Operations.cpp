/*
 * Lets tests run the shipped units and example configuration away from the system's own folders
 * and ports. A test takes a command line from execStart and a rewritten configuration from
 * configForTest, then starts the server with them. Because that configuration asks for port 0, the
 * real port is known only from the server's output, where announcedPort finds it. NotifySocket
 * binds in its constructor, so it must exist before the server that is to write to it starts.
 */
#include "Operations.h"

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/process/ChildProcess.h"

namespace quillo::test {

std::filesystem::path deployFile(const std::string& relative)
{
    return std::filesystem::path(QUILLO_SOURCE_DIR) / "deploy" / relative;
}

std::vector<std::string> execStart(const std::filesystem::path& unit)
{
    std::istringstream lines(readFile(unit.string()));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("ExecStart="))
            continue;
        // "ExecStart=" is 10 characters long. Words are split at whitespace alone, so quotes have
        // no special meaning, and the first such line ends the search.
        std::istringstream words(line.substr(10));
        std::vector<std::string> argv;
        for (std::string word; words >> word;)
            argv.push_back(word);
        return argv;
    }
    return {};
}

std::string configForTest(const std::filesystem::path& example, const std::filesystem::path& state)
{
    std::string text = readFile(example.string());
    // Empty text counts as a missing file, so a wrong path is reported here by name.
    if (text.empty())
        throw std::runtime_error("no example configuration at " + example.string());
    text = std::regex_replace(text, std::regex("/var/lib/quillo"), state.string());
    // Uncommented listener settings only: "listen = …", "status = …".
    return std::regex_replace(text, std::regex(R"(^(listen|status)\s*=.*$)", std::regex::multiline), "$1 = \"127.0.0.1:0\"");
}

unsigned short announcedPort(const std::string& text, const std::string& marker)
{
    const std::regex pattern(marker + R"(\S*://[^\s/]*:([0-9]+)/)");
    std::smatch match;
    if (!std::regex_search(text, match, pattern))
        return 0;
    return static_cast<unsigned short>(std::stoi(match[1].str()));
}

NotifySocket::NotifySocket(std::filesystem::path path)
    : m_path(std::move(path))
{
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string name = m_path.string();
    // The name must leave room for a terminating zero, which the zeroed address supplies after the
    // copy.
    if (m_fd < 0 || name.size() >= sizeof address.sun_path)
        throw std::runtime_error("cannot make a notify socket at " + name);
    name.copy(address.sun_path, name.size());
    ::unlink(name.c_str());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()))
        != 0)
        throw std::runtime_error("cannot bind a notify socket at " + name);
}

NotifySocket::~NotifySocket()
{
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

std::optional<std::string> NotifySocket::next(std::chrono::milliseconds limit)
{
    pollfd ready { m_fd, POLLIN, 0 };
    int rc;
    do
        rc = ::poll(&ready, 1, static_cast<int>(limit.count()));
    while (rc < 0 && errno == EINTR);
    // Zero means the time ran out and a negative value an error; both give nullopt. An interrupted
    // poll was already restarted with the full limit.
    if (rc <= 0)
        return std::nullopt;
    // One recv takes one whole datagram; anything beyond 4096 bytes would be cut off.
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace quillo::test
