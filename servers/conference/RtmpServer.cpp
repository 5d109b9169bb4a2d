/*
 * Accepts TCP clients, owns their connections and drives them from one io_context. listen() starts
 * two chains that re-arm themselves: accept(), one socket at a time, and sweep(), which handles
 * time-outs and pings every second. Connections with output register through scheduleFlush(), and
 * a single posted handler flushes them all. Posted and timed handlers test a weak reference to
 * m_alive before they touch the server.
 */
#include "conference/RtmpServer.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <cerrno>

namespace quillo::conference {

namespace net = boost::asio;

RtmpServer::RtmpServer(net::io_context& io, rtmp::ServerSessionListener& listener, RtmpServerOptions options)
    : m_io(io)
    , m_listener(listener)
    , m_options(std::move(options))
    , m_acceptor(io)
    , m_sweepTimer(io)
    , m_acceptRetry(io)
    , m_readBuffer(64 * 1024)
    , m_lastPing(std::chrono::steady_clock::now())
    , m_started(m_lastPing)
{
}

// Aborting connections still reports their end to the listener, so the listener must outlive the
// server.
RtmpServer::~RtmpServer()
{
    *m_alive = false;
    stopAccepting();
    m_sweepTimer.cancel();
    abortAll();
}

std::error_code RtmpServer::listen(const net::ip::tcp::endpoint& endpoint)
{
    boost::system::error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    // The first step that fails skips the rest, and neither accepting nor sweeping starts.
    if (ec)
        return { ec.value(), std::system_category() };
    accept();
    sweep();
    return {};
}

std::uint16_t RtmpServer::port() const
{
    // After a bind to port 0 this gives the port the system picked; it is 0 when there is no local
    // endpoint.
    boost::system::error_code ec;
    const auto endpoint = m_acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void RtmpServer::stopAccepting()
{
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptRetry.cancel();
}

void RtmpServer::abortAll()
{
    // Each abort() erases its entry from m_connections through connectionClosed(), so the loop
    // that aborts walks a copy.
    std::vector<std::shared_ptr<RtmpConnection>> open;
    for (auto& [key, connection] : m_connections)
        open.push_back(connection);
    for (auto& connection : open)
        connection->abort();
}

void RtmpServer::accept()
{
    m_acceptor.async_accept([this, alive = std::weak_ptr<bool>(m_alive)](const boost::system::error_code& ec,
                                                                          net::ip::tcp::socket socket) {
        // The weak reference is tested first because m_acceptor is itself a member of the server.
        if (alive.expired() || !m_acceptor.is_open())
            return;
        if (ec) {
            if (ec == net::error::operation_aborted)
                return;
            // Out of descriptors or memory: the client waits in the backlog while we back off,
            // instead of the accept spinning on the same error.
            const int code = ec.value();
            if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
                spdlog::warn("accept: {}; retrying in 100 ms", ec.message());
                m_acceptRetry.expires_after(std::chrono::milliseconds(100));
                m_acceptRetry.async_wait([this, alive](const boost::system::error_code& wec) {
                    if (!wec && !alive.expired())
                        accept();
                });
                return;
            }
            accept();
            return;
        }
        // At the limit a client is accepted and closed at once instead of waiting in the backlog:
        // with maxConnections 2, the third is counted in m_refused and dropped.
        if (m_connections.size() >= m_options.maxConnections) {
            ++m_refused;
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<RtmpConnection>(*this, std::move(socket), m_options.session, m_listener);
            // Entered before the callback and start(), so that a connection ending in either one
            // finds its entry to erase.
            m_connections.emplace(connection.get(), connection);
            if (m_onAccept)
                m_onAccept(*connection);
            connection->start();
        }
        accept();
    });
}

void RtmpServer::scheduleFlush(RtmpConnection& connection)
{
    // The flag keeps a connection in the list at most once, however often it queues output in a
    // turn; flush() clears it.
    if (connection.m_flushScheduled || connection.m_closed)
        return;
    connection.m_flushScheduled = true;
    m_toFlush.push_back(connection.shared_from_this());
    if (!m_flushPosted) {
        m_flushPosted = true;
        net::post(m_io, [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired())
                flushScheduled();
        });
    }
}

void RtmpServer::flushScheduled()
{
    // Cleared before the flushes so that output queued during one posts a new handler. Cleared
    // afterwards, that output would wait until some later call posted one.
    m_flushPosted = false;
    std::vector<std::shared_ptr<RtmpConnection>> batch;
    // The swap lets a flush add to m_toFlush without disturbing the loop over this batch.
    batch.swap(m_toFlush);
    for (auto& connection : batch)
        connection->flush();
    // Keep the vector's capacity for the next turn.
    batch.clear();
    if (m_toFlush.empty())
        m_toFlush.swap(batch);
}

void RtmpServer::connectionClosed(RtmpConnection& connection) { m_connections.erase(&connection); }

void RtmpServer::sweep()
{
    const auto now = std::chrono::steady_clock::now();
    // checkTimeouts() can erase entries from m_connections, so the loop below works on a copy that
    // also keeps each connection alive.
    std::vector<std::shared_ptr<RtmpConnection>> all;
    all.reserve(m_connections.size());
    for (auto& [key, connection] : m_connections)
        all.push_back(connection);
    // Pings go out only on a sweep, so an interval of 2500 ms takes effect at about 3 s.
    const bool ping = m_options.pingInterval.count() > 0 && now - m_lastPing >= m_options.pingInterval;
    if (ping)
        m_lastPing = now;
    // The cast wraps after 2^32 ms, about 49.7 days of running.
    const auto millis = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started).count());
    for (auto& connection : all) {
        connection->checkTimeouts(now, m_options.connection);
        // open() is asked again because checkTimeouts() may just have ended this connection.
        if (ping && connection->open() && connection->session().connected())
            connection->session().ping(millis);
    }
    m_sweepTimer.expires_after(std::chrono::seconds(1));
    m_sweepTimer.async_wait([this, alive = std::weak_ptr<bool>(m_alive)](const boost::system::error_code& ec) {
        if (!ec && !alive.expired())
            sweep();
    });
}

} // namespace quillo::conference
