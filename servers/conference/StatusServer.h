// The operators' HTTP listener (--status): GET /healthz answers "ok" while the node serves,
// GET /metrics the counters in the Prometheus text format. One short request per connection,
// small and bounded; anything else is answered 404 or 400 and closed.
#pragma once

#include "conference/ConferenceCounters.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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
    // With Redis only.
    const ClusterCounters* cluster = nullptr;
    bool redisConnected = false;
};
std::string metricsText(const StatusFigures& figures);

class StatusServer {
public:
    StatusServer(boost::asio::io_context& io, std::function<std::string()> metrics);
    ~StatusServer();

    std::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
    std::uint16_t port() const;
    void stop();

private:
    void accept();

    boost::asio::io_context& m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::function<std::string()> m_metrics;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace quillo::conference
