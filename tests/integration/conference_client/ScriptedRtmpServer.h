#pragma once
// ScriptedRtmpServer: an RTMP peer on 127.0.0.1 for the client's own tests — either our
// rtmp::ServerSession doing what a test tells it (accept or reject, answer calls, call the
// client, drop it), or a broken server (garbage, a handshake cut short, silence).
//
// Calls the server answers: "echo" returns its first argument, "fail" answers an error;
// every call is recorded. Runs on the Qt event loop of the test.

#include "rtmp/ServerSession.h"

#include <QByteArray>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

namespace quillo::test {

class ScriptedRtmpServer final : public rtmp::ServerSessionListener {
public:
    enum class Behaviour {
        Accept, // accepts every connect
        Reject, // rejects every connect (NetConnection.Connect.Rejected)
        Garbage, // answers the handshake with bytes that are no RTMP
        CloseMidHandshake, // sends half of its handshake, then closes
        Silent, // accepts the TCP connection and never says a word
    };

    explicit ScriptedRtmpServer(Behaviour behaviour = Behaviour::Accept);
    ~ScriptedRtmpServer() override;

    // rtmp://127.0.0.1:<port>/<app>
    std::string url(const std::string& app = "quillo/room12") const;

    // What the clients did.
    std::vector<rtmp::ConnectRequest> connects;
    std::vector<rtmp::Command> calls;
    std::vector<rtmp::PublishRequest> publishes;
    std::vector<rtmp::PlayRequest> plays;
    int createdStreams { 0 };
    int deletedStreams { 0 }; // streams that were publishing or playing
    // Streams the clients hold on the server now.
    std::size_t openStreams() const;
    int closedSessions { 0 };
    std::size_t openPeers() const;

    // What the server does to every connected client.
    void callClients(const std::string& name, const std::vector<rtmp::AmfValue>& args);
    // Asks every publishing stream for a key frame (as the conference does for a waiting player).
    void requestKeyFrames();
    // Video messages the clients published, in order.
    std::vector<rtmp::Message> video;
    void dropClients();
    // Bytes straight onto every client's socket, past the session.
    void sendRaw(const QByteArray& bytes);

private:
    struct Peer;

    void onNewConnection();
    void onReadable(Peer& peer);
    void flush(Peer& peer);

    // rtmp::ServerSessionListener
    void onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& request) override;
    void onCall(rtmp::ServerSession& session, const rtmp::Command& call) override;
    void onPublish(rtmp::ServerSession& session, const rtmp::PublishRequest& request) override;
    void onPlay(rtmp::ServerSession& session, const rtmp::PlayRequest& request) override;
    void onCreateStream(rtmp::ServerSession& session, std::uint32_t streamId) override;
    void onDeleteStream(rtmp::ServerSession& session, std::uint32_t streamId) override;
    void onVideo(rtmp::ServerSession& session, const rtmp::Message& message) override;
    void onClosed(rtmp::ServerSession& session) override;

    Behaviour m_behaviour;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

} // namespace quillo::test
