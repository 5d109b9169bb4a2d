/*
 * Runs an RTMP client session over a TCP socket. Socket signals feed bytes into m_session, whose
 * callbacks turn results into queued deliveries; drain() runs these in order and writes out what
 * the session has produced. Listeners are thus called from drain() and not from the middle of
 * session code, and since they may close, reconnect or drop this object, the methods here call
 * drain() last. m_open and m_ended track one connection attempt, and connect() resets them. The
 * socket and timer belong to m_context, which outlives the destructor until the event loop deletes
 * it.
 */
#include "qt/QtNetConnection.h"

#include "platform/StatusEvent.h"
#include "qt/AmfValues.h"
#include "qt/QtNetStream.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <random>

namespace quillo {

namespace {

namespace status = rtmp::status;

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

rtmp::ClientSettings sessionSettings()
{
    rtmp::ClientSettings settings;
    std::random_device random;
    // random_device yields 32 bits a call, so two draws fill the 64-bit seed.
    settings.handshake.randomSeed = (std::uint64_t(random()) << 32) | random();
    return settings;
}

} // namespace

QtNetConnection::QtNetConnection() : QtNetConnection(Options {}) { }

QtNetConnection::QtNetConnection(Options options)
    : m_options(options)
    , m_context(new QObject)
{
    m_connectTimer = new QTimer(m_context);
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, m_context, [this] { onConnectTimeout(); });
}

QtNetConnection::~QtNetConnection()
{
    // Goes first, so that a drain still waiting on m_context finds its weak pointer expired and
    // leaves this object alone.
    m_alive.reset();
    // The socket may be the sender of the signal that dropped the last reference: let the event
    // loop delete it once that signal has returned.
    QObject::disconnect(m_connectTimer, nullptr, m_context, nullptr);
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, m_context, nullptr);
        m_socket->abort();
    }
    m_context->deleteLater();
}

void QtNetConnection::connect(const std::string& url, const List& params)
{
    // Ends the running attempt first, which queues its ConnectClosed event before the state below
    // is reset.
    if (m_session && !m_ended)
        close();
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, m_context, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_uri = url;
    m_open = false;
    m_ended = false;
    m_closedLocally = false;
    m_streams.clear();
    m_session = std::make_unique<rtmp::ClientSession>(sessionSettings(), *this);

    const auto address = rtmp::parseRtmpUrl(url);
    if (!address || address->host.empty()) {
        report(status::ConnectFailed, "error", Record { { "description", "not an rtmp:// address" } });
        // The failure is reported from the event loop, after connect() has returned, as with
        // failures found later.
        scheduleDrain();
        return;
    }
    m_connectParams = rtmp::ConnectParams {};
    m_connectParams.app = appOf(url);
    m_connectParams.tcUrl = url;
    m_connectParams.arguments = toAmfList(params);
    // Started before the socket, so the limit covers the TCP connection as well as the server's
    // answer; report() stops it on success or on an end.
    m_connectTimer->start(m_options.connectTimeoutMs);
    startSocket(address->host, address->port);
}

void QtNetConnection::startSocket(const std::string& host, std::uint16_t port)
{
    m_socket = new QTcpSocket(m_context);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(m_socket, &QTcpSocket::connected, m_context, [this] { onSocketConnected(); });
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_context, [this] { onSocketReadable(); });
    // Each bytesWritten gives writeOutput() a chance to send what it held back at the high-water
    // mark.
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_context, [this] { writeOutput(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, m_context, [this] { onSocketEnded(); });
    // A failure can raise both errorOccurred and disconnected; the first one sets m_ended through
    // reportEnd(), and onSocketEnded() ignores the second.
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_context, [this] { onSocketEnded(); });
    m_socket->connectToHost(QString::fromStdString(host), port);
}

void QtNetConnection::onSocketConnected()
{
    if (m_ended)
        return;
    m_session->connect(m_connectParams);
    drain();
}

void QtNetConnection::onSocketReadable()
{
    if (!m_session || m_ended || !m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_session->receive(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size())));
    // The attempt can end because the session asks to close or because a status has already
    // reported the end; in the second case reportEnd() does nothing.
    if (m_session->shouldClose() || m_ended) {
        reportEnd(m_session->fatalError() ? m_session->fatalError()->detail : "the session ended");
        shutDownSocket();
    }
    drain();
}

void QtNetConnection::onSocketEnded()
{
    if (!m_session || m_ended)
        return;
    m_session->transportClosed();
    reportEnd(m_socket ? m_socket->errorString().toStdString() : "the connection ended");
    shutDownSocket();
    drain();
}

void QtNetConnection::onConnectTimeout()
{
    if (!m_session || m_open || m_ended)
        return;
    // Reported before the session is closed: this sets m_ended, so any status that close() raises
    // is dropped and the listener sees ConnectFailed.
    report(status::ConnectFailed, "error", Record { { "description", "no answer from the server" } });
    m_session->close();
    shutDownSocket();
    drain();
}

void QtNetConnection::call(const std::string& name, std::optional<Responder> responder, const List& args)
{
    if (!m_open)
        return; // dropped: there is no connection to carry it
    rtmp::ClientSession::ResultHandler onResult;
    if (responder) {
        // The value is converted here because the delivery runs later, when the session's
        // reference may no longer be valid.
        onResult = [this, responder = std::move(*responder)](const rtmp::CallResult& result) {
            deliverLater([this, responder, ok = result.ok, value = fromAmf(result.value())] {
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
    // Writes without draining, so no listener runs inside the caller's call().
    writeOutput();
}

void QtNetConnection::close()
{
    if (!m_session || m_ended)
        return;
    // Results and server calls still queued check this flag and are dropped, while the
    // ConnectClosed event below does not check it and still arrives.
    m_closedLocally = true;
    m_session->close();
    report(status::ConnectClosed, "status");
    shutDownSocket();
    scheduleDrain();
}

std::shared_ptr<NetStream> QtNetConnection::createStream()
{
    return std::make_shared<QtNetStream>(weak_from_this());
}

void QtNetConnection::openStream(const std::shared_ptr<QtNetStream>& stream, std::function<void(std::uint32_t)> ready)
{
    if (!m_open)
        return;
    // Held weakly, so that a pending request does not keep an abandoned stream alive.
    std::weak_ptr<QtNetStream> weakStream = stream;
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
            // Registered before ready() runs, since ready() leads to publish or play and the
            // replies find their stream through this map.
            m_streams[streamId] = weakStream;
            ready(streamId);
        });
    });
    writeOutput();
}

std::shared_ptr<QtNetStream> QtNetConnection::streamById(std::uint32_t streamId) const
{
    auto it = m_streams.find(streamId);
    return it == m_streams.end() ? nullptr : it->second.lock();
}

// ── session events ──

void QtNetConnection::onConnectionStatus(const rtmp::StatusInfo& info)
{
    report(info.code, info.level.empty() ? "status" : info.level, fromAmf(info.info).asRecord());
}

void QtNetConnection::onCall(const rtmp::Command& command)
{
    deliverLater([this, name = command.name, args = fromAmfList(command.args)] {
        if (m_closedLocally)
            return;
        // A copy: the handler may replace the binding while it runs. Unknown names do nothing.
        if (std::shared_ptr<ConnectionClient> client = m_client)
            client->invoke(name, args);
    });
}

void QtNetConnection::onStreamStatus(std::uint32_t streamId, const rtmp::StatusInfo& info)
{
    // The stream is looked up when the delivery runs, not now, so one that has gone in between is
    // skipped.
    deliverLater([this, streamId, code = info.code, level = info.level, record = fromAmf(info.info).asRecord()] {
        if (auto stream = streamById(streamId))
            stream->onStatus(code, level, record);
    });
}

void QtNetConnection::onAudio(const rtmp::Message& message)
{
    deliverLater([this, message] {
        if (auto stream = streamById(message.streamId))
            stream->onMedia(message);
    });
}

void QtNetConnection::onVideo(const rtmp::Message& message)
{
    onAudio(message); // the stream tells audio from video by the message type
}

void QtNetConnection::onData(const rtmp::Message& message, const rtmp::AmfDocument&)
{
    onAudio(message);
}

// ── plumbing ──

void QtNetConnection::report(std::string code, std::string level, Record info)
{
    if (m_ended)
        return; // one end per attempt; the session may say it again on its way out
    if (code == status::ConnectSuccess) {
        m_open = true;
        m_connectTimer->stop();
    }
    if (endsConnection(code)) {
        m_open = false;
        m_ended = true;
        m_connectTimer->stop();
    }
    // Listeners find code and level in the info record even if the server left them out; values it
    // sent are kept.
    if (!info.has("code"))
        info.set("code", code);
    if (!info.has("level"))
        info.set("level", level);
    deliverLater([this, code = std::move(code), level = std::move(level), info = std::move(info)] {
        dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, info));
    });
}

void QtNetConnection::reportEnd(std::string description)
{
    if (m_ended)
        return;
    // The same loss is a ConnectClosed after a successful connect and a ConnectFailed before it.
    if (m_open)
        report(status::ConnectClosed, "status", Record { { "description", std::move(description) } });
    else
        report(status::ConnectFailed, "error", Record { { "description", std::move(description) } });
}

void QtNetConnection::writeOutput()
{
    if (!m_session || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Past socketHighWater the output stays in the session rather than piling up in the socket's
    // buffer; bytesWritten brings control back here.
    if (!m_session->hasOutput() || m_socket->bytesToWrite() >= m_options.socketHighWater)
        return;
    const rtmp::OutputBuffer out = m_session->takeOutput();
    for (std::size_t i = 0; i < out.segmentCount(); ++i) {
        const rtmp::ByteSpan bytes = out.segmentBytes(i);
        m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
}

void QtNetConnection::shutDownSocket()
{
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        // What is still queued (a last command, the session's own goodbye) goes out first.
        if (m_session && m_session->hasOutput()) {
            const rtmp::OutputBuffer out = m_session->takeOutput();
            for (std::size_t i = 0; i < out.segmentCount(); ++i) {
                const rtmp::ByteSpan bytes = out.segmentBytes(i);
                m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
            }
        }
        // Lets the socket send its buffered bytes before it closes, whereas abort() drops them.
        m_socket->disconnectFromHost();
    } else {
        m_socket->abort();
    }
}

void QtNetConnection::scheduleDrain()
{
    if (m_drainScheduled)
        return;
    // Requests made before the timer fires share one drain.
    m_drainScheduled = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, m_context, [this, alive] {
        if (alive.expired())
            return;
        m_drainScheduled = false;
        drain();
    });
}

void QtNetConnection::drain()
{
    writeOutput();
    if (m_draining)
        return; // the outer drain goes on with the rest
    const auto self = weak_from_this().lock(); // a delivery may drop the last other reference
    const std::weak_ptr<bool> alive = m_alive;
    m_draining = true;
    while (!m_deliveries.empty()) {
        // Taken off the queue before it runs, since it may add deliveries or call drain() again
        // through onStreamReady().
        auto delivery = std::move(m_deliveries.front());
        m_deliveries.pop_front();
        delivery();
        // self stays locked until this function returns, so this catches an object that no shared
        // pointer owns and that a delivery deleted.
        if (alive.expired())
            return;
        writeOutput();
    }
    m_draining = false;
}

} // namespace quillo
