// A TCP relay that behaves like a slow link, for tests and benchmarks: each connection accepted
// on a free loopback port is joined to the target, and one direction (or both) is held to a
// bit rate with a one-way delay, through a small link queue. The relay reads from the sender
// only while the link queue has room and its own socket buffer is small, so a sender's backlog
// stays with the sender (as behind a real slow link), not in the relay.
//
// Runs on a thread of its own; everything is bounded (the queue, the connections it keeps).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillo::test {

struct LinkShape {
    std::uint64_t bitsPerSecond = 0; // 0: as fast as loopback, no delay either
    std::chrono::milliseconds delay { 0 };
    std::size_t queueBytes = 8 * 1024;
};

class ShapingRelay {
public:
    // toClient shapes what the target sends back to the connecting side, toTarget the other way.
    ShapingRelay(std::string targetHost, std::uint16_t targetPort, LinkShape toClient, LinkShape toTarget = {});
    ~ShapingRelay();
    ShapingRelay(const ShapingRelay&) = delete;
    ShapingRelay& operator=(const ShapingRelay&) = delete;

    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillo::test
