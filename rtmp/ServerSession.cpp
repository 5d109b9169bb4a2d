/*
 * Turns the messages of one RTMP client into listener callbacks, and the application's decisions
 * into the replies the client waits for. Messages enter at onMessage(): media goes to the listener
 * if its stream is publishing, while commands pass through handleCommand(), which answers stream
 * housekeeping itself and hands connect, publish and play on. Two state machines gate this:
 * m_state for the connection and the use of each entry in m_streams. A request enters its pending
 * state before the callback, and the accept method acts only from that state, so it works inside
 * the callback or later. When the transport ends, reportClosed() ends the streams, then reports
 * onClosed.
 */
#include "rtmp/ServerSession.h"

#include <algorithm>

namespace quillo::rtmp {

void ServerSessionListener::onCall(ServerSession& session, const Command& call)
{
    // Transaction id 0 means the caller expects no answer, so an unknown command sent that way is
    // dropped without a reply.
    if (call.transactionId != 0)
        session.respondFailed(call.transactionId, "unknown method " + call.name);
}

void ServerSessionListener::onPublish(ServerSession& session, const PublishRequest& request)
{
    // Works from inside the callback because handleStreamCommand() has already set the stream to
    // PublishPending.
    session.acceptPublish(request.streamId);
}

void ServerSessionListener::onPlay(ServerSession& session, const PlayRequest& request)
{
    session.acceptPlay(request.streamId);
}

// The base class is initialised before the members, so it reads settings before m_serverSettings
// moves from it. Swapping the roles, with the move first, would hand the base emptied strings and
// containers.
ServerSession::ServerSession(ServerSettings settings, ServerSessionListener& listener)
    : Session(Handshake::Role::Server, settings)
    , m_serverSettings(std::move(settings))
    , m_listener(&listener)
{
    // The limits before connect can only tighten the normal ones: with the default 16384 bytes and
    // a chunk.maxMessageSize of 8192, the result is 8192. acceptConnect() later lifts both to the
    // chunk values.
    setMessageLimits(std::min(m_serverSettings.maxMessageSizeBeforeConnect, m_serverSettings.chunk.maxMessageSize),
        std::min(m_serverSettings.maxPendingMessagesBeforeConnect, m_serverSettings.chunk.maxPendingMessages));
}

ServerSession::~ServerSession() = default;

// Returns a pointer into m_streams, valid only until a stream is added or erased. The linear
// search is bounded by maxStreams entries.
ServerSession::Stream* ServerSession::findStream(std::uint32_t id)
{
    for (Stream& s : m_streams)
        if (s.id == id)
            return &s;
    return nullptr;
}

const ServerSession::Stream* ServerSession::findStream(std::uint32_t id) const
{
    for (const Stream& s : m_streams)
        if (s.id == id)
            return &s;
    return nullptr;
}

ServerSession::StreamUse ServerSession::streamUse(std::uint32_t streamId) const
{
    const Stream* s = findStream(streamId);
    // An id that was never created, or was deleted, also reads as Idle; use streams() to tell the
    // two apart.
    return s ? s->use : StreamUse::Idle;
}

std::string ServerSession::streamName(std::uint32_t streamId) const
{
    const Stream* s = findStream(streamId);
    return s ? s->name : std::string();
}

std::vector<std::uint32_t> ServerSession::streams() const
{
    std::vector<std::uint32_t> ids;
    ids.reserve(m_streams.size());
    for (const Stream& s : m_streams)
        ids.push_back(s.id);
    return ids;
}

// --- Incoming ------------------------------------------------------------------------------------

void ServerSession::onMessage(Message&& message)
{
    // The state leaves Handshaking only here, with the first message, and not at the moment the
    // handshake completes.
    if (m_state == State::Handshaking)
        m_state = State::WaitConnect;
    switch (message.typeId) {
    case MessageType::CommandAmf0:
    case MessageType::CommandAmf3:
        // A message that parseCommand() yields nothing for goes no further.
        if (auto command = parseCommand(message))
            handleCommand(std::move(*command));
        return;
    case MessageType::Audio:
    case MessageType::Video:
    case MessageType::DataAmf0:
    case MessageType::DataAmf3: {
        const Stream* stream = findStream(message.streamId);
        // PublishPending does not count as publishing: media that arrives before acceptPublish()
        // is dropped with this warning, not queued.
        if (!stream || stream->use != StreamUse::Publishing) {
            raise(Error(ErrorCode::InvalidState, Severity::Warning,
                "media on stream " + std::to_string(message.streamId) + ", which is not publishing"));
            return;
        }
        // Only data messages are parsed; audio and video reach the listener with their body
        // untouched.
        if (message.typeId == MessageType::Audio)
            m_listener->onAudio(*this, message);
        else if (message.typeId == MessageType::Video)
            m_listener->onVideo(*this, message);
        else if (auto values = parseData(message))
            m_listener->onData(*this, message, *values);
        return;
    }
    default:
        raise(Error(ErrorCode::UnknownCommand, Severity::Warning, "message type " + std::to_string(message.typeId) + " ignored"));
        return;
    }
}

void ServerSession::handleCommand(Command&& command)
{
    if (command.name == "connect") {
        // A connect is taken once. While the first one is pending, after it was accepted, or once
        // the session is closed, another is an error and leaves m_connect as it was.
        if (m_state != State::WaitConnect && m_state != State::Handshaking) {
            raise(Error(ErrorCode::InvalidState, "second connect"));
            return;
        }
        handleConnect(std::move(command));
        return;
    }
    // From here on every command needs an accepted connect, so a client that sends createStream
    // without waiting for the _result of a still pending connect gets this error.
    if (m_state != State::Connected) {
        raise(Error(ErrorCode::InvalidState, command.name + " before the connect was accepted"));
        return;
    }
    const std::string& name = command.name;
    if (name == "_result" || name == "_error") {
        // Comparing doubles for equality works because the ids come from m_nextTx, which counts up
        // in whole numbers from 1.
        auto it = std::find_if(m_pendingCalls.begin(), m_pendingCalls.end(),
            [&](const PendingCall& p) { return p.transactionId == command.transactionId; });
        // An answer that matches no waiting call, such as a second answer to the same id, is
        // ignored.
        if (it == m_pendingCalls.end())
            return;
        // The handler is moved out and its entry erased before it runs, because it may issue
        // another callWithResult(), whose push_back could reallocate m_pendingCalls and invalidate
        // the iterator.
        ResultHandler handler = std::move(it->onResult);
        m_pendingCalls.erase(it);
        if (handler) {
            // The document moves along with the args because they are views that read from it.
            CallResult result { name == "_result", command.commandObject, std::move(command.args), std::move(command.document) };
            handler(result);
        }
        return;
    }
    // Runs before the answer and even for requests that then fail, such as a createStream over the
    // limit. publish and play are absent as they have callbacks of their own.
    if (name == "createStream" || name == "deleteStream" || name == "closeStream" || name == "releaseStream"
        || name == "FCPublish" || name == "FCUnpublish" || name == "FCSubscribe" || name == "FCUnsubscribe" || name == "_checkbw"
        || name == "getStreamLength")
        m_listener->onSessionRequest(*this, name);
    if (name == "createStream") {
        // Counts the streams that exist now, idle ones included. deleteStream frees a slot;
        // closeStream does not, as it keeps the entry.
        if (m_streams.size() >= m_serverSettings.maxStreams) {
            respondFailed(command.transactionId, "too many streams");
            return;
        }
        // Skips ids in use and 0, which stands for the connection itself; both matter only once
        // the 32-bit counter has wrapped. Ids are not reused before that: after creating 1 and 2
        // and deleting 1, the next is 3.
        while (findStream(m_nextStreamId) || m_nextStreamId == 0)
            ++m_nextStreamId;
        const std::uint32_t id = m_nextStreamId++;
        m_streams.push_back(Stream { id, StreamUse::Idle, {}, true });
        // Answered before the callback, so the client's reply is on its way ahead of anything the
        // application sends on the new stream. A double holds every 32-bit id exactly.
        respond(command.transactionId, AmfValue(static_cast<double>(id)));
        m_listener->onCreateStream(*this, id);
        return;
    }
    if (name == "releaseStream" || name == "FCPublish" || name == "FCSubscribe" || name == "FCUnsubscribe" || name == "_checkbw"
        || name == "getStreamLength") {
        // Adobe's historical extras: answered, nothing to do.
        if (command.transactionId != 0)
            respond(command.transactionId, name == "getStreamLength" ? AmfValue(0.0) : AmfValue::undefined());
        return;
    }
    if (name == "FCUnpublish") {
        // The name is a view into the command, so it stays readable while endStream() clears the
        // stream's own copy. Streams whose publish is still pending are left alone.
        const std::string_view streamName = command.arg(0).asString();
        for (Stream& s : m_streams)
            if (s.use == StreamUse::Publishing && s.name == streamName)
                endStream(s, true);
        if (command.transactionId != 0)
            respond(command.transactionId, AmfValue::undefined());
        return;
    }
    if (name == "deleteStream") {
        // The id stays a double for the comparison: converting it to an integer would turn 1.5
        // into 1, and is undefined for values out of range. The fallback -1 matches no stream,
        // since ids start at 1.
        const double id = command.arg(0).asNumber(-1);
        auto it
            = std::find_if(m_streams.begin(), m_streams.end(), [&](const Stream& s) { return static_cast<double>(s.id) == id; });
        if (it == m_streams.end())
            return;
        endStream(*it, true);
        // endStream may have run application code; find the stream again before erasing it.
        m_streams.erase(
            std::remove_if(m_streams.begin(), m_streams.end(), [&](const Stream& s) { return static_cast<double>(s.id) == id; }),
            m_streams.end());
        return;
    }
    if (name == "closeStream") {
        // The target is the stream the message arrived on, not an argument. The entry remains as
        // Idle, so the client can publish or play on the same id again without a createStream.
        if (Stream* s = findStream(command.streamId))
            endStream(*s, true);
        return;
    }
    if (name == "publish" || name == "play") {
        handleStreamCommand(std::move(command));
        return;
    }
    if (name == "pause" || name == "seek" || name == "receiveAudio" || name == "receiveVideo")
        return; // live streams only: nothing to do
    m_listener->onCall(*this, command);
}

void ServerSession::handleConnect(Command&& command)
{
    // Starts from a fresh request so that no field of the default or an earlier value survives.
    m_connect = ConnectRequest {};
    m_connect.transactionId = command.transactionId;
    m_connect.commandObject = command.commandObject;
    m_connect.app = std::string(m_connect.commandObject.getString("app"));
    m_connect.tcUrl = std::string(m_connect.commandObject.getString("tcUrl"));
    m_connect.objectEncoding = m_connect.commandObject.getNumber("objectEncoding", 0);
    // args and document move in together, since the views read from the document; app and tcUrl
    // are copies of their own.
    m_connect.args = std::move(command.args);
    m_connect.document = std::move(command.document);
    // Must come before the callback: acceptConnect() does nothing unless the state is
    // ConnectPending, so an answer given inside onConnect would be lost.
    m_state = State::ConnectPending;
    m_listener->onConnect(*this, m_connect);
}

void ServerSession::handleStreamCommand(Command&& command)
{
    Stream* stream = findStream(command.streamId);
    if (!stream) {
        raise(Error(ErrorCode::UnknownStream,
            command.name + " on stream " + std::to_string(command.streamId) + ", which was not created"));
        return;
    }
    // A stream serves one publish or play at a time, and a pending one counts. The client has to
    // close it before it can be used anew.
    if (stream->use != StreamUse::Idle) {
        raise(Error(ErrorCode::InvalidState, command.name + " on a stream already in use"));
        return;
    }
    stream->name = std::string(command.arg(0).asString());
    if (command.name == "publish") {
        stream->use = StreamUse::PublishPending;
        // The request holds its own copy of the name, so it stays intact when rejectPublish()
        // clears the stream's name during the callback.
        PublishRequest request { stream->id, stream->name, std::string(command.arg(1).asString("live")) };
        m_listener->onPublish(*this, request);
    } else {
        stream->use = StreamUse::PlayPending;
        PlayRequest request;
        request.streamId = stream->id;
        request.name = stream->name;
        request.start = command.arg(1).asNumber(-2);
        request.duration = command.arg(2).asNumber(-1);
        request.reset = command.arg(3).asBoolean(true);
        // Kept on the stream because the request is gone by the time a later acceptPlay() decides
        // whether to send the reset status.
        stream->resetRequested = request.reset;
        m_listener->onPlay(*this, request);
    }
}

// Returns the stream to Idle but keeps its entry. A pending publish or play ends without a report,
// and a late accept for it then finds Idle and does nothing.
void ServerSession::endStream(Stream& stream, bool report)
{
    const bool active = stream.use == StreamUse::Publishing || stream.use == StreamUse::Playing;
    const std::uint32_t id = stream.id;
    // Cleared before the callback, so the listener already sees an idle stream and ending it again
    // from there reports nothing. Only the copied id is used afterwards.
    stream.use = StreamUse::Idle;
    stream.name.clear();
    if (active && report)
        m_listener->onDeleteStream(*this, id);
}

// --- Answers -------------------------------------------------------------------------------------

void ServerSession::acceptConnect(const AmfObject& extraInfo)
{
    // An answer that comes twice, or after the session was closed, has no effect.
    if (m_state != State::ConnectPending || stopped())
        return;
    m_state = State::Connected;
    setMessageLimits(m_serverSettings.chunk.maxMessageSize, m_serverSettings.chunk.maxPendingMessages);
    sendControl(MessageType::WindowAckSize, control::windowAckSize(m_settings.windowAckSize));
    sendControl(MessageType::SetPeerBandwidth, control::setPeerBandwidth(m_serverSettings.peerBandwidth, 2));
    sendUserControl(UserControlEvent::StreamBegin, 0);
    AmfObject properties { { "fmsVer", AmfValue(m_serverSettings.fmsVer) },
        { "capabilities", AmfValue(m_serverSettings.capabilities) }, { "mode", AmfValue(1.0) } };
    // Echoes the encoding the client asked for, 0 if it named none.
    AmfObject extra { { "objectEncoding", AmfValue(m_connect.objectEncoding) } };
    for (const auto& [k, v] : extraInfo)
        extra.set(k, v);
    const AmfValue args[] = { StatusInfo::makeInfo("status", status::ConnectSuccess, "Connection succeeded.", extra) };
    sendCommand(ChunkStreamId::Command, 0, "_result", m_connect.transactionId, AmfValue(std::move(properties)), args);
}

void ServerSession::rejectConnect(std::string_view description, std::string_view code, const AmfObject& extraInfo)
{
    // WaitConnect is allowed too, so a client can be turned away before its connect arrives; the
    // _error then carries the default transaction id 1.
    if ((m_state != State::ConnectPending && m_state != State::WaitConnect) || stopped())
        return;
    const AmfValue args[] = { StatusInfo::makeInfo("error", code, description, extraInfo) };
    // Sent before the close, so that the client's reason is queued ahead of it.
    sendCommand(ChunkStreamId::Command, 0, "_error", m_connect.transactionId, AmfValue::null(), args);
    m_state = State::Closed;
    Session::close();
}

void ServerSession::respondFailed(double transactionId, std::string_view description)
{
    respondError(transactionId, StatusInfo::makeInfo("error", status::CallFailed, description));
}

void ServerSession::call(std::string_view name, std::span<const AmfValue> args)
{
    if (m_state != State::Connected)
        return;
    sendCommand(ChunkStreamId::Command, 0, name, 0, AmfValue::null(), args);
}

void ServerSession::call(std::string_view name, std::initializer_list<AmfValue> args)
{
    // The list's array lives until the caller's full expression ends, which outlasts this use of
    // the span.
    call(name, std::span<const AmfValue>(args.begin(), args.size()));
}

void ServerSession::callEncoded(const SharedBytes& body)
{
    // The body goes out as it is, so it must have the AMF0 layout encodeCall() produces.
    if (m_state != State::Connected || !body)
        return;
    sendMessage(ChunkStreamId::Command, MessageType::CommandAmf0, 0, 0, body);
}

double ServerSession::callWithResult(std::string_view name, std::span<const AmfValue> args, ResultHandler onResult)
{
    // Returns 0 when nothing was sent, and onResult will not run. As m_nextTx starts at 1, 0
    // cannot be mistaken for a real id.
    if (m_state != State::Connected || m_pendingCalls.size() >= m_serverSettings.maxPendingCalls)
        return 0;
    const double tx = m_nextTx++;
    // Registered before sending, so the entry exists by the time an answer can come in.
    m_pendingCalls.push_back(PendingCall { tx, std::move(onResult) });
    sendCommand(ChunkStreamId::Command, 0, name, tx, AmfValue::null(), args);
    return tx;
}

void ServerSession::sendStatus(
    std::uint32_t streamId, std::string_view level, std::string_view code, std::string_view description, const AmfObject& extra)
{
    if (m_state != State::Connected)
        return;
    const AmfValue args[] = { StatusInfo::makeInfo(level, code, description, extra) };
    sendCommand(ChunkStreamId::Data, streamId, "onStatus", 0, AmfValue::null(), args);
}

void ServerSession::sendStreamBegin(std::uint32_t streamId)
{
    if (m_state == State::Connected)
        sendUserControl(UserControlEvent::StreamBegin, streamId);
}

void ServerSession::sendStreamEof(std::uint32_t streamId)
{
    if (m_state == State::Connected)
        sendUserControl(UserControlEvent::StreamEof, streamId);
}

void ServerSession::acceptPublish(std::uint32_t streamId)
{
    Stream* s = findStream(streamId);
    if (!s || s->use != StreamUse::PublishPending || m_state != State::Connected)
        return;
    // From here onMessage() lets this stream's audio, video and data through to the listener.
    s->use = StreamUse::Publishing;
    sendStreamBegin(streamId);
    sendStatus(
        streamId, "status", status::PublishStart, s->name + " is now published.", AmfObject { { "details", AmfValue(s->name) } });
}

void ServerSession::rejectPublish(std::uint32_t streamId, std::string_view description, std::string_view code)
{
    Stream* s = findStream(streamId);
    if (!s || s->use != StreamUse::PublishPending)
        return;
    // Done even if the session is no longer connected; sendStatus() checks that itself and then
    // sends nothing.
    s->use = StreamUse::Idle;
    // A moved-from string has an unspecified value, hence the explicit clear after the move.
    const std::string name = std::move(s->name);
    s->name.clear();
    sendStatus(streamId, "error", code, description, AmfObject { { "details", AmfValue(name) } });
}

void ServerSession::acceptPlay(std::uint32_t streamId)
{
    Stream* s = findStream(streamId);
    if (!s || s->use != StreamUse::PlayPending || m_state != State::Connected)
        return;
    s->use = StreamUse::Playing;
    sendStreamBegin(streamId);
    const AmfObject details { { "details", AmfValue(s->name) } };
    // The reset status has to precede the start status, as it announces that what was playing
    // before is discarded.
    if (s->resetRequested)
        sendStatus(streamId, "status", status::PlayReset, "Playing and resetting " + s->name + ".", details);
    sendStatus(streamId, "status", status::PlayStart, "Started playing " + s->name + ".", details);
    // The body is three AMF values back to back: the name, then two flags that grant access to
    // audio and video samples.
    Bytes access;
    encode(AmfValue("|RtmpSampleAccess"), access);
    encode(AmfValue(true), access);
    encode(AmfValue(true), access);
    sendMessage(ChunkStreamId::Data, MessageType::DataAmf0, streamId, 0, access);
}

void ServerSession::rejectPlay(std::uint32_t streamId, std::string_view description, std::string_view code)
{
    Stream* s = findStream(streamId);
    if (!s || s->use != StreamUse::PlayPending)
        return;
    s->use = StreamUse::Idle;
    const std::string name = std::move(s->name);
    s->name.clear();
    sendStatus(streamId, "error", code, description, AmfObject { { "details", AmfValue(name) } });
}

void ServerSession::requestKeyFrame(std::uint32_t streamId)
{
    const Stream* s = findStream(streamId);
    if (m_state != State::Connected || !s || s->use != StreamUse::Publishing)
        return;
    sendCommand(ChunkStreamId::Data, streamId, command::RequestKeyFrame, 0, AmfValue::null(), {});
}

void ServerSession::sendUnpublishNotify(std::uint32_t streamId, std::string_view description)
{
    const Stream* s = findStream(streamId);
    // The name stays on the stream, because it keeps playing and may be notified again after
    // another publisher has come and gone.
    if (!s || s->use != StreamUse::Playing)
        return;
    sendStreamEof(streamId);
    sendStatus(streamId, "status", status::PlayUnpublishNotify, description, AmfObject { { "details", AmfValue(s->name) } });
}

bool ServerSession::sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload)
{
    const Stream* s = findStream(streamId);
    // The use is checked first, so sendMedia() is not reached for an unknown, pending or idle
    // stream.
    return s && s->use == StreamUse::Playing && sendMedia(MessageType::Audio, streamId, timestamp, payload);
}

bool ServerSession::sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload)
{
    const Stream* s = findStream(streamId);
    return s && s->use == StreamUse::Playing && sendMedia(MessageType::Video, streamId, timestamp, payload);
}

bool ServerSession::sendData(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& body)
{
    const Stream* s = findStream(streamId);
    return s && s->use == StreamUse::Playing && sendMedia(MessageType::DataAmf0, streamId, timestamp, body);
}

// Only stops the session; streams and waiting calls stay in place until the transport reports its
// end, and onDeleteStream and onClosed come then.
void ServerSession::close()
{
    if (m_state != State::Closed)
        m_state = State::Closed;
    Session::close();
}

void ServerSession::onReportError(const Error& error)
{
    m_listener->onError(*this, error);
}

void ServerSession::onTransportClosed()
{
    reportClosed();
}

void ServerSession::reportClosed()
{
    if (m_closedReported)
        return;
    // Set before any callback, so that a nested call cannot report the end twice.
    m_closedReported = true;
    // With the state already Closed, a call() or sendStatus() made from the callbacks below sends
    // nothing.
    m_state = State::Closed;
    // Waiting handlers are destroyed without being called: the application learns from onClosed
    // that no answer will come.
    m_pendingCalls.clear();
    // Uses an index and rereads the size on each round, as endStream() runs application code
    // between the steps.
    for (std::size_t i = 0; i < m_streams.size(); ++i)
        endStream(m_streams[i], true);
    // Stays the last statement, after every onDeleteStream, since the listener may treat the
    // session as finished from here.
    m_listener->onClosed(*this);
}

SharedBytes encodeCall(std::string_view name, std::span<const AmfValue> args)
{
    // The same three leading values call() sends: name, transaction id 0 and a null command
    // object, in the order a command message requires.
    const AmfValue head[] = { AmfValue(name), AmfValue(0.0), AmfValue::null() };
    Bytes body;
    // Sizes are added up first so that the buffer is reserved once: a call with two args sums five
    // values, three from head and two from args.
    std::size_t size = 0;
    for (const AmfValue& value : head)
        size += encodedSize(value);
    for (const AmfValue& value : args)
        size += encodedSize(value);
    body.reserve(size);
    encodeAll(head, body);
    encodeAll(args, body);
    return makeShared(std::move(body));
}

} // namespace quillo::rtmp
