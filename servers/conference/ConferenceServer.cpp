#include "conference/ConferenceServer.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace quillo::conference {

namespace net = boost::asio;

ConferenceServer::ConferenceServer(net::io_context& io, ConferenceApp& app, RtmpServerOptions options)
    : m_io(io)
    , m_app(app)
    , m_server(io, *this, std::move(options))
{
    m_server.setAcceptHandler([this](RtmpConnection& connection) { accepted(connection); });
}

ConferenceServer::~ConferenceServer()
{
    *m_alive = false;
    m_server.stopAccepting();
    m_server.abortAll();
}

std::error_code ConferenceServer::listen(const net::ip::tcp::endpoint& endpoint) { return m_server.listen(endpoint); }

void ConferenceServer::shutdown()
{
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

void ConferenceServer::accepted(RtmpConnection& connection)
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
                              const std::vector<rtmp::AmfValue>& values)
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
