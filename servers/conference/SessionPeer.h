// One client connection, seen from both of its threads.
//
// The connection, its RTMP session and its socket live on one I/O loop; the ConferenceApp lives on
// the application's loop. SessionPeer stands between them:
//   - as the session's listener (on the I/O loop) it copies what the session reports into a job
//     for the application's loop, under this connection's id;
//   - as the application's Peer (on the application's loop) it turns each answer, call and media
//     message into a job for the I/O loop's LoopQueue, where the session encodes and queues it.
//     Jobs run in the order they were made, so a room's messages keep their order for every
//     member; an encoded call is shared, never copied.
// Jobs that reach a connection after it closed are dropped.
//
// Media for a played stream does not go straight into the session: it waits in the stream's
// PlayerQueue on the I/O loop and is handed to the session only while the connection has little
// queued (the kernel, with TCP_NOTSENT_LOWAT, holds little more). So a player's backlog stays
// where it can still be thinned by time: stale video goes, then stale audio, and a player that
// cannot keep up with audio alone is told (NetStream.Play.InsufficientBW) and cut.
#pragma once

#include "conference/LoopQueue.h"
#include "conference/Participant.h"
#include "conference/Peer.h"
#include "conference/PlayerQueue.h"

#include "rtmp/asio/AsioTransport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillo::conference {

class ConferenceServer;

class SessionPeer final : public Peer, public rtmp::ServerSessionListener, public std::enable_shared_from_this<SessionPeer> {
public:
    // queue runs jobs on the connection's loop.
    SessionPeer(ConferenceServer& server, std::shared_ptr<rtmp::asio::ServerConnection> connection, LoopQueue& queue);

    // Set once, on the application's loop, before the connection starts.
    void setId(ConnectionId id) { m_id = id; }
    ConnectionId id() const { return m_id; }
    const rtmp::asio::ServerConnection& connection() const { return *m_connection; }
    // A keep-alive ping, if the client is connected by then.
    void ping(std::uint32_t millis);

    // Peer: called on the application's loop.
    void acceptConnect() override;
    void rejectConnect(std::string_view description) override;
    void call(std::string_view name, std::span<const rtmp::AmfValue> args) override;
    void callEncoded(std::string_view name, std::span<const rtmp::AmfValue> args, const rtmp::SharedBytes& encoded) override;
    void respond(double transactionId, const rtmp::AmfValue& value) override;
    void respondFailed(double transactionId, std::string_view description) override;
    void respondEncoded(double transactionId, rtmp::ByteSpan encodedValue) override;
    void acceptPublish(std::uint32_t streamId) override;
    void rejectPublish(std::uint32_t streamId, std::string_view description) override;
    void acceptPlay(std::uint32_t streamId) override;
    void rejectPlay(std::uint32_t streamId, std::string_view description) override;
    void publishNotify(std::uint32_t streamId) override;
    void unpublishNotify(std::uint32_t streamId) override;
    void requestKeyFrame(std::uint32_t streamId) override;
    void stopPlay(std::uint32_t streamId) override;
    // True when handed to the connection; the stream's PlayerQueue then decides.
    bool sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    bool sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    bool sendData(std::uint32_t streamId, std::uint32_t timestamp, const rtmp::SharedBytes& body) override;
    // As of the I/O loop's last look.
    std::size_t queuedBytes() const override { return m_connection->queuedBytesAnyThread(); }
    void close() override;

    // rtmp::ServerSessionListener: called on the connection's I/O loop.
    void onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& request) override;
    void onCall(rtmp::ServerSession& session, const rtmp::Command& call) override;
    void onSessionRequest(rtmp::ServerSession& session, std::string_view name) override;
    void onPublish(rtmp::ServerSession& session, const rtmp::PublishRequest& request) override;
    void onPlay(rtmp::ServerSession& session, const rtmp::PlayRequest& request) override;
    void onDeleteStream(rtmp::ServerSession& session, std::uint32_t streamId) override;
    void onAudio(rtmp::ServerSession& session, const rtmp::Message& message) override;
    void onVideo(rtmp::ServerSession& session, const rtmp::Message& message) override;
    void onData(rtmp::ServerSession& session, const rtmp::Message& message, const rtmp::AmfDocument& values) override;
    void onError(rtmp::ServerSession& session, const rtmp::Error& error) override;
    void onClosed(rtmp::ServerSession& session) override;

private:
    // Runs job(session) on the connection's loop, if the connection is still open then.
    template <class Job> void onLoop(Job job);
    // Runs job(app, id) on the application's loop, if the server is still there.
    template <class Job> void toApp(Job job);

    ConferenceServer& m_server;
    const std::shared_ptr<rtmp::asio::ServerConnection> m_connection;
    LoopQueue& m_queue;
    ConnectionId m_id = 0;
    // Queues media for a played stream, then hands the session what it can take now.
    void queueMedia(rtmp::ServerSession& session, std::uint32_t streamId, PlayerQueue::Item item);
    // Hands queued media to the session while the connection's output is short.
    void pump(rtmp::ServerSession& session);

    // I/O loop only.
    struct Played {
        std::uint32_t streamId;
        PlayerQueue queue;
        // A frame the session dropped: video waits for the next key frame.
        bool videoGap = false;
        // The publisher was asked for a key frame since the queue last dropped video.
        bool keyFrameAsked = false;
    };
    std::vector<Played> m_played;
    std::size_t m_nextPlayed = 0; // round robin over the played streams
    bool m_cut = false;
};

} // namespace quillo::conference
