// A server process the load generator measures: started from a command line, ready when it
// prints its ready line (or when its port accepts), and read from /proc for memory and CPU.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/process/ChildProcess.h"

namespace quillo::conference::bench {

class ChildServer {
public:
    // Waits for a line containing readyMarker on the child's stdout; its last ':'-separated
    // number before the final '/' is taken as the port (e.g. "... rtmp://127.0.0.1:40123/").
    ChildServer(const std::vector<std::string>& argv, const std::string& readyMarker,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // For servers without a ready line: ready when port accepts a TCP connection.
    ChildServer(
        const std::vector<std::string>& argv, std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // SIGTERM, and SIGKILL after five seconds.
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_child.pid(); }
    // Resident memory, KiB.
    std::uint64_t rssKiB() const;
    // User + system CPU time so far.
    double cpuSeconds() const;

private:
    quillo::test::ChildProcess m_child;
    std::uint16_t m_port = 0;
};

// A free loopback TCP port (bound and released).
using quillo::test::freePort;

} // namespace quillo::conference::bench
