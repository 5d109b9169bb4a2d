// The client side of an RTMP connection: NetConnection and NetStream.
//
//   ClientSession session(settings, listener);
//   session.connect({ .app = "room12", .tcUrl = "rtmp://host/room12", .arguments = { "7", "anna", ... } });
//   transport: write session.takeOutput(); feed session.receive(bytes) ...
//   listener.onConnectionStatus({code: "NetConnection.Connect.Success"})
//   session.call("getUserList", {}, [](const CallResult& r) { ... r.value() ... });
//   listener.onCall(command): the server's calls, e.g. receivePublicMsg, ... command.arg(0) ...
//   session.createStream([&](std::optional<std::uint32_t> id) { session.publish(*id, "anna"); });
//
// Connection status reaches ClientSessionListener::onConnectionStatus with these codes:
//   NetConnection.Connect.Success   the server accepted the connect;
//   NetConnection.Connect.Rejected  the server's _error says so (e.g. a bad token);
//   NetConnection.Connect.Failed    before success: the handshake or the chunk stream failed, the
//                                   transport ended, or the server's _error has another code;
//   NetConnection.Connect.Closed    after success: the server, the transport, a fatal error or
//                                   close() ended the connection.
// At most one of the last three is reported, once; after it the session only closes, and every
// call still waiting for its answer gets an _error-like CallResult.
//
// Calls made while the connection is not open (before success, after closure) are dropped and
// return 0: a remote call without an open connection is dropped.
#pragma once

#include "rtmp/Session.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillo::rtmp {

struct ClientSettings : SessionSettings {
    std::string flashVer = "LNX 9,0,124,2"; // the version text sent as flashVer
    double capabilities = 15;
    double audioCodecs = 0x0FFF; // every codec, Speex included
    double videoCodecs = 0x00FF; // every codec, H.264 included
    double videoFunction = 1;
};

struct ConnectParams {
    std::string app; // e.g. "room12", "live"
    std::string tcUrl; // e.g. "rtmp://host:1935/room12"
    std::string swfUrl; // left out of the command object when empty
    std::string pageUrl; // left out when empty
    AmfObject extraProperties; // more members of the command object
    std::vector<AmfValue> arguments; // extra connect arguments after the command object
};

// An rtmp:// address split into its parts: rtmp://host[:port]/app[/stream]. The app is the first
// path segment, the stream everything after it; tcUrl is the address up to the app.
// rtmp://HOST[:PORT]/APP[/STREAM], or rtmps:// for RTMP inside TLS (port 443 by default).
struct RtmpUrl {
    std::string host;
    std::uint16_t port = 1935;
    bool tls = false;
    std::string app;
    std::string stream; // "" when the address names no stream
    std::string tcUrl;
};
std::optional<RtmpUrl> parseRtmpUrl(std::string_view url);

class ClientSessionListener {
public:
    virtual ~ClientSessionListener() = default;
    virtual void onConnectionStatus(const StatusInfo& status) { (void)status; }
    // A call from the server (after Connect.Success); the listener routes it by name.
    virtual void onCall(const Command& call) { (void)call; }
    // An onStatus on a NetStream (NetStream.Publish.Start, NetStream.Play.Start, ...).
    virtual void onStreamStatus(std::uint32_t streamId, const StatusInfo& status)
    {
        (void)streamId;
        (void)status;
    }
    // User control events: stream begin/EOF/dry/is-recorded (pings are answered inside).
    virtual void onStreamEvent(std::uint16_t event, std::uint32_t streamId)
    {
        (void)event;
        (void)streamId;
    }
    virtual void onAudio(const Message& message) { (void)message; }
    virtual void onVideo(const Message& message) { (void)message; }
    // A data message (e.g. onMetaData) with its decoded values.
    virtual void onData(const Message& message, const AmfDocument& values)
    {
        (void)message;
        (void)values;
    }
    virtual void onError(const Error& error) { (void)error; }
};

class ClientSession final : public Session {
public:
    enum class State : std::uint8_t { Idle, Handshaking, Connecting, Connected, Closed };

    using ResultHandler = std::function<void(const CallResult&)>;
    using StreamHandler = std::function<void(std::optional<std::uint32_t> streamId)>;

    ClientSession(ClientSettings settings, ClientSessionListener& listener);
    ~ClientSession() override;

    // Starts the handshake; the connect command follows as soon as it is done.
    void connect(ConnectParams params);
    State state() const { return m_state; }
    bool connected() const override { return m_state == State::Connected; }

    // Calls a server method by name. With a handler, the call gets a transaction id and the
    // server's _result/_error goes to that handler; without one it is sent with id 0 and no answer
    // is expected. Returns the transaction id (0 without handler, or when dropped).
    double call(std::string_view name, std::vector<AmfValue> args = {}, ResultHandler onResult = {});

    // The server's calls go to ClientSessionListener::onCall; one that carried a transaction id
    // is answered with respond() / respondError().

    // createStream; the handler gets the new stream id, or nullopt on _error or closure.
    void createStream(StreamHandler onCreated);
    // publish(name, type) on a created stream; NetStream.Publish.Start (or an error status)
    // arrives at onStreamStatus.
    void publish(std::uint32_t streamId, std::string_view name, std::string_view type = "live");
    // play(name, start): start -2 = live or recorded, -1 = live only, >= 0 = recorded from there.
    void play(std::uint32_t streamId, std::string_view name, double start = -2);
    // Tells the server how much the client buffers (user control 3); players usually send it.
    void setBufferLength(std::uint32_t streamId, std::uint32_t millis);
    void closeStream(std::uint32_t streamId);
    void deleteStream(std::uint32_t streamId);

    // Media on a publishing stream. The payload is an FLV tag body (see Flv.h).
    bool sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload);
    bool sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload);
    // A data message of these values, e.g. { "@setDataFrame", "onMetaData", ecmaArray }.
    bool sendData(std::uint32_t streamId, std::uint32_t timestamp, std::span<const AmfValue> values);
    // "@setDataFrame" "onMetaData" metadata, as publishers send it.
    bool sendMetaData(std::uint32_t streamId, const AmfObject& metadata);

    // Ends the connection from our side and reports .Closed (.Failed before success).
    void close() override;

private:
    void onHandshakeDone() override;
    void onMessage(Message&& message) override;
    void onUserControl(std::uint16_t event, std::uint32_t value, ByteSpan body) override;
    void onReportError(const Error& error) override;
    void onTransportClosed() override;

    void handleCommand(Command&& command);
    void handleConnectReply(bool ok, const Command& command);
    void reportStatus(StatusInfo status);
    void endConnection(const char* code, std::string description);
    void failPending();
    double nextTransaction();

    ClientSettings m_clientSettings;
    ClientSessionListener& m_listener;
    State m_state = State::Idle;
    ConnectParams m_params;
    double m_connectTx = 0;
    double m_nextTx = 1;
    std::map<double, ResultHandler> m_pending;
};

} // namespace quillo::rtmp
