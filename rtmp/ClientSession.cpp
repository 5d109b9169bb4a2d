/*
 * Drives the client end of an RTMP connection through a one-way series of states: Idle,
 * Handshaking, Connecting, Connected, Closed. connect() starts the handshake, onHandshakeDone()
 * sends the connect command, and the server's reply decides between Connected and Closed. The
 * methods that send commands or media do nothing unless the state is Connected. Calls that want an
 * answer leave a handler in m_pending under their transaction id; handleCommand() matches replies
 * to it, and failPending() answers what is left when the connection ends. The free function
 * parseRtmpUrl() splits a URL into its connection parts and touches no session state.
 */
#include "rtmp/ClientSession.h"

#include <charconv>

namespace quillo::rtmp {

ClientSession::ClientSession(ClientSettings settings, ClientSessionListener& listener)
    : Session(Handshake::Role::Client, settings)
    , m_clientSettings(std::move(settings))
    , m_listener(listener)
{
}

ClientSession::~ClientSession() = default;

void ClientSession::connect(ConnectParams params)
{
    // Nothing here sets the state back to Idle, so a session connects once; a second connect() is
    // ignored.
    if (m_state != State::Idle || stopped())
        return;
    m_params = std::move(params);
    m_state = State::Handshaking;
    startHandshake();
}

void ClientSession::onHandshakeDone()
{
    AmfObject object;
    object.reserve(12 + m_params.extraProperties.size());
    object.append("app", AmfValue(m_params.app));
    object.append("flashVer", AmfValue(m_clientSettings.flashVer));
    if (!m_params.swfUrl.empty())
        object.append("swfUrl", AmfValue(m_params.swfUrl));
    object.append("tcUrl", AmfValue(m_params.tcUrl));
    object.append("fpad", AmfValue(false));
    object.append("capabilities", AmfValue(m_clientSettings.capabilities));
    object.append("audioCodecs", AmfValue(m_clientSettings.audioCodecs));
    object.append("videoCodecs", AmfValue(m_clientSettings.videoCodecs));
    object.append("videoFunction", AmfValue(m_clientSettings.videoFunction));
    if (!m_params.pageUrl.empty())
        object.append("pageUrl", AmfValue(m_params.pageUrl));
    object.append("objectEncoding", AmfValue(0.0));
    for (const auto& [k, v] : m_params.extraProperties)
        object.set(k, v);
    // Both the id and the state are set before sending, because handleCommand() accepts the
    // connect's reply only when the two match.
    m_connectTx = 1;
    m_state = State::Connecting;
    sendCommand(ChunkStreamId::Command, 0, "connect", m_connectTx, AmfValue(std::move(object)), m_params.arguments);
}

double ClientSession::nextTransaction()
{
    // Keeping ids at 2 or above means a pending call can never be confused with the connect: the
    // first id handed out is at least 2, the next one higher.
    if (m_nextTx < 2)
        m_nextTx = 2; // 1 is the connect
    return m_nextTx++;
}

// Returns the transaction id, or 0 in two cases: the session is not connected, and then nothing is
// sent and onResult is not called, or no handler was given and the command went out without
// expecting an answer.
double ClientSession::call(std::string_view name, std::vector<AmfValue> args, ResultHandler onResult)
{
    if (m_state != State::Connected || stopped())
        return 0;
    const double tx = onResult ? nextTransaction() : 0;
    // Stored before the command is sent, so the handler is already in place for the reply or for
    // failPending(), however early either comes.
    if (onResult)
        m_pending.emplace(tx, std::move(onResult));
    sendCommand(ChunkStreamId::Command, 0, name, tx, AmfValue::null(), args);
    return tx;
}

// Unlike call(), this reports a refusal: onCreated gets nullopt when not connected, as it does for
// an error reply, an unusable id or a connection that ends first.
void ClientSession::createStream(StreamHandler onCreated)
{
    if (m_state != State::Connected || stopped()) {
        if (onCreated)
            onCreated(std::nullopt);
        return;
    }
    call("createStream", {}, [onCreated = std::move(onCreated)](const CallResult& result) {
        if (!onCreated)
            return;
        // The range is checked before the cast because converting a double outside the 32-bit
        // range is undefined. 0 is refused, as it denotes the connection itself, and NaN fails
        // both comparisons; 4294967295 is the largest id accepted.
        if (result.ok && result.value().isNumber() && result.value().asNumber() >= 1 && result.value().asNumber() < 4294967296.0)
            onCreated(static_cast<std::uint32_t>(result.value().asNumber()));
        else
            onCreated(std::nullopt);
    });
}

// Sent with transaction id 0, so no handler waits for it; an onStatus the server sends in response
// arrives through the listener's onStreamStatus().
void ClientSession::publish(std::uint32_t streamId, std::string_view name, std::string_view type)
{
    if (m_state != State::Connected)
        return;
    const AmfValue args[] = { AmfValue(name), AmfValue(type) };
    sendCommand(ChunkStreamId::Data, streamId, "publish", 0, AmfValue::null(), args);
}

void ClientSession::play(std::uint32_t streamId, std::string_view name, double start)
{
    if (m_state != State::Connected)
        return;
    const AmfValue args[] = { AmfValue(name), AmfValue(start) };
    sendCommand(ChunkStreamId::Data, streamId, "play", 0, AmfValue::null(), args);
}

void ClientSession::setBufferLength(std::uint32_t streamId, std::uint32_t millis)
{
    if (m_state != State::Connected)
        return;
    sendControl(MessageType::UserControl, control::setBufferLength(streamId, millis));
}

void ClientSession::closeStream(std::uint32_t streamId)
{
    if (m_state != State::Connected)
        return;
    sendCommand(ChunkStreamId::Data, streamId, "closeStream", 0, AmfValue::null(), {});
}

// The stream is named in an argument and the command travels on message stream 0, whereas
// closeStream() is sent on the stream it concerns.
void ClientSession::deleteStream(std::uint32_t streamId)
{
    if (m_state != State::Connected)
        return;
    const AmfValue args[] = { AmfValue(static_cast<double>(streamId)) };
    sendCommand(ChunkStreamId::Command, 0, "deleteStream", 0, AmfValue::null(), args);
}

bool ClientSession::sendAudio(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload)
{
    return m_state == State::Connected && sendMedia(MessageType::Audio, streamId, timestamp, payload);
}

bool ClientSession::sendVideo(std::uint32_t streamId, std::uint32_t timestamp, const SharedBytes& payload)
{
    return m_state == State::Connected && sendMedia(MessageType::Video, streamId, timestamp, payload);
}

bool ClientSession::sendData(std::uint32_t streamId, std::uint32_t timestamp, std::span<const AmfValue> values)
{
    if (m_state != State::Connected)
        return false;
    // The values are encoded one after another into a single body, which is then moved into shared
    // storage rather than copied.
    Bytes body;
    encodeAll(values, body);
    return sendMedia(MessageType::DataAmf0, streamId, timestamp, makeShared(std::move(body)));
}

bool ClientSession::sendMetaData(std::uint32_t streamId, const AmfObject& metadata)
{
    // The leading @setDataFrame is addressed to the server, by convention asking it to keep what
    // follows as the stream's metadata; onMetaData is the name that players see.
    const AmfValue values[] = { AmfValue("@setDataFrame"), AmfValue("onMetaData"), AmfValue::makeEcmaArray(metadata) };
    return sendData(streamId, 0, values);
}

void ClientSession::close()
{
    // The status is reported before the base class closes. An Idle or already Closed session
    // reports nothing but still reaches Session::close().
    if (m_state == State::Connected || m_state == State::Connecting || m_state == State::Handshaking)
        endConnection(m_state == State::Connected ? status::ConnectClosed : status::ConnectFailed, "closed by the client");
    Session::close();
}

void ClientSession::onMessage(Message&& message)
{
    switch (message.typeId) {
    case MessageType::CommandAmf0:
    case MessageType::CommandAmf3:
        if (auto command = parseCommand(message))
            handleCommand(std::move(*command));
        return;
    case MessageType::Audio:
        m_listener.onAudio(message);
        return;
    case MessageType::Video:
        m_listener.onVideo(message);
        return;
    case MessageType::DataAmf0:
    case MessageType::DataAmf3:
        if (auto values = parseData(message))
            m_listener.onData(message, *values);
        return;
    default:
        raise(Error(ErrorCode::UnknownCommand, Severity::Warning, "message type " + std::to_string(message.typeId) + " ignored"));
        return;
    }
}

void ClientSession::onUserControl(std::uint16_t event, std::uint32_t value, ByteSpan)
{
    // Stream Begin 0 (the NetConnection) comes before the connect's answer: not a stream event.
    if (m_state == State::Connected)
        m_listener.onStreamEvent(event, value);
}

void ClientSession::handleCommand(Command&& command)
{
    // Replies are handled ahead of the Connected check below, since the connect's own answer
    // arrives while still Connecting. Once that state is left, a repeated reply with id 1 finds no
    // entry in m_pending and is dropped.
    if (command.name == "_result" || command.name == "_error") {
        const bool ok = command.name == "_result";
        if (m_state == State::Connecting && command.transactionId == m_connectTx) {
            handleConnectReply(ok, command);
            return;
        }
        auto it = m_pending.find(command.transactionId);
        if (it == m_pending.end())
            return; // an answer no one waits for (e.g. to a call made without handler)
        // The handler is taken out of the map before it runs, so it may issue new calls or close
        // the session without disturbing the entry in use, and it cannot run twice.
        ResultHandler handler = std::move(it->second);
        m_pending.erase(it);
        CallResult result { ok, command.commandObject, std::move(command.args), std::move(command.document) };
        if (handler)
            handler(result);
        return;
    }
    if (m_state != State::Connected)
        return;
    if (command.name == "onStatus") {
        StatusInfo status = StatusInfo::fromInfo(command.arg(0), command.document);
        // Only a close notice on stream 0 ends the connection; the same code on another stream is
        // passed on as that stream's status. The local variable does not hide the qualifier in
        // status::ConnectClosed, because a name before :: is looked up among namespaces and types
        // only.
        if (command.streamId == 0 && status.code == status::ConnectClosed) {
            endConnection(status::ConnectClosed, status.description);
            return;
        }
        m_listener.onStreamStatus(command.streamId, status);
        return;
    }
    if (command.name == "close") {
        endConnection(status::ConnectClosed, "closed by the server");
        return;
    }
    m_listener.onCall(command);
}

void ClientSession::handleConnectReply(bool ok, const Command& command)
{
    StatusInfo status = StatusInfo::fromInfo(command.arg(0), command.document);
    // Success takes both a _result and a level other than "error". The code is then overwritten,
    // so listeners see ConnectSuccess whatever the server wrote there.
    if (ok && status.level != "error") {
        m_state = State::Connected;
        status.code = status::ConnectSuccess;
        if (status.level.empty())
            status.level = "status";
        reportStatus(std::move(status));
        return;
    }
    const bool rejected = status.code == status::ConnectRejected;
    // A rejection keeps its own code and everything else becomes ConnectFailed, leaving listeners
    // two failure codes to tell apart; the server's description is kept.
    status.code = rejected ? status::ConnectRejected : status::ConnectFailed;
    if (status.level.empty())
        status.level = "error";
    // Closed is set before any callback, so a handler or listener that tries to send finds the
    // session finished, and a later endConnection() adds no second status.
    m_state = State::Closed;
    failPending();
    reportStatus(std::move(status));
    Session::close();
}

void ClientSession::failPending()
{
    // The handlers are moved to a local map because they may reach back into the session while the
    // loop runs. The clear() is needed since a moved-from container has no guaranteed contents.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [tx, handler] : pending) {
        if (!handler)
            continue;
        // Builds a failure shaped like a server's _error, with the info object as first argument,
        // so handlers need no separate case for a lost connection.
        const AmfValue info[] = { StatusInfo::makeInfo("error", status::ConnectClosed, "connection closed") };
        CallResult result;
        result.ok = false;
        result.document = AmfDocument::of(info);
        result.args.push_back(result.document.root());
        handler(result);
    }
}

// The first reason to end wins: later calls return at once, so an error followed by the transport
// closing yields one status. Pending calls are failed before the listener hears of the end.
void ClientSession::endConnection(const char* code, std::string description)
{
    if (m_state == State::Closed || m_state == State::Idle)
        return;
    m_state = State::Closed;
    failPending();
    StatusInfo status;
    // Compared through string_view so that the text decides, not the pointer. An orderly close has
    // level "status", a failed connect "error".
    status.level = std::string_view(code) == status::ConnectClosed ? "status" : "error";
    status.code = code;
    status.description = std::move(description);
    const AmfValue info[] = { StatusInfo::makeInfo(status.level, status.code, status.description) };
    status.document = AmfDocument::of(info);
    status.info = status.document.root();
    reportStatus(std::move(status));
}

void ClientSession::reportStatus(StatusInfo status)
{
    m_listener.onConnectionStatus(status);
}

void ClientSession::onReportError(const Error& error)
{
    // The listener gets the error itself first, then, if it is fatal, the connection status that
    // follows from it.
    m_listener.onError(error);
    if (error.fatal())
        endConnection(m_state == State::Connected ? status::ConnectClosed : status::ConnectFailed, error.detail);
}

void ClientSession::onTransportClosed()
{
    endConnection(m_state == State::Connected ? status::ConnectClosed : status::ConnectFailed, "the connection ended");
}

std::optional<RtmpUrl> parseRtmpUrl(std::string_view url)
{
    constexpr std::string_view plainScheme = "rtmp://";
    constexpr std::string_view tlsScheme = "rtmps://";
    RtmpUrl out;
    out.tls = url.starts_with(tlsScheme);
    const std::string_view scheme = out.tls ? tlsScheme : plainScheme;
    if (out.tls)
        out.port = 443;
    if (url.size() <= scheme.size() || url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    std::string_view host = authority;
    std::string_view port;
    // Brackets enclose an IPv6 address, whose own colons would otherwise be taken for the port
    // separator: [::1]:1936 gives host "::1" and port "1936". After the bracket only a colon or
    // the end is accepted.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    out.host = std::string(host);
    // An empty port, as in "host:", keeps the default.
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses trailing characters such as "80x"; 0 and 70000 parse but fall
        // outside the valid range.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(value);
    }
    const std::size_t appEnd = path.find('/');
    out.app = std::string(path.substr(0, appEnd));
    if (appEnd != std::string_view::npos)
        out.stream = std::string(path.substr(appEnd + 1));
    const std::size_t tcEnd = scheme.size() + authority.size() + (path.empty() ? 0 : 1 + out.app.size());
    out.tcUrl = std::string(url.substr(0, tcEnd));
    return out;
}

} // namespace quillo::rtmp
