/*
 * Turns the peer's bytes into messages and queues the replies, without touching a socket.
 * receive() spends its input on the handshake first and gives what is left to the chunk reader;
 * protocol control messages end in handleControl(), the others go to the subclass through
 * onMessage(). Outgoing messages pass through sendMessage() into m_out and wait there until the
 * transport takes them. m_closing governs both directions: once it is set, input is ignored and
 * sendMessage() queues nothing, while bytes already in m_out can still be taken.
 */
#include "rtmp/Session.h"

#include <algorithm>

namespace quillo::rtmp {

StatusInfo StatusInfo::fromInfo(AmfView info, AmfDocument document)
{
    StatusInfo s;
    // The three strings are copies and stand on their own; info is a view and needs its values
    // kept, which is what document is for.
    s.level = std::string(info.getString("level"));
    s.code = std::string(info.getString("code"));
    s.description = std::string(info.getString("description"));
    s.info = info;
    s.document = std::move(document);
    return s;
}

AmfValue StatusInfo::makeInfo(std::string_view level, std::string_view code, std::string_view description, const AmfObject& extra)
{
    AmfObject o;
    o.reserve(3 + extra.size());
    o.append("level", AmfValue(level));
    o.append("code", AmfValue(code));
    o.append("description", AmfValue(description));
    for (const auto& [k, v] : extra)
        o.set(k, v);
    return AmfValue(std::move(o));
}

AmfView Command::arg(std::size_t i) const
{
    return i < args.size() ? args[i] : AmfView();
}
AmfView CallResult::value() const
{
    return args.empty() ? AmfView() : args.front();
}

Session::Session(Handshake::Role role, const SessionSettings& settings)
    : m_settings(settings)
    , m_handshake(role, settings.handshake)
    , m_reader(settings.chunk, settings.bufferBudget)
{
}

Session::~Session() = default;

// The stream may be split anywhere: a handshake that ends in the middle of data leaves the rest
// for the chunk reader in the same call.
void Session::receive(ByteSpan data)
{
    if (m_closing || m_stopInput)
        return;
    // Above zero while this call runs, which keeps notifyOutput() quiet; the guard counts down
    // again on early returns and exceptions too.
    ++m_inReceive;
    struct Guard {
        int& n;
        ~Guard() { --n; }
    } guard { m_inReceive };

    if (!m_handshake.done()) {
        const std::size_t used = m_handshake.feed(data, m_out);
        m_handshakeBytes += used;
        if (m_handshake.error()) {
            raise(*m_handshake.error());
            return;
        }
        data = data.subspan(used);
        if (!m_handshake.done())
            return;
        // Queued before onHandshakeDone(), so that what the subclass sends there is already cut to
        // the new size. A setting equal to the default needs no announcement.
        if (m_settings.outChunkSize != kDefaultChunkSize)
            sendChunkSize(m_settings.outChunkSize);
        onHandshakeDone();
    }
    if (!data.empty() && !m_closing) {
        const bool ok = m_reader.feed(data, [this](Message&& message) {
            // One feed() can deliver several messages. If handling one of them closes the session,
            // those after it are dropped here.
            if (m_closing)
                return;
            switch (message.typeId) {
            case MessageType::SetChunkSize:
            case MessageType::Abort:
            case MessageType::Acknowledgement:
            case MessageType::WindowAckSize:
            case MessageType::SetPeerBandwidth:
            case MessageType::UserControl:
                handleControl(message);
                break;
            default:
                onMessage(std::move(message));
                break;
            }
        });
        if (!ok && m_reader.error())
            raise(*m_reader.error());
    }
    if (!m_closing)
        maybeAcknowledge();
}

void Session::handleControl(const Message& message)
{
    const ByteSpan body = message.body();
    switch (message.typeId) {
    case MessageType::SetChunkSize:
    case MessageType::Abort:
        return; // the reader applied them
    case MessageType::Acknowledgement: {
        // Nothing is throttled here; the count is for a sender that watches its own backlog.
        auto sequence = control::readU32(body);
        if (!sequence) {
            raise(Error(ErrorCode::ProtocolViolation, "short Acknowledgement"));
            return;
        }
        // The wire count wraps at 2^32: take the widening nearest below what was sent. A peer
        // that claims more than was sent is believed only up to what was sent.
        std::uint64_t acked = (m_bytesTaken & ~std::uint64_t(0xffffffff)) | *sequence;
        if (acked > m_bytesTaken && acked >= (std::uint64_t(1) << 32))
            acked -= std::uint64_t(1) << 32;
        acked = std::min(acked, m_bytesTaken);
        // An older or repeated count does not move the figure back.
        m_peerAcknowledged = std::max(m_peerAcknowledged, acked);
        m_peerAcknowledges = true;
        return;
    }
    case MessageType::WindowAckSize: {
        auto size = control::readU32(body);
        if (!size) {
            raise(Error(ErrorCode::ProtocolViolation, "short Window Acknowledgement Size"));
            return;
        }
        m_peerWindow = *size;
        return;
    }
    case MessageType::SetPeerBandwidth: {
        auto size = control::readU32(body);
        // The first four bytes are the window. A fifth, the limit type, must be present, but its
        // value plays no part in the choice.
        if (!size || body.size() < 5) {
            raise(Error(ErrorCode::ProtocolViolation, "short Set Peer Bandwidth"));
            return;
        }
        const std::uint32_t window = m_handshake.role() == Handshake::Role::Client && m_settings.windowAckSize != 0
            ? std::min(*size, m_settings.windowAckSize)
            : *size;
        // A repeat of the window last sent gets no answer. With windowAckSize 2500000, a client
        // asked for 5000000 sends 2500000, and a second such request sends nothing.
        if (window != m_sentWindow && window != 0) {
            m_sentWindow = window;
            sendControl(MessageType::WindowAckSize, control::windowAckSize(window));
        }
        return;
    }
    case MessageType::UserControl: {
        auto event = control::readU16(body);
        // The value starts after the two event bytes, so an event needs at least six bytes.
        auto value = control::readU32(body, 2);
        if (!event || !value) {
            raise(Error(ErrorCode::ProtocolViolation, "short User Control message"));
            return;
        }
        if (*event == UserControlEvent::PingRequest) {
            onPingRequest();
            sendUserControl(UserControlEvent::PingResponse, *value);
            return;
        }
        onUserControl(*event, *value, body);
        return;
    }
    default:
        return;
    }
}

void Session::onUserControl(std::uint16_t, std::uint32_t, ByteSpan)
{
}

// Compares 64-bit totals, so the difference stays right past 2^32; the cast drops the high bits
// for the wire alone. One call sends at most one acknowledgement: with a window of 1000 and 2500
// bytes since the last, it reports the total once, and the next is due 1000 bytes later.
void Session::maybeAcknowledge()
{
    if (m_peerWindow == 0)
        return;
    const std::uint64_t received = bytesReceived();
    if (received - m_lastAck >= m_peerWindow) {
        m_lastAck = received;
        sendControl(MessageType::Acknowledgement, control::acknowledgement(static_cast<std::uint32_t>(received)));
    }
}

void Session::raise(Error err)
{
    if (m_fatal)
        return;
    if (err.fatal()) {
        // The flags are set before the listener hears of the error, so a send from its callback
        // queues nothing. Outside receive(), the notifier then wakes the transport, which has to
        // see shouldClose() even without new output.
        m_fatal = err;
        m_closing = true;
        m_stopInput = true;
        onReportError(err);
        notifyOutput();
    } else {
        onReportError(err);
    }
}

OutputBuffer Session::takeOutput()
{
    // Counted before the move empties m_out; handleControl() measures the peer's acknowledgements
    // against this total.
    m_bytesTaken += m_out.size();
    OutputBuffer out = std::move(m_out);
    m_out.clear();
    return out;
}

Bytes Session::takeOutputBytes()
{
    m_bytesTaken += m_out.size();
    Bytes bytes = m_out.flatten();
    m_out.clear();
    return bytes;
}

void Session::transportClosed()
{
    // Kept apart from m_closing: a session that has already closed itself still has to report the
    // end of its transport.
    if (m_closedReported)
        return;
    m_closedReported = true;
    m_closing = true;
    m_stopInput = true;
    onTransportClosed();
}

void Session::close()
{
    if (m_closing)
        return;
    // m_out is left as it is. The notifier runs even with nothing queued, since that is how the
    // transport comes to look at shouldClose().
    m_closing = true;
    notifyOutput();
}

void Session::startHandshake()
{
    // Goes straight to m_out: handshake bytes are not chunk stream messages, so m_writer has no
    // part in them.
    m_handshake.start(m_out);
    notifyOutput();
}

void Session::ping(std::uint32_t timestamp)
{
    sendUserControl(UserControlEvent::PingRequest, timestamp);
}

void Session::respond(double transactionId, const AmfValue& value)
{
    // Transaction id 0 marks a call that expects no answer.
    if (transactionId == 0 || !connected())
        return;
    const AmfValue args[] = { value };
    sendCommand(ChunkStreamId::Command, 0, "_result", transactionId, AmfValue::null(), args);
}

void Session::respondEncoded(double transactionId, ByteSpan encodedValue)
{
    // sendMessage() would drop the message of a closing session anyway; testing here saves
    // encoding it.
    if (transactionId == 0 || !connected() || m_closing)
        return;
    const AmfValue head[] = { AmfValue("_result"), AmfValue(transactionId), AmfValue::null() };
    Bytes body;
    std::size_t size = encodedValue.size();
    for (const AmfValue& value : head)
        size += encodedSize(value);
    body.reserve(size);
    encodeAll(head, body);
    body.insert(body.end(), encodedValue.begin(), encodedValue.end());
    sendMessage(ChunkStreamId::Command, MessageType::CommandAmf0, 0, 0, body);
}

void Session::respondError(double transactionId, const AmfValue& info)
{
    if (transactionId == 0 || !connected())
        return;
    const AmfValue args[] = { info };
    sendCommand(ChunkStreamId::Command, 0, "_error", transactionId, AmfValue::null(), args);
}

void Session::notifyOutput()
{
    if (m_inReceive == 0 && m_notifier)
        m_notifier();
}

void Session::sendMessage(std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, ByteSpan body)
{
    if (m_closing)
        return;
    m_writer.write(m_out, csid, typeId, streamId, timestamp, body);
    notifyOutput();
}

void Session::sendMessage(
    std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body)
{
    if (m_closing)
        return;
    m_writer.write(m_out, csid, typeId, streamId, timestamp, body);
    notifyOutput();
}

void Session::sendControl(std::uint8_t typeId, const Bytes& body)
{
    sendMessage(ChunkStreamId::Control, typeId, 0, 0, body);
}

void Session::sendUserControl(std::uint16_t event, std::uint32_t value)
{
    sendControl(MessageType::UserControl, control::userControl(event, value));
}

void Session::sendChunkSize(std::uint32_t size)
{
    // The peer reads chunks at the old size until it has this message, so the writer changes over
    // after queueing it.
    sendControl(MessageType::SetChunkSize, control::setChunkSize(size));
    m_writer.setChunkSize(size);
}

void Session::sendCommand(std::uint32_t csid, std::uint32_t streamId, std::string_view name, double transactionId,
    const AmfValue& commandObject, std::span<const AmfValue> args)
{
    if (m_closing)
        return;
    Bytes body;
    // 9 is the size of an AMF0 number: one type byte and an eight-byte double.
    std::size_t size = encodedSize(AmfValue(name)) + 9 + encodedSize(commandObject);
    for (const AmfValue& a : args)
        size += encodedSize(a);
    body.reserve(size);
    encode(AmfValue(name), body);
    encode(AmfValue(transactionId), body);
    encode(commandObject, body);
    encodeAll(args, body);
    sendMessage(csid, MessageType::CommandAmf0, streamId, 0, body);
}

// A dropped video frame leaves later ones undecodable up to the next key frame, so the drop is
// remembered per stream; audio and data messages are dropped singly.
bool Session::sendMedia(std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body)
{
    if (m_closing || !body)
        return false;
    const bool video = typeId == MessageType::Video;
    // The high four bits of the first video byte are the frame type, 1 for a key frame: 0x17 gives
    // 1, 0x27 gives 2.
    const bool key = video && !body->empty() && (static_cast<std::uint8_t>((*body)[0]) >> 4) == 1;
    auto waiting = std::find(m_videoWaitKey.begin(), m_videoWaitKey.end(), streamId);
    if (video && waiting != m_videoWaitKey.end()) {
        if (!key)
            return false;
    }
    // Measures what already waits, without this body, so one message may carry the queue past the
    // cap. A key frame dropped here leaves its stream waiting.
    if (m_settings.maxOutputBytes != 0 && m_out.size() > m_settings.maxOutputBytes) {
        if (video && waiting == m_videoWaitKey.end())
            m_videoWaitKey.push_back(streamId);
        return false;
    }
    // Cleared after the cap test, because a key frame that was dropped must not end the wait.
    if (video && waiting != m_videoWaitKey.end())
        m_videoWaitKey.erase(waiting);
    const std::uint32_t csid = typeId == MessageType::Audio ? ChunkStreamId::Audio
        : typeId == MessageType::Video                      ? ChunkStreamId::Video
                                                            : ChunkStreamId::Data;
    sendMessage(csid, typeId, streamId, timestamp, body);
    return true;
}

std::optional<Command> Session::parseCommand(const Message& message)
{
    std::size_t offset = 0;
    if (message.typeId == MessageType::CommandAmf3) {
        // An AMF3 command whose values are AMF0 (what Flash Player sends with objectEncoding 3).
        const ByteSpan body = message.body();
        // The AMF0 values follow a zero byte, which is checked here and skipped through offset.
        if (body.empty() || body[0] != std::byte { 0 }) {
            raise(Error(ErrorCode::CommandMalformed, "AMF3 command without an AMF0 body"));
            return std::nullopt;
        }
        offset = 1;
    }
    auto values = decodeAll(message.payload, m_settings.amf, offset);
    if (!values) {
        raise(Error(values.error().code, Severity::Warning, "command: " + values.error().detail));
        return std::nullopt;
    }
    Command command;
    command.streamId = message.streamId;
    AmfView::iterator it = values->begin();
    const AmfView::iterator end = values->end();
    if (it == end) {
        raise(Error(ErrorCode::AmfTruncated, Severity::Warning, "command: empty body"));
        return std::nullopt;
    }
    const AmfView name = *it++;
    if (!name.isString()) {
        raise(Error(ErrorCode::CommandMalformed, "command name is not a string"));
        return std::nullopt;
    }
    command.name = std::string(name.asString());
    // From here on the values are optional: a command with just a name keeps transaction id 0 and
    // has no arguments.
    if (it != end)
        command.transactionId = (*it++).asNumber(0);
    if (it != end)
        command.commandObject = *it++;
    // Name, id and command object take three values, so five values leave two arguments. The test
    // keeps the unsigned subtraction from wrapping on shorter commands.
    command.args.reserve(values->size() > 3 ? values->size() - 3 : 0);
    for (; it != end; ++it)
        command.args.push_back(*it);
    // Moved last, since the loop above still iterates over values.
    command.document = std::move(values).value();
    return command;
}

std::optional<AmfDocument> Session::parseData(const Message& message)
{
    const ByteSpan body = message.body();
    // Unlike parseCommand(), this takes the AMF3 type with or without the leading zero byte;
    // without it, decoding starts at byte 0.
    const std::size_t offset = message.typeId == MessageType::DataAmf3 && !body.empty() && body[0] == std::byte { 0 } ? 1 : 0;
    auto values = decodeAll(message.payload, m_settings.amf, offset);
    if (!values) {
        raise(Error(values.error().code, Severity::Warning, "data message: " + values.error().detail));
        return std::nullopt;
    }
    return std::move(values).value();
}

} // namespace quillo::rtmp
