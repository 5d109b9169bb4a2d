/*
 * Moves bytes between a non-blocking socket and an RTMP session. onReadable() feeds the session
 * from the server's shared read buffer; output makes the server schedule a flush(), which starts
 * one gather write, and onWritten() flushes again for whatever queued meanwhile. Every end goes
 * through finish(), which takes effect once; handlers still pending then see m_closed and return.
 */
#include "conference/RtmpConnection.h"

#include "conference/RtmpServer.h"

#include <boost/asio/write.hpp>

namespace quillo::conference {

namespace net = boost::asio;

RtmpConnection::RtmpConnection(RtmpServer& server, net::ip::tcp::socket socket, const rtmp::ServerSettings& settings,
                               rtmp::ServerSessionListener& listener)
    : m_server(server)
    , m_socket(std::move(socket))
    , m_session(settings, listener)
    , m_started(std::chrono::steady_clock::now())
    , m_lastRead(m_started)
{
}

void RtmpConnection::start()
{
    boost::system::error_code ignored;
    m_socket.set_option(net::ip::tcp::no_delay(m_server.connectionSettings().noDelay), ignored);
    // The read loop in onReadable() relies on would_block to stop; a blocking socket would hold up
    // the whole event loop there.
    m_socket.non_blocking(true, ignored);
    // The session lives inside this object, so the notifier cannot outlive it.
    m_session.setOutputNotifier([this] { m_server.scheduleFlush(*this); });
    waitRead();
}

void RtmpConnection::waitRead()
{
    if (m_closed || m_reading)
        return;
    m_reading = true;
    m_socket.async_wait(net::ip::tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
        self->m_reading = false;
        self->onReadable(ec);
    });
}

void RtmpConnection::onReadable(const boost::system::error_code& ec)
{
    if (m_closed)
        return;
    if (ec)
        return finish();
    std::vector<std::byte>& buffer = m_server.readBuffer();
    std::size_t total = 0;
    for (;;) {
        boost::system::error_code rec;
        const std::size_t n = m_socket.read_some(net::buffer(buffer.data(), buffer.size()), rec);
        if (rec == net::error::would_block || rec == net::error::try_again)
            break;
        if (rec) {
            // End of stream or an error: what the peer sent before still counts.
            return finish();
        }
        m_lastRead = std::chrono::steady_clock::now();
        total += n;
        m_session.receive(rtmp::ByteSpan(buffer.data(), n));
        // A short read suggests the socket is drained. With a 64 KiB buffer and a 256 KiB limit,
        // four full reads end the turn, and the next waitRead() picks up what is left.
        if (m_closed || m_session.shouldClose() || total >= m_server.connectionSettings().maxReadPerEvent || n < buffer.size())
            break;
    }
    if (m_closed)
        return;
    // Replies queued inside receive() leave with everything else of this turn.
    m_server.scheduleFlush(*this);
    if (!m_session.shouldClose())
        waitRead();
}

void RtmpConnection::flush()
{
    m_flushScheduled = false;
    if (m_closed)
        return;
    // This comes before the m_writing test because a client that stops reading leaves its write
    // outstanding, and the limit would otherwise not be checked.
    if (pendingBytes() > m_server.connectionSettings().maxQueuedBytes)
        return finish();
    if (m_writing)
        return;
    // A session that wants to close ends only here, once its output is empty and no write is
    // running; that is how close() gets queued bytes out first.
    if (!m_session.hasOutput()) {
        if (m_session.shouldClose())
            finish();
        return;
    }
    // m_inflight owns the bytes that m_buffers points at, so neither may change until onWritten().
    m_inflight = m_session.takeOutput();
    m_buffers.clear();
    m_buffers.reserve(m_inflight.segmentCount());
    for (std::size_t i = 0; i < m_inflight.segmentCount(); ++i) {
        const rtmp::ByteSpan s = m_inflight.segmentBytes(i);
        m_buffers.emplace_back(s.data(), s.size());
    }
    m_writing = true;
    net::async_write(m_socket, m_buffers, [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
        self->onWritten(ec);
    });
}

void RtmpConnection::onWritten(const boost::system::error_code& ec)
{
    m_writing = false;
    m_inflight.clear();
    if (m_closed)
        return;
    if (ec)
        return finish();
    flush();
}

void RtmpConnection::close()
{
    if (m_closed)
        return;
    m_session.close();
    m_server.scheduleFlush(*this);
}

void RtmpConnection::abort() { finish(); }

void RtmpConnection::checkTimeouts(std::chrono::steady_clock::time_point now, const ConnectionSettings& settings)
{
    if (m_closed)
        return;
    // A time-out of zero switches that check off.
    const bool handshakeOver = settings.handshakeTimeout.count() > 0 && !m_session.connected() &&
                               now - m_started >= settings.handshakeTimeout;
    const bool idle = settings.idleTimeout.count() > 0 && now - m_lastRead >= settings.idleTimeout;
    if (handshakeOver || idle)
        finish();
}

void RtmpConnection::finish()
{
    if (m_closed)
        return;
    // Set before the callbacks below, so that an abort() or close() made from one of them returns
    // at once.
    m_closed = true;
    // connectionClosed() erases the server's reference, which may be the last one; this keeps the
    // object alive until finish() returns.
    auto keepAlive = shared_from_this();
    boost::system::error_code ignored;
    m_socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_session.setOutputNotifier({});
    m_session.transportClosed();
    m_server.connectionClosed(*this);
}

} // namespace quillo::conference
