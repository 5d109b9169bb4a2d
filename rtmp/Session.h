// What the client and the server session share: the byte interface that a transport drives,
// the settings both take, and the status-info shape of NetConnection/NetStream replies.
//
// A Session is fed the peer's bytes with receive() and gives back what to send with
// takeOutput(). Inside it run the handshake, the chunk stream, acknowledgements, window and
// peer-bandwidth messages and pings; the subclasses (ClientSession, ServerSession) add the
// NetConnection/NetStream command layer and report to their listeners. No socket, clock or
// thread: all calls come from one thread, the one that owns the session.
//
// Error handling: a Warning is reported to the listener and the offending message is ignored. A
// Fatal error is reported once; the session then ignores input and sends, and shouldClose() turns
// true. The transport should write what is still queued (e.g. an _error reply) and close.
// An orderly close (close(), a rejected connect) also sets shouldClose(), without an error.
//
// A listener must not destroy the session from inside one of its callbacks.
#pragma once

#include "rtmp/Amf0.h"
#include "rtmp/Bytes.h"
#include "rtmp/ChunkStream.h"
#include "rtmp/Error.h"
#include "rtmp/Handshake.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillo::rtmp {

struct SessionSettings {
    ChunkLimits chunk; // bounds on what the peer may make us hold
    // Shared with other sessions (e.g. all of one server's): the bytes of partial messages they
    // may hold together. A session that would pass it fails (BufferBudgetSpent). None: no cap.
    std::shared_ptr<BufferBudget> bufferBudget;
    AmfLimits amf { 16, 1 << 18 }; // bounds on each command/data message's values
    std::uint32_t outChunkSize = 4096; // announced with Set Chunk Size after the handshake
    std::uint32_t windowAckSize = 2500000; // announced to the peer (the peer acknowledges us)
    // A client answers the server's Set Peer Bandwidth with the smaller of it and windowAckSize,
    // so that a sender that wants to see its bytes arrive can ask for frequent acknowledgements.
    // Media sends (audio, video, data) are dropped while this many bytes wait in the output;
    // after a dropped video message, video resumes at the next key frame. Commands and control
    // messages are never dropped. 0 = no cap.
    std::size_t maxOutputBytes = 8 * 1024 * 1024;
    HandshakeSettings handshake;
};

// The info object of an onStatus call or of a connect's _result/_error, with its usual members
// taken out. info is the whole object (a peer may add members, e.g. "objectEncoding"); document
// keeps it readable for as long as the StatusInfo lives.
struct StatusInfo {
    std::string level; // "status", "warning" or "error"
    std::string code; // e.g. "NetConnection.Connect.Success", "NetStream.Play.Start"
    std::string description;
    AmfView info;
    AmfDocument document;

    static StatusInfo fromInfo(AmfView info, AmfDocument document = {});
    // An info object {level, code, description} followed by extra's members.
    static AmfValue makeInfo(
        std::string_view level, std::string_view code, std::string_view description, const AmfObject& extra = {});
};

// A command message as it arrives: name, transaction id, command object, further arguments. The
// values are read in place from the message's bytes, which document holds; a copy of the Command
// shares them.
struct Command {
    std::string name;
    double transactionId = 0;
    AmfView commandObject; // null for most calls (missing when the peer sent none)
    std::vector<AmfView> args; // the values after the command object
    std::uint32_t streamId = 0; // the message stream the command came on
    AmfDocument document; // all of the message's values

    AmfView arg(std::size_t i) const; // a missing value (undefined) past the end
};

// The answer to one of our calls.
struct CallResult {
    bool ok = false; // _result (true) or _error (false)
    AmfView commandObject; // the answer's command object (usually null)
    std::vector<AmfView> args; // the values after it: the result, or the error's info object
    AmfDocument document; // what the views read

    // The first value after the command object (undefined if none).
    AmfView value() const;
};

// Well-known status codes.
namespace status {
inline constexpr const char* ConnectSuccess = "NetConnection.Connect.Success";
inline constexpr const char* ConnectFailed = "NetConnection.Connect.Failed";
inline constexpr const char* ConnectRejected = "NetConnection.Connect.Rejected";
inline constexpr const char* ConnectClosed = "NetConnection.Connect.Closed";
inline constexpr const char* CallFailed = "NetConnection.Call.Failed";
inline constexpr const char* PublishStart = "NetStream.Publish.Start";
inline constexpr const char* PublishBadName = "NetStream.Publish.BadName";
inline constexpr const char* UnpublishSuccess = "NetStream.Unpublish.Success";
inline constexpr const char* PlayReset = "NetStream.Play.Reset";
inline constexpr const char* PlayStart = "NetStream.Play.Start";
inline constexpr const char* PlayStop = "NetStream.Play.Stop";
inline constexpr const char* PlayFailed = "NetStream.Play.Failed";
inline constexpr const char* PlayStreamNotFound = "NetStream.Play.StreamNotFound";
inline constexpr const char* PlayUnpublishNotify = "NetStream.Play.UnpublishNotify";
inline constexpr const char* PlayPublishNotify = "NetStream.Play.PublishNotify";
} // namespace status

// Calls of this system's own, beyond the common ones.
namespace command {
// Server to publisher, on the published stream: a player lost pictures and waits for a key frame;
// a publisher may make one at once. Peers that do not know it ignore it.
inline constexpr const char* RequestKeyFrame = "requestKeyFrame";
} // namespace command

class Session {
public:
    virtual ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Feeds bytes received from the peer. Events reach the listener before this returns.
    void receive(ByteSpan data);

    // Everything queued for the peer since the last call, in order.
    OutputBuffer takeOutput();
    // The same, flattened into one byte vector.
    Bytes takeOutputBytes();
    bool hasOutput() const { return !m_out.empty(); }
    std::size_t outputSize() const { return m_out.size(); }

    // Called when output is queued from outside receive() (a send, a call, an accept made later),
    // so a transport knows to write. Output queued inside receive() is the transport's to collect
    // when receive() returns.
    void setOutputNotifier(std::function<void()> notifier) { m_notifier = std::move(notifier); }

    // True after a fatal error or an orderly close: write what is queued, then close the socket.
    bool shouldClose() const { return m_closing; }
    const std::optional<Error>& fatalError() const { return m_fatal; }
    bool handshakeDone() const { return m_handshake.done(); }

    // Tells the session that the transport ended (peer closed, I/O error, time-out).
    // Reports the closure to the listener once; afterwards the session only closes.
    void transportClosed();
    // Closes on our side: stops input and sends; the transport flushes and closes.
    virtual void close();

    // Sends a ping request (user control 6) carrying timestamp; the peer answers with a response.
    void ping(std::uint32_t timestamp);

    // True once the NetConnection is up: connect answered with _result.
    virtual bool connected() const = 0;
    // Answers a peer's call that carried a transaction id (Command::transactionId != 0): _result
    // (null command object, then value) or _error (info object). Ignored unless connected.
    void respond(double transactionId, const AmfValue& value);
    void respondError(double transactionId, const AmfValue& info);
    // respond() with the value already in its AMF0 form (one encoded value, e.g. an object put
    // together from kept members).
    void respondEncoded(double transactionId, ByteSpan encodedValue);

    std::uint64_t bytesReceived() const { return m_reader.bytesReceived() + m_handshakeBytes; }
    // Bytes handed out by takeOutput() so far, the handshake's included.
    std::uint64_t bytesTaken() const { return m_bytesTaken; }
    // How much of it the peer has acknowledged receiving (its latest Acknowledgement, widened
    // past 2^32); 0 before the first. A peer acknowledges every Window Acknowledgement Size bytes.
    std::uint64_t bytesAcknowledged() const { return m_peerAcknowledged; }
    bool peerAcknowledges() const { return m_peerAcknowledges; }
    const SessionSettings& sessionSettings() const { return m_settings; }

protected:
    void setMessageLimits(std::uint32_t maxMessageSize, std::uint32_t maxPendingMessages)
    {
        m_reader.setMessageLimits(maxMessageSize, maxPendingMessages);
    }
    Session(Handshake::Role role, const SessionSettings& settings);

    // Client only: queues C0+C1.
    void startHandshake();

    // Hooks for the subclasses.
    virtual void onHandshakeDone() { }
    virtual void onMessage(Message&& message) = 0;
    virtual void onUserControl(std::uint16_t event, std::uint32_t value, ByteSpan body);
    // The peer sent a ping request (answered right after).
    virtual void onPingRequest() { }
    virtual void onReportError(const Error& error) = 0;
    virtual void onTransportClosed() { }

    // Reports err; a fatal one also stops the session.
    void raise(Error err);
    bool stopped() const { return m_closing; }

    // Queueing messages.
    void sendMessage(std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, ByteSpan body);
    void sendMessage(
        std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body);
    void sendControl(std::uint8_t typeId, const Bytes& body);
    void sendUserControl(std::uint16_t event, std::uint32_t value);
    void sendCommand(std::uint32_t csid, std::uint32_t streamId, std::string_view name, double transactionId,
        const AmfValue& commandObject, std::span<const AmfValue> args);
    void sendChunkSize(std::uint32_t size);
    // Media with the output cap; returns false when dropped.
    bool sendMedia(std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body);
    void notifyOutput();
    // Parses a command (type 20, or 17 with its AMF0 marker); nullopt (and a warning) on bad input.
    std::optional<Command> parseCommand(const Message& message);
    // Parses the values of a data message (type 18, or 15).
    std::optional<AmfDocument> parseData(const Message& message);

    SessionSettings m_settings;
    bool m_stopInput = false; // set with a fatal error: the rest of the input is ignored

private:
    void handleControl(const Message& message);
    void maybeAcknowledge();

    Handshake m_handshake;
    ChunkReader m_reader;
    ChunkWriter m_writer;
    OutputBuffer m_out;
    std::function<void()> m_notifier;
    std::optional<Error> m_fatal;
    bool m_closing = false;
    bool m_closedReported = false;
    int m_inReceive = 0;
    std::uint64_t m_handshakeBytes = 0;
    std::uint32_t m_peerWindow = 0; // the peer's Window Acknowledgement Size (0: none yet)
    std::uint64_t m_lastAck = 0; // bytesReceived when we last acknowledged
    std::uint32_t m_sentWindow = 0; // our last Window Acknowledgement Size
    std::uint64_t m_bytesTaken = 0;
    std::uint64_t m_peerAcknowledged = 0;
    bool m_peerAcknowledges = false;
    std::vector<std::uint32_t> m_videoWaitKey; // streams whose video waits for a key frame after a drop
};

} // namespace quillo::rtmp
