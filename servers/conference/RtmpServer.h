// Accepts RTMP clients on one io_context and runs an RtmpConnection for each; every session
// reports to one listener.
//
// Beyond maxConnections, and while the process is out of descriptors, new clients are refused
// (closed at once, or left in the backlog for a moment) rather than taking the loop down. One
// timer sweeps every connection once a second for its time-outs, and pings connected clients
// every pingInterval so that a quiet but live client is not idle.
#pragma once

#include "conference/RtmpConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

struct RtmpServerOptions {
    rtmp::ServerSettings session;
    ConnectionSettings connection;
    std::size_t maxConnections = 10000;
    std::chrono::milliseconds pingInterval { 30'000 };
};

class RtmpServer {
public:
    RtmpServer(boost::asio::io_context& io, rtmp::ServerSessionListener& listener, RtmpServerOptions options);
    ~RtmpServer();
    RtmpServer(const RtmpServer&) = delete;
    RtmpServer& operator=(const RtmpServer&) = delete;

    std::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
    std::uint16_t port() const;
    // Stops accepting; open connections stay.
    void stopAccepting();
    // Closes every connection now.
    void abortAll();

    std::size_t connectionCount() const { return m_connections.size(); }
    std::uint64_t refusedCount() const { return m_refused; }
    // Called for each accepted connection before it starts.
    void setAcceptHandler(std::function<void(RtmpConnection&)> handler) { m_onAccept = std::move(handler); }

    // For RtmpConnection: flush at the end of this loop turn.
    void scheduleFlush(RtmpConnection& connection);
    void connectionClosed(RtmpConnection& connection);
    std::vector<std::byte>& readBuffer() { return m_readBuffer; }
    const ConnectionSettings& connectionSettings() const { return m_options.connection; }

private:
    void accept();
    void flushScheduled();
    void sweep();

    boost::asio::io_context& m_io;
    rtmp::ServerSessionListener& m_listener;
    RtmpServerOptions m_options;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_sweepTimer;
    boost::asio::steady_timer m_acceptRetry;
    std::unordered_map<const RtmpConnection*, std::shared_ptr<RtmpConnection>> m_connections;
    std::vector<std::shared_ptr<RtmpConnection>> m_toFlush;
    bool m_flushPosted = false;
    std::vector<std::byte> m_readBuffer;
    std::function<void(RtmpConnection&)> m_onAccept;
    std::uint64_t m_refused = 0;
    std::chrono::steady_clock::time_point m_lastPing;
    std::chrono::steady_clock::time_point m_started;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace quillo::conference
