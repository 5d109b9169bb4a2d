// The conference application on the network: an rtmp::asio::Server whose sessions feed one
// ConferenceApp. Everything runs on the thread of one io_context. Connected clients are pinged
// every pingInterval so that a quiet but live client is not idle.
//
// A connection that ends is let go of on the next turn of the loop, never inside the send or
// close that ended it, so the application never sees its participants change under a loop
// over a room.
#pragma once

#include "conference/ConferenceApp.h"
#include "conference/SessionPeer.h"

#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace quillo::conference {

struct ConferenceServerOptions {
    rtmp::ServerSettings session;
    rtmp::asio::TransportSettings transport { .maxQueuedBytes = 8 * 1024 * 1024 };
    std::size_t maxConnections = 10000;
    std::chrono::milliseconds pingInterval { 30'000 };
};

class ConferenceServer final : public rtmp::ServerSessionListener {
public:
    ConferenceServer(boost::asio::io_context& io, ConferenceApp& app, ConferenceServerOptions options);
    ~ConferenceServer() override;

    std::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
    std::uint16_t port() const { return m_server.port(); }
    // Stops accepting and closes every connection after writing what it has queued; done()
    // reports the end of the last one.
    void shutdown();
    bool done() const { return m_peers.empty(); }
    // Ends whatever shutdown() left open.
    void abortAll() { m_server.stop(); }

    std::size_t connectionCount() const { return m_peers.size(); }
    std::uint64_t refusedConnections() const { return m_server.refusedCount(); }
    // Bytes received on open connections plus those of closed ones.
    std::uint64_t bytesReceived() const;

    void onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& request) override;
    void onCall(rtmp::ServerSession& session, const rtmp::Command& call) override;
    void onSessionRequest(rtmp::ServerSession& session, std::string_view name) override;
    void onPublish(rtmp::ServerSession& session, const rtmp::PublishRequest& request) override;
    void onPlay(rtmp::ServerSession& session, const rtmp::PlayRequest& request) override;
    void onDeleteStream(rtmp::ServerSession& session, std::uint32_t streamId) override;
    void onAudio(rtmp::ServerSession& session, const rtmp::Message& message) override;
    void onVideo(rtmp::ServerSession& session, const rtmp::Message& message) override;
    void onData(rtmp::ServerSession& session, const rtmp::Message& message,
                const rtmp::AmfDocument& values) override;
    void onError(rtmp::ServerSession& session, const rtmp::Error& error) override;
    void onClosed(rtmp::ServerSession& session) override;

private:
    static ConnectionId idOf(const rtmp::ServerSession& session);
    void accepted(rtmp::asio::ServerConnection& connection);
    void ping();

    boost::asio::io_context& m_io;
    ConferenceApp& m_app;
    std::chrono::milliseconds m_pingInterval;
    std::chrono::steady_clock::time_point m_started;
    boost::asio::steady_timer m_pingTimer;
    rtmp::asio::Server m_server;
    std::unordered_map<ConnectionId, std::unique_ptr<SessionPeer>> m_peers;
    std::uint64_t m_closedBytes = 0;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace quillo::conference
