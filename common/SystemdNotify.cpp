/*
 * Speaks to the service manager from environment variables alone: one function sends a state text
 * as a datagram, the other works out how often to ping. Nothing is kept between calls; the
 * environment is read and the socket opened and closed each time, so no set-up call is needed.
 */
#include "common/SystemdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillo {

namespace {

// A decimal number of at most 19 digits, nothing else.
std::optional<unsigned long long> parseDecimal(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    unsigned long long value = 0;
    int digits = 0;
    for (const char* c = text; *c; ++c) {
        // Nineteen digits reach at most 9999999999999999999, below 2^64, so value cannot overflow.
        if (*c < '0' || *c > '9' || ++digits > 19)
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long long>(*c - '0');
    }
    return value;
}

} // namespace

bool systemdNotify(std::string_view state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return false;
    const std::size_t length = std::strlen(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if ((path[0] != '/' && path[0] != '@') || length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket: the name is the bytes after the NUL
    // The length stops at the last byte of the name, because in an abstract address trailing zero
    // bytes would count as part of the name.
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), addressLength);
    while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

std::optional<std::chrono::microseconds> watchdogInterval()
{
    const auto usec = parseDecimal(std::getenv("WATCHDOG_USEC"));
    if (!usec || *usec == 0)
        return std::nullopt;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid && *pid) {
        const auto owner = parseDecimal(pid);
        if (!owner || *owner != static_cast<unsigned long long>(::getpid()))
            return std::nullopt;
    }
    // With WATCHDOG_USEC=30000000 this gives 15000000, a ping every 15 seconds; half of a 19-digit
    // number still fits a signed 64-bit count.
    return std::chrono::microseconds(static_cast<long long>(*usec / 2));
}

} // namespace quillo
