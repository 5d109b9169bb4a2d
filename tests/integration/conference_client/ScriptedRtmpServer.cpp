/*
 * Plays the server's side of RTMP on a free loopback port, inside the test's own event loop. Bytes
 * from each socket go to that peer's session, which calls back into this object to record requests
 * and decide on them; whatever the session wants to send is then flushed to the socket. The
 * behaviour chosen at construction can cut this path short, before the session sees a byte, or
 * turn the connect down. Calls started by a test take the same way out through flush, while raw
 * bytes go around the session.
 */
#include "ScriptedRtmpServer.h"

#include <QTcpSocket>

#include <stdexcept>

namespace quillo::test {

// The socket belongs to QTcpServer's object tree, the session to the peer. Byte counting is used
// only when the handshake is to be cut short.
struct ScriptedRtmpServer::Peer {
    QTcpSocket* socket { nullptr };
    std::unique_ptr<rtmp::ServerSession> session;
    std::size_t handshakeBytesSeen { 0 };
};

ScriptedRtmpServer::ScriptedRtmpServer(Behaviour behaviour)
    : m_behaviour(behaviour)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the scripted server cannot listen on 127.0.0.1");
}

ScriptedRtmpServer::~ScriptedRtmpServer()
{
    for (auto& peer : m_peers) {
        // The handlers must go first: abort() can emit disconnected at once, and that would call
        // back into a server that is being destroyed.
        QObject::disconnect(peer->socket, nullptr, nullptr, nullptr);
        peer->socket->abort();
        peer->socket->deleteLater();
    }
}

std::string ScriptedRtmpServer::url(const std::string& app) const
{
    return "rtmp://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/" + app;
}

std::size_t ScriptedRtmpServer::openPeers() const
{
    std::size_t open = 0;
    for (const auto& peer : m_peers)
        open += peer->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

void ScriptedRtmpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        peer->session = std::make_unique<rtmp::ServerSession>(rtmp::ServerSettings {}, *this);
        // Good for the handlers' lifetime: the vector may move its pointers as it grows, but not
        // the peers, and none is removed before the destructor.
        Peer* raw = peer.get();
        QObject::connect(socket, &QTcpSocket::readyRead, &m_server, [this, raw] { onReadable(*raw); });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [raw] {
            if (raw->session)
                raw->session->transportClosed();
        });
        m_peers.push_back(std::move(peer));
    }
}

void ScriptedRtmpServer::onReadable(Peer& peer)
{
    const QByteArray bytes = peer.socket->readAll();
    switch (m_behaviour) {
    // The bytes have been read and are dropped; the socket stays open.
    case Behaviour::Silent:
        return;
    case Behaviour::Garbage:
        peer.socket->write(QByteArray(3073, '\xff'));
        return;
    case Behaviour::CloseMidHandshake:
        peer.handshakeBytesSeen += static_cast<std::size_t>(bytes.size());
        // The client's opening may arrive in pieces, so they are added up. With RTMP's 1536-byte
        // blocks the answer starts at 1537 bytes and is 769 long.
        if (peer.handshakeBytesSeen >= 1 + rtmp::kHandshakeSize) {
            QByteArray half(1 + rtmp::kHandshakeSize / 2, '\0');
            half[0] = 3; // a valid version, then the handshake stops short
            peer.socket->write(half);
            // Closes only after the pending half has been written, unlike abort().
            peer.socket->disconnectFromHost();
        }
        return;
    case Behaviour::Accept:
    case Behaviour::Reject:
        break;
    }
    peer.session->receive(
        rtmp::ByteSpan(reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    flush(peer);
}

void ScriptedRtmpServer::flush(Peer& peer)
{
    // Output goes out before the close is looked at, so a rejection reaches the client ahead of
    // the disconnect.
    const rtmp::Bytes out = peer.session->takeOutputBytes();
    if (!out.empty())
        peer.socket->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
    if (peer.session->shouldClose())
        peer.socket->disconnectFromHost();
}

void ScriptedRtmpServer::callClients(const std::string& name, const std::vector<rtmp::AmfValue>& args)
{
    for (auto& peer : m_peers) {
        // A peer still in its handshake or already refused cannot take a call.
        if (!peer->session->connected())
            continue;
        peer->session->call(name, args);
        flush(*peer);
    }
}

void ScriptedRtmpServer::dropClients()
{
    for (auto& peer : m_peers)
        peer->socket->abort();
}

void ScriptedRtmpServer::sendRaw(const QByteArray& bytes)
{
    for (auto& peer : m_peers)
        peer->socket->write(bytes);
}

void ScriptedRtmpServer::onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& request)
{
    // Recorded before the decision, so refused connects are counted too.
    connects.push_back(request);
    if (m_behaviour == Behaviour::Reject)
        session.rejectConnect("not in this room");
    else
        session.acceptConnect();
}

void ScriptedRtmpServer::onCall(rtmp::ServerSession& session, const rtmp::Command& call)
{
    calls.push_back(call);
    // Transaction id 0 means that the caller wants no answer. The call has been recorded all the
    // same.
    if (call.transactionId == 0)
        return;
    if (call.name == "echo")
        session.respond(call.transactionId, call.arg(0).toValue());
    else if (call.name == "fail")
        session.respondFailed(call.transactionId, "asked to fail");
}

void ScriptedRtmpServer::onPublish(rtmp::ServerSession& session, const rtmp::PublishRequest& request)
{
    publishes.push_back(request);
    session.acceptPublish(request.streamId);
}

void ScriptedRtmpServer::onVideo(rtmp::ServerSession&, const rtmp::Message& message)
{
    video.push_back(message);
}

void ScriptedRtmpServer::requestKeyFrames()
{
    for (auto& peer : m_peers) {
        if (!peer->session->connected())
            continue;
        // The requests only queue output in the session; the flush after the loop sends them
        // together.
        for (const rtmp::PublishRequest& request : publishes)
            peer->session->requestKeyFrame(request.streamId);
        flush(*peer);
    }
}

void ScriptedRtmpServer::onPlay(rtmp::ServerSession& session, const rtmp::PlayRequest& request)
{
    plays.push_back(request);
    if (request.name == "nobody")
        session.rejectPlay(request.streamId, "no such stream");
    else
        session.acceptPlay(request.streamId);
}

std::size_t ScriptedRtmpServer::openStreams() const
{
    std::size_t open = 0;
    // What the sessions hold at this moment, whereas createdStreams and deletedStreams only ever
    // rise.
    for (const auto& peer : m_peers)
        open += peer->session->streams().size();
    return open;
}

void ScriptedRtmpServer::onCreateStream(rtmp::ServerSession&, std::uint32_t)
{
    ++createdStreams;
}

void ScriptedRtmpServer::onDeleteStream(rtmp::ServerSession&, std::uint32_t)
{
    ++deletedStreams;
}

void ScriptedRtmpServer::onClosed(rtmp::ServerSession&)
{
    ++closedSessions;
}

} // namespace quillo::test
