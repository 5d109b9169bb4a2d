// The service manager's datagrams: what reaches a socket named by $NOTIFY_SOCKET (a path or an
// abstract name), and which $WATCHDOG_USEC / $WATCHDOG_PID ask for pings.
#include "common/SystemdNotify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket bound to `name` ('@' first: abstract), as the service manager holds one.
class Listener {
public:
    // Binds with a length that counts just the bytes of the name. In an abstract name each byte up
    // to that length belongs to it, so a trailing NUL counted in would make another address, which
    // the sender would not find.
    explicit Listener(const std::string& name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path, name.size());
        // An abstract address starts with a NUL where the name has its "@". A path is unlinked
        // first, since bind() fails when a file is left there from an earlier run.
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        else
            ::unlink(name.c_str());
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()))
            == 0;
        // Stays empty for an abstract name, which has no file to remove: the kernel drops it with
        // the socket.
        m_path = name[0] == '@' ? "" : name;
    }
    ~Listener()
    {
        ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    bool bound() const { return m_bound; }
    // The next datagram waiting, or nullopt when none is.
    std::optional<std::string> take() const
    {
        char buffer[4096];
        // Without MSG_DONTWAIT an empty queue would block the test for good instead of giving
        // nullopt.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int m_fd { -1 };
    bool m_bound { false };
    std::string m_path;
};

// Sets a variable for the length of a scope, or unsets it when the value is null, and puts the
// former state back at the end. An empty string sets an empty variable, which is not the same as
// none.
class Environment {
public:
    Environment(const char* name, const char* value)
        : m_name(name)
    {
        // Copied at once, because the setenv() below may invalidate the pointer from getenv(). The
        // optional keeps "was empty" apart from "was not set".
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Environment() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(SystemdNotify, DatagramReachesPathAndAbstractSockets)
{
    // The process id keeps test runs that go on at the same time off each other's sockets.
    const std::string names[]
        = { "/tmp/quillo-notify-test-" + std::to_string(::getpid()), "@quillo-notify-test-" + std::to_string(::getpid()) };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Listener listener(name);
        ASSERT_TRUE(listener.bound());
        Environment socket("NOTIFY_SOCKET", name.c_str());
        EXPECT_TRUE(quillo::systemdNotify("READY=1"));
        EXPECT_TRUE(quillo::systemdNotify("WATCHDOG=1"));
        // Datagrams keep their bounds and order, so two sends give two takes, and the third take
        // shows that nothing more was sent.
        EXPECT_EQ(listener.take(), "READY=1");
        EXPECT_EQ(listener.take(), "WATCHDOG=1");
        EXPECT_EQ(listener.take(), std::nullopt);
    }
}

TEST(SystemdNotify, NothingSentWithoutAUsableSocket)
{
    // In order: not set, empty, neither a path from the root nor an abstract name, and a
    // well-formed path where nobody listens.
    const char* cases[] = { nullptr, "", "relative/path", "/nonexistent/quillo/notify" };
    for (const char* value : cases) {
        SCOPED_TRACE(value ? value : "(unset)");
        Environment socket("NOTIFY_SOCKET", value);
        EXPECT_FALSE(quillo::systemdNotify("READY=1"));
    }
}

TEST(SystemdNotify, WatchdogIntervalIsHalfOfWhatTheManagerAsks)
{
    const std::string self = std::to_string(::getpid());
    // Any number other than our own id will do; no such process needs to exist.
    const std::string other = std::to_string(::getpid() + 1);
    struct Case {
        const char* usec;
        const char* pid;
        std::optional<long long> expected;
    } cases[] = {
        { "30000000", nullptr, 15000000 },
        { "30000000", self.c_str(), 15000000 },
        { "30000000", other.c_str(), std::nullopt }, // meant for another process (a child of ours)
        { "30000000", "x", std::nullopt },
        { nullptr, nullptr, std::nullopt },
        { "", nullptr, std::nullopt },
        { "0", nullptr, std::nullopt },
        { "-5", nullptr, std::nullopt },
        { "12abc", nullptr, std::nullopt },
        { "99999999999999999999999", nullptr, std::nullopt },
    };
    // Each round sets both variables anew and restores them at its end, so no case sees the values
    // of the one before. An interval of 30000000 microseconds has to come back as 15000000, which
    // leaves time for a ping before the deadline.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.usec ? c.usec : "(unset)") + " pid " + (c.pid ? c.pid : "(unset)"));
        Environment usec("WATCHDOG_USEC", c.usec);
        Environment pid("WATCHDOG_PID", c.pid);
        const auto interval = quillo::watchdogInterval();
        if (c.expected)
            EXPECT_EQ(interval, std::chrono::microseconds(*c.expected));
        else
            EXPECT_EQ(interval, std::nullopt);
    }
}

} // namespace
