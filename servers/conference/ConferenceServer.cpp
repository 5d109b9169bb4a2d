/*
 * Joins the RTMP transport to the conference application: accepts connections, spreads them over
 * optional I/O threads and keeps one peer per connection until it ends. A new connection is
 * counted against its address, attached to the application and given its peer as session listener;
 * released() undoes this in a later turn of the application's loop. The peers, the address table
 * and the closed-byte total have no lock and belong to that loop, while close and cut reports may
 * come from a connection's loop and so use atomics and mutexes. Destruction joins the threads
 * before servers and peers go.
 */
#include "conference/ConferenceServer.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace quillo::conference {

namespace net = boost::asio;

namespace {

// A session's listener from its making to accepted(), which hands it to its SessionPeer before
// the first byte is read.
class Unattached final : public rtmp::ServerSessionListener {
public:
    void onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest&) override { session.rejectConnect("not ready"); }
};

rtmp::ServerSessionListener& unattached()
{
    static Unattached listener;
    return listener;
}

} // namespace

// m_sessionSettings must copy options.session before m_server moves it away, since listenPlain()
// builds its server from that copy. With ioThreads at 4 there are four loops, executors and
// queues; with 0 there is no loop of its own, and a single queue on `io` serves every connection.
ConferenceServer::ConferenceServer(net::io_context& io, ConferenceApp& app, ConferenceServerOptions options)
    : m_io(io)
    , m_app(app)
    , m_pingInterval(options.pingInterval)
    , m_playerQueue(options.playerQueue)
    , m_playerSocketUnsent(options.playerSocketUnsent)
    , m_started(std::chrono::steady_clock::now())
    , m_pingTimer(io)
    , m_maxConnections(options.maxConnections)
    , m_sessionSettings(options.session)
    , m_transportSettings(options.transport)
    , m_server(io, unattached(), std::move(options.session), options.transport)
    , m_allowance(options.maxConnectionsPerAddress, options.maxConnections)
{
    for (std::size_t i = 0; i < options.ioThreads; ++i) {
        auto& loop = *m_loops.emplace_back(std::make_unique<net::io_context>(1));
        // The guard keeps run() from returning while the loop has no connection to serve.
        m_work.push_back(net::make_work_guard(loop));
        m_executors.push_back(loop.get_executor());
    }
    if (m_executors.empty())
        m_queues.push_back(std::make_unique<LoopQueue>(io.get_executor(), true));
    for (const auto& executor : m_executors)
        m_queues.push_back(std::make_unique<LoopQueue>(executor, false));
    for (auto& loop : m_loops)
        m_threads.emplace_back([&loop = *loop] { loop.run(); });
    configure(m_server);
    m_app.setLater([this, alive = m_lifetime.watch()](std::chrono::steady_clock::duration delay, std::function<void()> work) {
        // Work may still wait in m_io, which the caller owns, after this server is gone; the check
        // then drops it.
        auto guarded = [alive, work = std::move(work)] {
            if (alive.alive())
                work();
        };
        if (delay <= std::chrono::steady_clock::duration::zero()) {
            net::post(m_io, std::move(guarded));
            return;
        }
        auto timer = std::make_shared<net::steady_timer>(m_io, delay);
        // The handler holds the timer: without that reference it would be destroyed when this call
        // returns, cancelling its own wait.
        timer->async_wait([timer, guarded = std::move(guarded)](const boost::system::error_code& ec) {
            if (!ec)
                guarded();
        });
    });
}

ConferenceServer::~ConferenceServer()
{
    // Ended first, so that timers and queued work that check it do nothing from here on.
    m_lifetime.end();
    m_app.setLater(nullptr);
    m_pingTimer.cancel();
    stopLoops();
    // With the loops stopped the aborts wait in their queues, and go with them.
    m_server.stop();
    if (m_plain)
        m_plain->stop();
    m_peers.clear();
}

// Queued handlers are abandoned, not drained. The loops stay in m_loops after the join because the
// connections' sockets still refer to them.
void ConferenceServer::stopLoops()
{
    m_work.clear();
    for (auto& loop : m_loops)
        loop->stop();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void ConferenceServer::configure(rtmp::asio::Server& server)
{
    server.setConnectionExecutors(m_executors);
    server.setMaxConnections(m_maxConnections);
    server.setAcceptHandler([this](rtmp::asio::ServerConnection& connection) { accepted(connection); });
    server.setClosedHandler([this](rtmp::asio::ServerConnection& connection, rtmp::asio::CloseReason reason,
                                const std::error_code& ec) { closedOnLoop(connection, reason, ec); });
}

std::error_code ConferenceServer::listen(const net::ip::tcp::endpoint& endpoint, std::shared_ptr<net::ssl::context> tls)
{
    m_server.setTls(std::move(tls));
    if (auto ec = m_server.listen(endpoint))
        return ec;
    // Reached only once listening succeeded; the round covers the peers of the plain listener too.
    ping();
    return {};
}

std::error_code ConferenceServer::listenPlain(const net::ip::tcp::endpoint& endpoint)
{
    m_plain = std::make_unique<rtmp::asio::Server>(m_io, unattached(), m_sessionSettings, m_transportSettings);
    configure(*m_plain);
    return m_plain->listen(endpoint);
}

// Reports failed TLS handshakes and ignores other closes. A handshake timeout counts only on a TLS
// connection whose session received no byte; after even one byte the TLS layer had worked.
void ConferenceServer::closedOnLoop(
    rtmp::asio::ServerConnection& connection, rtmp::asio::CloseReason reason, const std::error_code& ec)
{
    // On the connection's loop, any of them: the count is atomic, the log budget locked.
    if (reason != rtmp::asio::CloseReason::TlsFailed
        && !(
            reason == rtmp::asio::CloseReason::HandshakeTimeout && connection.tls() && connection.session().bytesReceived() == 0))
        return;
    m_tlsFailures.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t skipped = 0;
    {
        // The lock covers the log budget alone, so formatting and writing the line don't hold up
        // other loops.
        std::lock_guard lock(m_tlsLogMutex);
        if (!m_tlsLog.allow(std::chrono::steady_clock::now(), skipped))
            return;
    }
    const auto& remote = connection.remoteEndpoint();
    spdlog::info("tls refused from={}:{} reason=\"{}\"{}", remote.address().to_string(), remote.port(),
        reason == rtmp::asio::CloseReason::TlsFailed ? ec.message() : "handshake timed out",
        skipped ? fmt::format(" (and {} more not logged)", skipped) : std::string());
}

void ConferenceServer::ping()
{
    if (m_pingInterval.count() <= 0)
        return;
    // Milliseconds since the server was made, in 32 bits: the value wraps to 0 after about 49.7
    // days.
    const auto millis = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count());
    for (auto& [id, peer] : m_peers)
        peer->ping(millis);
    m_pingTimer.expires_after(m_pingInterval);
    m_pingTimer.async_wait([this, alive = m_lifetime.watch()](const boost::system::error_code& ec) {
        if (!ec && alive.alive())
            ping();
    });
}

void ConferenceServer::shutdown()
{
    m_pingTimer.cancel();
    m_server.stopAccepting();
    if (m_plain)
        m_plain->stopAccepting();
    // close() cannot invalidate this loop, because released() erases peers in a later turn.
    for (auto& [id, peer] : m_peers)
        peer->close();
}

std::uint64_t ConferenceServer::bytesReceived() const
{
    std::uint64_t total = m_closedBytes;
    for (const auto& [id, peer] : m_peers)
        total += peer->connection().bytesReceivedAnyThread();
    return total;
}

void ConferenceServer::accepted(rtmp::asio::ServerConnection& connection)
{
    boost::system::error_code ec;
    const auto remote = connection.socket().remote_endpoint(ec);
    // When the client is already gone its address can't be read; such connections share the empty
    // key's allowance.
    const AddressKey address = ec ? AddressKey {} : addressKey(remote.address());
    if (!m_allowance.take(address)) {
        // Not started yet: it ends before its first byte is read, and the application never sees it.
        if (auto report = m_allowance.report(std::chrono::steady_clock::now()))
            spdlog::warn("refused {} connections of addresses that hold their allowance of {} (last: {})", report->refused,
                m_allowance.perAddressCap(), report->lastAddress);
        connection.abort();
        return;
    }
    auto peer = std::make_shared<SessionPeer>(*this, connection.shared_from_this(), queueOf(connection));
    peer->setId(m_app.attach(*peer));
    // Replaces the shared placeholder listener, which would refuse a connect.
    connection.session().setListener(*peer);
    m_addressOf.emplace(peer->id(), address);
    m_peers.emplace(peer->id(), std::move(peer));
}

// Compares execution contexts by address to find the queue running on the socket's own loop;
// without a match the first queue is used.
LoopQueue& ConferenceServer::queueOf(const rtmp::asio::ServerConnection& connection)
{
    auto& socket = const_cast<rtmp::asio::ServerConnection&>(connection).socket();
    const net::execution_context* context = &net::query(socket.get_executor(), net::execution::context);
    for (auto& queue : m_queues)
        if (&net::query(queue->loop(), net::execution::context) == context)
            return *queue;
    return *m_queues.front();
}

void ConferenceServer::playerCut(ConnectionId connection, const char* reason)
{
    m_playerCounters.playersCut.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t skipped = 0;
    std::lock_guard lock(m_cutLogMutex);
    if (m_cutLog.allow(std::chrono::steady_clock::now(), skipped))
        spdlog::warn("player cut connection={} reason=\"{}\" (lines left out: {})", connection, reason, skipped);
}

void ConferenceServer::released(ConnectionId connection)
{
    // Always a later turn, even on the application's own loop: never inside the send or close
    // that ended the connection.
    net::post(m_io, onApp(connection, [this](ConferenceApp& app, ConnectionId id) {
        auto it = m_peers.find(id);
        // A second release of the same connection stops here, so its allowance is not given back
        // twice.
        if (it == m_peers.end())
            return;
        // Before the erase below, as the peer must outlive detach().
        app.detach(id);
        if (auto address = m_addressOf.find(id); address != m_addressOf.end()) {
            m_allowance.give(address->second);
            m_addressOf.erase(address);
        }
        // Added in the same turn as the erase, so bytesReceived() neither misses these bytes nor
        // counts them twice.
        m_closedBytes += it->second->connection().bytesReceivedAnyThread();
        m_peers.erase(it);
    }));
}

} // namespace quillo::conference
