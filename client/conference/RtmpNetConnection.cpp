/*
 * Runs one RTMP connection attempt at a time: transport bytes go into the session, and its events
 * come back as statuses, results, callbacks and stream messages. These are queued as deliveries,
 * which drain() runs in order once the session has finished its work, so handlers may call back
 * into the connection. Output leaves through writeOutput(), which holds it back while the
 * transport's queue is long. report() changes m_open and m_ended at once, so they can be ahead of
 * the status event a listener sees.
 */
#include "client/conference/RtmpNetConnection.h"

#include "client/conference/RtmpNetStream.h"
#include "platform/StatusEvent.h"
#include "client/conference/AmfValues.h"

#include <random>

namespace quillo {

namespace {

namespace status = rtmp::status;

// The codes that finish an attempt: report() sets m_ended on them, and later statuses of that
// attempt are then ignored.
bool endsConnection(const std::string& code)
{
    return code == status::ConnectFailed || code == status::ConnectRejected || code == status::ConnectClosed;
}

// A NetConnection's app is the whole path after the authority ("quillo/room12" for
// rtmp://host/quillo/room12), unlike a stream address, where the last segment names the stream.
std::string appOf(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t slash = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

rtmp::ClientSettings sessionSettings(std::uint32_t acknowledgeEvery)
{
    rtmp::ClientSettings settings;
    settings.windowAckSize = acknowledgeEvery;
    // Two 32-bit draws fill the 64-bit handshake seed.
    std::random_device random;
    settings.handshake.randomSeed = (std::uint64_t(random()) << 32) | random();
    return settings;
}

} // namespace

RtmpNetConnection::RtmpNetConnection(ConferencePorts ports, Options options)
    : m_ports(std::move(ports))
    , m_options(options)
{
}

// The lifetime ends first, so that guarded timer callbacks, and a drain() still on the stack, find
// the connection gone and touch no member.
RtmpNetConnection::~RtmpNetConnection()
{
    m_lifetime.end();
    m_connectDeadline.reset();
    m_drainTick.reset();
    m_transport.reset(); // stops at once; its own reports end with it
}

void RtmpNetConnection::connect(const std::string& url, const List& params)
{
    // A live attempt is closed first, which queues its ConnectClosed before the flags are reset
    // for the new one.
    if (m_session && !m_ended)
        close();
    m_transport.reset();
    m_uri = url;
    m_open = false;
    m_ended = false;
    m_closedLocally = false;
    m_streams.clear();
    m_session = std::make_unique<rtmp::ClientSession>(sessionSettings(m_options.acknowledgeEvery), *this);

    const auto address = rtmp::parseRtmpUrl(url);
    if (!address || address->host.empty()) {
        report(status::ConnectFailed, "error", Record { { "description", "not an rtmp:// or rtmps:// address" } });
        // The failure is delivered from a timer, so the listener hears it after connect() has
        // returned, as with a real attempt.
        scheduleDrain();
        return;
    }
    // Kept until onTransportConnected(), since the session can send its connect command only when
    // the transport is up.
    m_connectParams = rtmp::ConnectParams {};
    m_connectParams.app = appOf(url);
    m_connectParams.tcUrl = url;
    m_connectParams.arguments = toAmfList(params);
    // A repeating timer used once: it resets itself when it fires. Started before the transport,
    // it also covers one that never answers; report() cancels it on success or on an end.
    m_connectDeadline = m_ports.timers->every(m_options.connectTimeoutMs, m_lifetime.guard([this] {
        m_connectDeadline.reset();
        onConnectTimeout();
    }));
    m_transport = m_ports.transport();
    m_transport->connect(address->host, address->port, address->tls, *this);
}

void RtmpNetConnection::onTransportConnected()
{
    if (m_ended)
        return;
    m_session->connect(m_connectParams);
    drain();
}

void RtmpNetConnection::onTransportBytes(std::span<const std::byte> bytes)
{
    if (!m_session || m_ended || !m_transport)
        return;
    m_session->receive(bytes);
    // receive() may itself have reported a rejection and set m_ended. reportEnd() then does
    // nothing, but the transport still has to be closed.
    if (m_session->shouldClose() || m_ended) {
        reportEnd(m_session->fatalError() ? m_session->fatalError()->detail : "the session ended");
        shutDownTransport();
    }
    drain();
}

void RtmpNetConnection::onTransportClosed(const std::string& description)
{
    if (!m_session || m_ended)
        return;
    // The session is told first and may report the end itself; reportEnd() adds one only if it did
    // not.
    m_session->transportClosed();
    reportEnd(description.empty() ? "the connection ended" : description);
    shutDownTransport();
    drain();
}

void RtmpNetConnection::onConnectTimeout()
{
    if (!m_session || m_open || m_ended)
        return;
    // Reported before the session closes, so that ConnectFailed is the end the listener gets,
    // whatever the session says while closing.
    report(status::ConnectFailed, "error", Record { { "description", "no answer from the server" } });
    m_session->close();
    shutDownTransport();
    drain();
}

void RtmpNetConnection::call(const std::string& name, std::optional<Responder> responder, const List& args)
{
    if (!m_open)
        return; // dropped: there is no connection to carry it
    rtmp::ClientSession::ResultHandler onResult;
    if (responder) {
        // The session runs a result handler once: the responder moves on into the delivery.
        onResult = [this, responder = std::move(*responder)](const rtmp::CallResult& result) mutable {
            // The value is converted now and owned by the delivery. m_closedLocally is read when
            // the delivery runs, so an answer already queued stays silent after close().
            deliverLater([this, responder = std::move(responder), ok = result.ok, value = fromAmf(result.value())] {
                if (m_closedLocally)
                    return;
                if (ok && responder.result)
                    responder.result(value);
                else if (!ok && responder.status)
                    responder.status(value);
            });
        };
    }
    m_session->call(name, toAmfList(args), std::move(onResult));
    writeOutput();
}

void RtmpNetConnection::close()
{
    if (!m_session || m_ended)
        return;
    // Silences queued results and server calls, but not the ConnectClosed status reported below.
    m_closedLocally = true;
    m_session->close();
    report(status::ConnectClosed, "status");
    shutDownTransport();
    scheduleDrain();
}

std::shared_ptr<NetStream> RtmpNetConnection::createStream()
{
    return std::make_shared<RtmpNetStream>(weak_from_this(), m_ports);
}

void RtmpNetConnection::openStream(const std::shared_ptr<RtmpNetStream>& stream, std::function<void(std::uint32_t)> ready)
{
    if (!m_open)
        return;
    // Held weakly while the server answers, so a pending request does not keep the stream alive.
    // If the server gives no id, ready is not called.
    std::weak_ptr<RtmpNetStream> weakStream = stream;
    m_session->createStream([this, weakStream, ready = std::move(ready)](std::optional<std::uint32_t> id) {
        if (!id)
            return;
        deliverLater([this, weakStream, ready, streamId = *id] {
            if (!m_open)
                return;
            if (weakStream.expired()) {
                m_session->deleteStream(streamId); // its owner let go before the id arrived
                return;
            }
            // Registered before ready runs, so that whatever ready sets off can already find the
            // stream by its id.
            m_streams[streamId] = weakStream;
            ready(streamId);
        });
    });
    writeOutput();
}

std::shared_ptr<RtmpNetStream> RtmpNetConnection::streamById(std::uint32_t streamId) const
{
    auto it = m_streams.find(streamId);
    // Null for an unknown id and for a stream already destroyed, whose entry stays until the next
    // connect(); callers drop the message in both cases.
    return it == m_streams.end() ? nullptr : it->second.lock();
}

// ── session events ──

void RtmpNetConnection::onConnectionStatus(const rtmp::StatusInfo& info)
{
    report(info.code, info.level.empty() ? "status" : info.level, fromAmf(info.info).asRecord());
}

RtmpNetConnection::Backlog RtmpNetConnection::backlog() const
{
    Backlog backlog;
    if (!m_session)
        return backlog;
    const std::uint64_t inTransport = m_transport ? m_transport->queued() : 0;
    backlog.localBytes = m_session->outputSize() + inTransport;
    // Bytes taken from the session but still queued in the transport are not sent yet: 1000 taken
    // with 300 queued gives 700. The min keeps the unsigned difference from wrapping when the
    // queue is the larger.
    backlog.sentBytes = m_session->bytesTaken() - std::min<std::uint64_t>(inTransport, m_session->bytesTaken());
    backlog.acknowledgedBytes = m_session->bytesAcknowledged();
    backlog.acknowledges = m_session->peerAcknowledges();
    return backlog;
}

void RtmpNetConnection::onCall(const rtmp::Command& command)
{
    // On stream 0 the same name is an ordinary call and goes to the client.
    if (command.streamId != 0 && command.name == rtmp::command::RequestKeyFrame) {
        deliverLater([this, streamId = command.streamId] {
            if (auto stream = streamById(streamId))
                stream->onKeyFrameRequest();
        });
        return;
    }
    deliverLater([this, name = command.name, args = fromAmfList(command.args)] {
        if (m_closedLocally)
            return;
        // A copy: the handler may replace the binding while it runs. Unknown names do nothing.
        if (std::shared_ptr<ConnectionClient> client = m_client)
            client->invoke(name, args);
    });
}

void RtmpNetConnection::onStreamStatus(std::uint32_t streamId, const rtmp::StatusInfo& info)
{
    // The stream is looked up at delivery, not on arrival: its registration is a delivery too, so
    // a status that came right behind the stream's id still finds it.
    deliverLater([this, streamId, code = info.code, level = info.level, record = fromAmf(info.info).asRecord()] {
        if (auto stream = streamById(streamId))
            stream->onStatus(code, level, record);
    });
}

void RtmpNetConnection::onAudio(const rtmp::Message& message)
{
    deliverLater([this, message] {
        if (auto stream = streamById(message.streamId))
            stream->onMedia(message);
    });
}

void RtmpNetConnection::onVideo(const rtmp::Message& message)
{
    onAudio(message); // the stream tells audio from video by the message type
}

void RtmpNetConnection::onData(const rtmp::Message& message, const rtmp::AmfDocument&)
{
    onAudio(message);
}

// ── plumbing ──

void RtmpNetConnection::report(std::string code, std::string level, Record info)
{
    if (m_ended)
        return; // one end per attempt; the session may say it again on its way out
    if (code == status::ConnectSuccess) {
        m_open = true;
        m_connectDeadline.reset();
    }
    if (endsConnection(code)) {
        m_open = false;
        m_ended = true;
        m_connectDeadline.reset();
    }
    // The server's own fields win; a record made here, holding just a description, gets both
    // added.
    if (!info.has("code"))
        info.set("code", code);
    if (!info.has("level"))
        info.set("level", level);
    deliverLater([this, code = std::move(code), level = std::move(level), info = std::move(info)] {
        dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, info));
    });
}

void RtmpNetConnection::reportEnd(std::string description)
{
    if (m_ended)
        return;
    // The same loss is a close after success and a failure before it.
    if (m_open)
        report(status::ConnectClosed, "status", Record { { "description", std::move(description) } });
    else
        report(status::ConnectFailed, "error", Record { { "description", std::move(description) } });
}

void RtmpNetConnection::writeOutput()
{
    if (!m_session || !m_transport || !m_transport->connected())
        return;
    // The mark is tested before taking, and the take is of all the output, so one batch may pass
    // it. Output held back waits in the session for a later call.
    if (!m_session->hasOutput() || m_transport->queued() >= m_options.transportHighWater)
        return;
    const rtmp::OutputBuffer out = m_session->takeOutput();
    for (std::size_t i = 0; i < out.segmentCount(); ++i)
        m_transport->write(out.segmentBytes(i));
}

void RtmpNetConnection::shutDownTransport()
{
    if (!m_transport)
        return;
    // What is still queued (a last command, the session's own goodbye) goes out first.
    if (m_transport->connected() && m_session && m_session->hasOutput()) {
        // Taken regardless of the high-water mark, as no later write would carry it.
        const rtmp::OutputBuffer out = m_session->takeOutput();
        for (std::size_t i = 0; i < out.segmentCount(); ++i)
            m_transport->write(out.segmentBytes(i));
    }
    // Closed but not destroyed, because this can run inside one of the transport's own callbacks.
    m_transport->close();
}

void RtmpNetConnection::scheduleDrain()
{
    if (m_drainTick)
        return;
    // Requests made before the tick collapse into one. The tick is cleared before draining, so a
    // delivery can schedule the next.
    m_drainTick = m_ports.timers->every(0, m_lifetime.guard([this] {
        m_drainTick.reset();
        drain();
    }));
}

void RtmpNetConnection::drain()
{
    writeOutput();
    if (m_draining)
        return; // the outer drain goes on with the rest
    const auto self = weak_from_this().lock(); // a delivery may drop the last other reference
    const Lifetime::Watch watch = m_lifetime.watch();
    m_draining = true;
    while (!m_deliveries.empty()) {
        // Moved out and popped before it runs, since a delivery may queue more or destroy the
        // connection, and the queue with it.
        auto delivery = std::move(m_deliveries.front());
        m_deliveries.pop_front();
        delivery();
        if (!watch.alive())
            return;
        // Sends what the handler just asked for without waiting for the remaining deliveries.
        writeOutput();
    }
    m_draining = false;
}

} // namespace quillo
