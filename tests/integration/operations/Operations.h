// What the operations tests share: the files under deploy/, the units' command lines, the example
// configuration pointed at a test's own folder and free ports, and the service manager's notify
// socket as a test holds it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

// A file of the source tree, e.g. deployFile("systemd/quillo-web.service").
std::filesystem::path deployFile(const std::string& relative);

// The ExecStart= command line of a unit file, split at spaces ({} when there is none).
std::vector<std::string> execStart(const std::filesystem::path& unit);

// The example configuration `example` with the state folder /var/lib/quillo moved to `state`
// and every listener (listen, status) on 127.0.0.1 port 0.
std::string configForTest(const std::filesystem::path& example, const std::filesystem::path& state);

// The port in a line "… on http://127.0.0.1:PORT/" of `text` that follows `marker` (0: none).
unsigned short announcedPort(const std::string& text, const std::string& marker);

// A datagram socket bound at `path`, read as the service manager reads $NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(std::filesystem::path path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The next datagram, waiting up to `limit`; nullopt when none came.
    std::optional<std::string> next(std::chrono::milliseconds limit);

private:
    std::filesystem::path m_path;
    int m_fd { -1 };
};

} // namespace quillo::test
