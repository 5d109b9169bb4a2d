#include "conference/ConferenceServer.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace quillo::conference {

namespace net = boost::asio;

ConferenceServer::ConferenceServer(net::io_context& io, ConferenceApp& app, ConferenceServerOptions options)
    : m_io(io)
    , m_app(app)
    , m_pingInterval(options.pingInterval)
    , m_started(std::chrono::steady_clock::now())
    , m_pingTimer(io)
    , m_server(io, *this, std::move(options.session), options.transport)
{
    m_server.setMaxConnections(options.maxConnections);
    m_server.setAcceptHandler([this](rtmp::asio::ServerConnection& connection) { accepted(connection); });
}

ConferenceServer::~ConferenceServer()
{
    *m_alive = false;
    m_pingTimer.cancel();
    m_server.stop();
}

std::error_code ConferenceServer::listen(const net::ip::tcp::endpoint& endpoint)
{
    if (auto ec = m_server.listen(endpoint))
        return ec;
    ping();
    return {};
}

void ConferenceServer::ping()
{
    if (m_pingInterval.count() <= 0)
        return;
    const auto millis = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count());
    for (auto& [id, peer] : m_peers)
        if (peer->connection().isOpen() && peer->session().connected())
            peer->session().ping(millis);
    m_pingTimer.expires_after(m_pingInterval);
    m_pingTimer.async_wait([this, alive = std::weak_ptr<bool>(m_alive)](const boost::system::error_code& ec) {
        if (!ec && !alive.expired())
            ping();
    });
}

void ConferenceServer::shutdown()
{
    m_pingTimer.cancel();
    m_server.stopAccepting();
    std::vector<SessionPeer*> open;
    for (auto& [id, peer] : m_peers)
        open.push_back(peer.get());
    for (SessionPeer* peer : open)
        peer->close();
}

std::uint64_t ConferenceServer::bytesReceived() const
{
    std::uint64_t total = m_closedBytes;
    for (const auto& [id, peer] : m_peers)
        total += peer->connection().session().bytesReceived();
    return total;
}

void ConferenceServer::accepted(rtmp::asio::ServerConnection& connection)
{
    auto peer = std::make_unique<SessionPeer>(connection.shared_from_this());
    const ConnectionId id = m_app.attach(*peer);
    connection.session().setUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    m_peers.emplace(id, std::move(peer));
}

ConnectionId ConferenceServer::idOf(const rtmp::ServerSession& session)
{
    return static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(session.userData()));
}

void ConferenceServer::onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& request)
{
    m_app.onConnect(idOf(session), request);
}

void ConferenceServer::onCall(rtmp::ServerSession& session, const rtmp::Command& call)
{
    m_app.onCall(idOf(session), call);
}

void ConferenceServer::onSessionRequest(rtmp::ServerSession& session, std::string_view)
{
    m_app.onSessionRequest(idOf(session));
}

void ConferenceServer::onPublish(rtmp::ServerSession& session, const rtmp::PublishRequest& request)
{
    m_app.onPublish(idOf(session), request);
}

void ConferenceServer::onPlay(rtmp::ServerSession& session, const rtmp::PlayRequest& request)
{
    m_app.onPlay(idOf(session), request);
}

void ConferenceServer::onDeleteStream(rtmp::ServerSession& session, std::uint32_t streamId)
{
    m_app.onDeleteStream(idOf(session), streamId);
}

void ConferenceServer::onAudio(rtmp::ServerSession& session, const rtmp::Message& message)
{
    m_app.onAudio(idOf(session), message);
}

void ConferenceServer::onVideo(rtmp::ServerSession& session, const rtmp::Message& message)
{
    m_app.onVideo(idOf(session), message);
}

void ConferenceServer::onData(rtmp::ServerSession& session, const rtmp::Message& message,
                              const rtmp::AmfDocument& values)
{
    m_app.onData(idOf(session), message, values);
}

void ConferenceServer::onError(rtmp::ServerSession& session, const rtmp::Error& error)
{
    spdlog::debug("protocol connection={} error={} fatal={}", idOf(session), rtmp::toString(error.code), error.fatal());
    if (!error.fatal())
        m_app.onProtocolWarning(idOf(session));
}

void ConferenceServer::onClosed(rtmp::ServerSession& session)
{
    const ConnectionId id = idOf(session);
    net::post(m_io, [this, id, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        auto it = m_peers.find(id);
        if (it == m_peers.end())
            return;
        m_app.detach(id);
        m_closedBytes += it->second->connection().session().bytesReceived();
        m_peers.erase(it);
    });
}

} // namespace quillo::conference
