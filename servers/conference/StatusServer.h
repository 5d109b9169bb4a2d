// The operators' HTTP listener (--status): GET /healthz answers "ok" while the node serves,
// GET /metrics the counters in the Prometheus text format. One short request per connection,
// small and bounded; anything else is answered 404 or 400 and closed. At most maxExchanges
// connections are served at once: beyond that the listener stops accepting (new ones wait in the
// kernel's small backlog) until one ends, and when the process is out of descriptors it backs off
// instead of trying again at once, so a flood of status connections costs the room logic little.
#pragma once

#include "common/Lifetime.h"
#include "conference/ConferenceCounters.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace quillo::conference {

struct ClusterCounters;

// What /metrics shows; every series carries the label node="<id>".
struct StatusFigures {
    std::string node;
    ConferenceCounters counters;
    std::uint64_t connections = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t tlsRefused = 0;
    // Media frames the server did not send to slow players (each frame, by the relay and by the
    // players' queues), and players cut for falling behind.
    std::uint64_t videoFramesDropped = 0;
    std::uint64_t audioFramesDropped = 0;
    std::uint64_t playersCut = 0;
    // Streams pulled from other nodes now (one each, however many play it here).
    std::uint64_t pulls = 0;
    // With Redis only.
    const ClusterCounters* cluster = nullptr;
    bool redisConnected = false;
};
std::string metricsText(const StatusFigures& figures);

class StatusServer {
public:
    StatusServer(boost::asio::io_context& io, std::function<std::string()> metrics, std::size_t maxExchanges = 16);
    ~StatusServer();

    std::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
    std::uint16_t port() const;
    void stop();
    std::size_t exchanges() const { return m_exchanges; }

private:
    void accept();
    void ended();

    boost::asio::io_context& m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::function<std::string()> m_metrics;
    std::size_t m_maxExchanges;
    std::size_t m_exchanges = 0;
    bool m_accepting = false;
    Lifetime m_lifetime; // ends at stop(): no accept, retry or exchange's end is taken after it
};

} // namespace quillo::conference
