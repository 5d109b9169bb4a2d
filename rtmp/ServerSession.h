// The server side of an RTMP connection.
//
// The session does the protocol; the application decides. It reports to a ServerSessionListener
// (one listener may serve many sessions, as every callback names its session, or each session
// has a listener of its own: setListener() before the first bytes arrive) and answers through
// the session's methods, either inside the callback or later (e.g. after an asynchronous check):
//
//   onConnect   -> acceptConnect() / rejectConnect()
//   onCall      -> respond() / respondError() (only when call.transactionId != 0)
//   onPublish   -> acceptPublish() / rejectPublish()
//   onPlay      -> acceptPlay() / rejectPlay(); then sendVideo()/sendAudio()/sendData() to it
//   server-initiated calls: call(name, args[, handler])
//
// createStream is answered by the session itself (stream ids 1..maxStreams) and reported with
// onCreateStream. Every publish or play that was accepted ends with exactly one onDeleteStream:
// on deleteStream, closeStream, FCUnpublish, or when the connection ends (before onClosed).
// releaseStream, FCPublish, FCSubscribe, FCUnsubscribe, _checkbw and getStreamLength are answered
// inside and not reported. Audio, video and data messages are delivered only from streams whose
// publish was accepted; media on other streams is a warning and is dropped.
//
// A server session carries little when idle (about 3.5 KiB of heap after a conference connect;
// bench/rtmp prints the figure): no per-chunk allocations, message buffers reused when the
// application does not keep them.
//
// For relaying, sendVideo()/sendAudio() take the received message's SharedBytes: the body is
// referenced by each player's output, never copied or re-encoded.
#pragma once

#include "rtmp/Session.h"

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace quillo::rtmp {

struct ServerSettings : SessionSettings {
    std::uint32_t peerBandwidth = 2500000; // Set Peer Bandwidth sent on accept (dynamic)
    std::string fmsVer = "FMS/3,5,7,7009"; // the _result's properties object
    double capabilities = 31;
    std::uint32_t maxStreams = 8; // createStream beyond this answers _error
    std::uint32_t maxPendingCalls = 64; // server-initiated calls waiting for an answer
    // Until the connect is accepted the peer is a stranger: its messages (the connect itself)
    // must be small, so that silent or hostile connections hold little memory.
    std::uint32_t maxMessageSizeBeforeConnect = 16 * 1024;
    std::uint32_t maxPendingMessagesBeforeConnect = 2;
};

struct ConnectRequest {
    double transactionId = 1;
    AmfView commandObject; // app, tcUrl, flashVer, ... as the client sent them
    std::string app;
    std::string tcUrl;
    double objectEncoding = 0;
    std::vector<AmfView> args; // the extra connect arguments, in order
    AmfDocument document; // the connect message's values, which the views read
};

struct PublishRequest {
    std::uint32_t streamId = 0;
    std::string name;
    std::string type; // "live", "record", "append"
};

struct PlayRequest {
    std::uint32_t streamId = 0;
    std::string name;
    double start = -2;
    double duration = -1;
    bool reset = true;
};

class ServerSession;

class ServerSessionListener {
public:
    virtual ~ServerSessionListener() = default;
    // Must lead to acceptConnect() or rejectConnect(), now or later.
    virtual void onConnect(ServerSession& session, const ConnectRequest& request) = 0;
    // An application call (any command the session does not handle itself).
    virtual void onCall(ServerSession& session, const Command& call);
    virtual void onCreateStream(ServerSession& session, std::uint32_t streamId)
    {
        (void)session;
        (void)streamId;
    }
    // A request the session answers itself (createStream, deleteStream, closeStream, releaseStream,
    // FCPublish, …, and "ping" for a ping request), before it answers: for the application's
    // budget of requests per client.
    virtual void onSessionRequest(ServerSession& session, std::string_view name)
    {
        (void)session;
        (void)name;
    }
    // Must lead to acceptPublish() or rejectPublish(). The default accepts.
    virtual void onPublish(ServerSession& session, const PublishRequest& request);
    // Must lead to acceptPlay() or rejectPlay(). The default accepts.
    virtual void onPlay(ServerSession& session, const PlayRequest& request);
    // deleteStream / closeStream / FCUnpublish: the stream stops publishing or playing.
    virtual void onDeleteStream(ServerSession& session, std::uint32_t streamId)
    {
        (void)session;
        (void)streamId;
    }
    virtual void onAudio(ServerSession& session, const Message& message)
    {
        (void)session;
        (void)message;
    }
    virtual void onVideo(ServerSession& session, const Message& message)
    {
        (void)session;
        (void)message;
    }
    // A data message from a publisher (e.g. "@setDataFrame", "onMetaData", {...}).
    virtual void onData(ServerSession& session, const Message& message, const AmfDocument& values)
    {
        (void)session;
        (void)message;
        (void)values;
    }
    virtual void onError(ServerSession& session, const Error& error)
    {
        (void)session;
        (void)error;
    }
    // The connection ended: the transport reported its end (Session::transportClosed()), which a
    // transport does after the peer left, after a fatal error, or after close() once the queued
    // output is written. Called once; the session may be destroyed after it returns.
    virtual void onClosed(ServerSession& session) { (void)session; }
};

class ServerSession final : public Session {
public:
    enum class State : std::uint8_t { Handshaking, WaitConnect, ConnectPending, Connected, Closed };
    enum class StreamUse : std::uint8_t { Idle, PublishPending, Publishing, PlayPending, Playing };

    using ResultHandler = std::function<void(const CallResult&)>;

    ServerSession(ServerSettings settings, ServerSessionListener& listener);
    ~ServerSession() override;

    State state() const { return m_state; }
    bool connected() const override { return m_state == State::Connected; }
    const ConnectRequest& connectRequest() const { return m_connect; }

    // Sends Window Acknowledgement Size, Set Peer Bandwidth, Stream Begin 0 and the _result with
    // NetConnection.Connect.Success; extraInfo members are added to the info object.
    void acceptConnect(const AmfObject& extraInfo = {});
    // Sends _error with code (NetConnection.Connect.Rejected by default) and description, then
    // closes (shouldClose()).
    void rejectConnect(
        std::string_view description, std::string_view code = status::ConnectRejected, const AmfObject& extraInfo = {});

    // A client's call is answered with respond() / respondError() (see Session), or:
    // _error with {level:"error", code:"NetConnection.Call.Failed", description}.
    void respondFailed(double transactionId, std::string_view description);

    // Calls a handler of the client by name (transaction id 0: no answer expected).
    void call(std::string_view name, std::span<const AmfValue> args);
    void call(std::string_view name, std::initializer_list<AmfValue> args);
    // The same call with its message body encoded beforehand by encodeCall(): a message for many
    // clients is encoded once and every session sends the same bytes.
    void callEncoded(const SharedBytes& body);
    // Calls with an answer: the client's _result/_error reaches onResult. Returns the transaction id.
    double callWithResult(std::string_view name, std::span<const AmfValue> args, ResultHandler onResult);

    // An onStatus on a stream (streamId 0 = the NetConnection).
    void sendStatus(std::uint32_t streamId, std::string_view level, std::string_view code, std::string_view description,
        const AmfObject& extra = {});
    void sendStreamBegin(std::uint32_t streamId);
    // Asks the publisher of streamId for a key frame now (command::RequestKeyFrame).
    void requestKeyFrame(std::uint32_t streamId);
    void sendStreamEof(std::uint32_t streamId);

    // Stream Begin + NetStream.Publish.Start.
    void acceptPublish(std::uint32_t streamId);
    // An error status (NetStream.Publish.BadName by default); the stream stays idle.
    void rejectPublish(std::uint32_t streamId, std::string_view description, std::string_view code = status::PublishBadName);
    // Stream Begin, NetStream.Play.Reset (if the request asked for it), NetStream.Play.Start and the
    // |RtmpSampleAccess data message.
    void acceptPlay(std::uint32_t streamId);
    // NetStream.Play.Failed (or code, e.g. NetStream.Play.StreamNotFound); the stream stays idle.
    void rejectPlay(std::uint32_t streamId, std::string_view description, std::string_view code = status::PlayFailed);
    // The publisher of what this stream plays has gone: NetStream.Play.UnpublishNotify + Stream EOF.
    // The stream stays playing (a new publisher may come).
    void sendUnpublishNotify(std::uint32_t streamId, std::string_view description = "Stream unpublished");

    // Media to a playing stream. The payload is shared, not copied. Returns false when dropped
    // (the stream is not playing, or the output is over SessionSettings::maxOutputBytes).
    bool sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload);
    bool sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload);
    // An already-encoded data message body (e.g. the publisher's onMetaData, with "@setDataFrame"
    // taken off: see flv::metaDataForPlayers).
    bool sendData(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body);

    StreamUse streamUse(std::uint32_t streamId) const;
    // The name given to publish()/play() on that stream ("" if none).
    std::string streamName(std::uint32_t streamId) const;
    std::vector<std::uint32_t> streams() const;

    // Orderly close: NetConnection.Connect.Closed is not sent (clients see the socket close).
    void close() override;

    // Reports to `listener` from now on (not owned; it must outlive the session's last callback).
    void setListener(ServerSessionListener& listener) { m_listener = &listener; }

private:
    struct Stream {
        std::uint32_t id = 0;
        StreamUse use = StreamUse::Idle;
        std::string name;
        bool resetRequested = true;
    };
    struct PendingCall {
        double transactionId = 0;
        ResultHandler onResult;
    };

    void onMessage(Message&& message) override;
    void onReportError(const Error& error) override;
    void onTransportClosed() override;
    void onPingRequest() override { m_listener->onSessionRequest(*this, "ping"); }

    void handleCommand(Command&& command);
    void handleConnect(Command&& command);
    void handleStreamCommand(Command&& command);
    Stream* findStream(std::uint32_t id);
    const Stream* findStream(std::uint32_t id) const;
    void endStream(Stream& stream, bool report);
    void reportClosed();

    ServerSettings m_serverSettings;
    ServerSessionListener* m_listener;
    State m_state = State::Handshaking;
    ConnectRequest m_connect;
    std::vector<Stream> m_streams;
    std::uint32_t m_nextStreamId = 1;
    std::vector<PendingCall> m_pendingCalls;
    double m_nextTx = 1;
    bool m_closedReported = false;
};

// The message body of a call that wants no answer (name, transaction id 0, null command object,
// args), encoded once for ServerSession::callEncoded() on any number of sessions.
SharedBytes encodeCall(std::string_view name, std::span<const AmfValue> args);

} // namespace quillo::rtmp
