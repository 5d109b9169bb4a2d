/*
 * Runs sessions over TCP sockets with Boost.Asio. A Connection owns one socket and one session: it
 * hands incoming bytes to receive() and writes what takeOutput() returns, through TLS if useTls()
 * came before start(). The session's notifier leads to scheduleFlush(), which gathers a turn's
 * output into one flush(), and the ways a connection can end meet in finish(), which acts once.
 * Pending operations hold a shared pointer to their connection, so it outlives them. Server
 * accepts sockets, keeps their connections in a table and may spread them over several loops;
 * connectClient() builds the outgoing kind.
 */
#include "rtmp/asio/AsioTransport.h"

#include "rtmp/asio/TlsContext.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <unistd.h>
#include <random>
#include <type_traits>

namespace quillo::rtmp::asio {

namespace {

// One read buffer per thread, shared by every connection that the thread runs.
std::vector<std::byte>& threadReadBuffer()
{
    // The bytes last until the thread's next read, which may be for another connection, so a
    // session has to be done with them when receive() returns.
    thread_local std::vector<std::byte> buffer(64 * 1024);
    return buffer;
}

std::error_code toStd(const boost::system::error_code& ec)
{
    return ec ? std::error_code(ec.value(), std::system_category()) : std::error_code();
}

// TLS failures keep OpenSSL's category, so their message names the reason.
std::error_code tlsToStd(const boost::system::error_code& ec)
{
    return ec ? static_cast<std::error_code>(ec) : std::error_code();
}

// One TLS record's worth of plaintext at most comes out of one read.
constexpr std::size_t kTlsReadBytes = 16 * 1024 + 256;

bool isIpAddress(const std::string& host)
{
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

} // namespace

std::string_view toString(CloseReason reason)
{
    switch (reason) {
    case CloseReason::PeerClosed:
        return "peer-closed";
    case CloseReason::IoError:
        return "io-error";
    case CloseReason::SessionClosed:
        return "session-closed";
    case CloseReason::HandshakeTimeout:
        return "handshake-timeout";
    case CloseReason::IdleTimeout:
        return "idle-timeout";
    case CloseReason::QueueOverflow:
        return "queue-overflow";
    case CloseReason::Aborted:
        return "aborted";
    case CloseReason::ConnectFailed:
        return "connect-failed";
    case CloseReason::TlsFailed:
        return "tls-failed";
    }
    return "unknown";
}

// --- Connection ----------------------------------------------------------------------------------

template <class SessionT>
std::shared_ptr<Connection<SessionT>> Connection<SessionT>::create(
    tcp::socket socket, const Settings& settings, Listener& listener, TransportSettings transport)
{
    // A copy, so that this connection's seed stays out of the caller's settings. random_device
    // yields 32 bits at a time; two draws make the 64-bit value.
    Settings seeded = settings;
    std::random_device rd;
    seeded.handshake.randomSeed = (std::uint64_t(rd()) << 32) | rd();
    return std::shared_ptr<Connection>(new Connection(std::move(socket), seeded, listener, transport));
}

template <class SessionT>
Connection<SessionT>::Connection(tcp::socket socket, const Settings& settings, Listener& listener, TransportSettings transport)
    : m_socket(std::move(socket))
    , m_transport(transport)
    , m_session(settings, listener)
    , m_timer(m_socket.get_executor())
{
    boost::system::error_code ec;
    m_remote = m_socket.remote_endpoint(ec);
    m_started = m_lastRead = std::chrono::steady_clock::now();
}

template <class SessionT> Connection<SessionT>::~Connection() = default;

template <class SessionT> void Connection<SessionT>::useTls(std::shared_ptr<net::ssl::context> context, std::string expectedHost)
{
    if (m_started_ || m_finished || !context)
        return;
    m_tlsContext = std::move(context);
    // The TLS stream refers to m_socket instead of owning it, so the socket still serves for
    // options, the executor and closing, and must outlive m_tls.
    m_tls = std::make_unique<net::ssl::stream<tcp::socket&>>(m_socket, *m_tlsContext);
    if (!expectedHost.empty()) {
        // Names are sent for the server to pick its certificate; addresses are not (RFC 6066).
        if (!isIpAddress(expectedHost))
            SSL_ctrl(m_tls->native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                static_cast<void*>(const_cast<char*>(expectedHost.c_str()))); // SSL_set_tlsext_host_name, without its C cast
        m_tls->set_verify_callback(net::ssl::host_name_verification(expectedHost));
    }
}

template <class SessionT> void Connection<SessionT>::start()
{
    if (m_started_ || m_finished)
        return;
    m_started_ = true;
    // Idle time counts from here, so resolving and connecting do not use it up. m_started is left
    // alone, because the handshake timeout does include them.
    m_lastRead = std::chrono::steady_clock::now();
    boost::system::error_code ec;
    m_remote = m_socket.remote_endpoint(ec);
    if (m_transport.noDelay)
        m_socket.set_option(tcp::no_delay(true), ec);
    // onReadable() reads until the socket would block; on a blocking socket its last read would
    // stall the whole loop.
    m_socket.non_blocking(true, ec);
    // Weak, because the connection owns the session and the session keeps this callback: a shared
    // pointer would make a cycle.
    std::weak_ptr<Connection> weak = this->shared_from_this();
    m_session.setOutputNotifier([weak] {
        if (auto self = weak.lock())
            self->scheduleFlush();
    });
    // Armed before the TLS handshake, so that a peer that stalls in it also runs into the timeout.
    armTimer();
    if (!m_tls) {
        begin();
        return;
    }
    constexpr auto role = std::is_same_v<SessionT, ServerSession> ? net::ssl::stream_base::server : net::ssl::stream_base::client;
    m_tls->async_handshake(role, [self = this->shared_from_this()](const boost::system::error_code& hec) {
        // finish() closes the socket, but handlers already pending still run; this test, repeated
        // in the others, keeps them from acting on an ended connection.
        if (self->m_finished)
            return;
        if (hec) {
            self->finish(CloseReason::TlsFailed, tlsToStd(hec));
            return;
        }
        self->m_tlsReady = true;
        self->m_tlsRead.resize(kTlsReadBytes);
        self->m_lastRead = std::chrono::steady_clock::now();
        self->begin();
    });
}

// The direct flush() sends what the session queued before start() installed the notifier.
template <class SessionT> void Connection<SessionT>::begin()
{
    waitRead();
    flush();
}

template <class SessionT> void Connection<SessionT>::connect(const std::string& host, std::uint16_t port)
{
    m_started = std::chrono::steady_clock::now();
    armTimer();
    auto resolver = std::make_shared<tcp::resolver>(m_socket.get_executor());
    auto self = this->shared_from_this();
    resolver->async_resolve(
        host, std::to_string(port), [self, resolver](const boost::system::error_code& ec, tcp::resolver::results_type results) {
            // Without this test, a lookup that completes after finish() would go on to
            // async_connect(), which opens the socket again.
            if (self->m_finished)
                return;
            if (ec) {
                self->finish(CloseReason::ConnectFailed, toStd(ec));
                return;
            }
            net::async_connect(self->m_socket, results, [self](const boost::system::error_code& cec, const tcp::endpoint&) {
                if (self->m_finished)
                    return;
                if (cec) {
                    self->finish(CloseReason::ConnectFailed, toStd(cec));
                    return;
                }
                self->start();
            });
        });
}

template <class SessionT> void Connection<SessionT>::waitRead()
{
    if (m_finished || m_reading)
        return;
    m_reading = true;
    if (m_tls) {
        // TLS has to read instead of waiting for readiness, since decrypted bytes may already sit
        // in the stream while the socket is silent. The read spans loop turns, so it needs the
        // connection's own buffer; the plain path below just waits and borrows the thread's buffer
        // later.
        m_tls->async_read_some(net::buffer(m_tlsRead.data(), m_tlsRead.size()),
            [self = this->shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                self->m_reading = false;
                self->onTlsRead(ec, n);
            });
        return;
    }
    m_socket.async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](const boost::system::error_code& ec) {
        self->m_reading = false;
        self->onReadable(ec);
    });
}

template <class SessionT> void Connection<SessionT>::onReadable(const boost::system::error_code& ec)
{
    if (m_finished)
        return;
    if (ec) {
        finish(ec == net::error::operation_aborted ? CloseReason::Aborted : CloseReason::IoError, toStd(ec));
        return;
    }
    std::vector<std::byte>& buffer = threadReadBuffer();
    std::size_t total = 0;
    for (;;) {
        boost::system::error_code rec;
        const std::size_t n = m_socket.read_some(net::buffer(buffer.data(), buffer.size()), rec);
        if (rec == net::error::would_block || rec == net::error::try_again)
            break;
        if (rec == net::error::eof) {
            // flush() may end the connection itself, for instance as SessionClosed when a closing
            // session has nothing queued. That reason then stands, and the finish() below does
            // nothing.
            flush();
            finish(CloseReason::PeerClosed, {});
            return;
        }
        if (rec) {
            finish(CloseReason::IoError, toStd(rec));
            return;
        }
        m_lastRead = std::chrono::steady_clock::now();
        total += n;
        m_session.receive(ByteSpan(buffer.data(), n));
        if (m_finished)
            return;
        // The limit gives other connections on the loop their turn. With a limit of 100000 and
        // full reads of 65536 bytes, the loop stops after the second, at 131072; bytes left in the
        // socket make the next wait complete at once.
        if (m_session.shouldClose() || total >= m_transport.maxReadPerEvent)
            break;
    }
    m_receivedSeen.store(m_session.bytesReceived(), std::memory_order_relaxed);
    // Replies queued inside receive() leave with everything else of this turn.
    scheduleFlush();
    if (!m_finished && !m_session.shouldClose())
        waitRead();
}

template <class SessionT> void Connection<SessionT>::onTlsRead(const boost::system::error_code& ec, std::size_t n)
{
    if (m_finished)
        return;
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
        flush();
        finish(CloseReason::PeerClosed, {});
        return;
    }
    if (ec == net::error::operation_aborted) {
        finish(CloseReason::Aborted, toStd(ec));
        return;
    }
    if (ec) {
        finish(ec.category() == net::error::get_ssl_category() ? CloseReason::TlsFailed : CloseReason::IoError, tlsToStd(ec));
        return;
    }
    m_lastRead = std::chrono::steady_clock::now();
    m_session.receive(ByteSpan(m_tlsRead.data(), n));
    if (m_finished)
        return;
    m_receivedSeen.store(m_session.bytesReceived(), std::memory_order_relaxed);
    scheduleFlush();
    if (!m_session.shouldClose())
        waitRead();
}

template <class SessionT> void Connection<SessionT>::scheduleFlush()
{
    if (m_finished)
        return;
    noteQueued();
    if (m_flushPosted)
        return;
    // Posting lets several messages queued in one loop turn share a write, and keeps flush(),
    // which may finish the connection, out of the session callback that queued them.
    m_flushPosted = true;
    net::post(m_socket.get_executor(), [self = this->shared_from_this()] {
        self->m_flushPosted = false;
        self->flush();
    });
}

template <class SessionT> void Connection<SessionT>::flush()
{
    if (m_finished || !ready())
        return;
    // Tested even while a write is pending: if the peer stops reading, that write does not
    // complete and the queue behind it keeps growing. With a cap of 1000, 600 bytes in flight and
    // 500 waiting make 1100 and end the connection.
    if (m_transport.maxQueuedBytes != 0 && m_session.outputSize() + m_inflight.size() > m_transport.maxQueuedBytes) {
        finish(CloseReason::QueueOverflow, {});
        return;
    }
    if (m_writing)
        return;
    if (!m_session.hasOutput()) {
        // A closing session is ended here, once its queue has drained, so that a final error reply
        // is written first.
        if (m_session.shouldClose())
            finish(CloseReason::SessionClosed, {});
        return;
    }
    // Held until onWritten(): the plain write's buffers point into these segments, and their size
    // counts towards the cap above.
    m_inflight = m_session.takeOutput();
    m_writing = true;
    if (m_tls) {
        // Gathered: TLS makes a record (and the kernel a write) of every buffer it is handed.
        m_tlsWrite.clear();
        m_tlsWrite.reserve(m_inflight.size());
        for (std::size_t i = 0; i < m_inflight.segmentCount(); ++i) {
            const ByteSpan s = m_inflight.segmentBytes(i);
            m_tlsWrite.insert(m_tlsWrite.end(), s.begin(), s.end());
        }
        net::async_write(*m_tls, net::buffer(m_tlsWrite.data(), m_tlsWrite.size()),
            [self = this->shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->onWritten(ec); });
        return;
    }
    std::vector<net::const_buffer> buffers;
    buffers.reserve(m_inflight.segmentCount());
    for (std::size_t i = 0; i < m_inflight.segmentCount(); ++i) {
        const ByteSpan s = m_inflight.segmentBytes(i);
        buffers.emplace_back(s.data(), s.size());
    }
    net::async_write(m_socket, buffers,
        [self = this->shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->onWritten(ec); });
}

template <class SessionT> void Connection<SessionT>::onWritten(const boost::system::error_code& ec)
{
    m_writing = false;
    m_inflight.clear();
    if (m_finished)
        return;
    noteQueued();
    if (ec) {
        if (m_tls && ec.category() == net::error::get_ssl_category())
            finish(CloseReason::TlsFailed, tlsToStd(ec));
        else
            finish(CloseReason::IoError, toStd(ec));
        return;
    }
    if (m_onWritten)
        m_onWritten();
    if (m_finished)
        return;
    flush();
}

template <class SessionT> bool Connection<SessionT>::established() const
{
    // True once the connect command has been answered, not when the handshake bytes are through,
    // so the handshake timeout also catches a peer that goes silent in between.
    return m_session.connected();
}

template <class SessionT> void Connection<SessionT>::armTimer()
{
    if (m_finished)
        return;
    using clock = std::chrono::steady_clock;
    clock::time_point deadline = clock::time_point::max();
    if (!established() && m_transport.handshakeTimeout.count() > 0)
        deadline = std::min(deadline, m_started + m_transport.handshakeTimeout);
    if (m_transport.idleTimeout.count() > 0)
        deadline = std::min(deadline, m_lastRead + m_transport.idleTimeout);
    if (deadline == clock::time_point::max())
        return;
    m_timer.expires_at(deadline);
    m_timer.async_wait([self = this->shared_from_this()](const boost::system::error_code& ec) { self->onTimer(ec); });
}

// Reads do not touch the timer; they move m_lastRead, and the deadline is worked out again when
// the timer fires. With an idle limit of 30 s and the last read at 20 s, it fires at 30 s, finds
// 50 s not reached and is armed for then.
template <class SessionT> void Connection<SessionT>::onTimer(const boost::system::error_code& ec)
{
    if (ec || m_finished)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!established() && m_transport.handshakeTimeout.count() > 0 && now >= m_started + m_transport.handshakeTimeout) {
        finish(CloseReason::HandshakeTimeout, std::make_error_code(std::errc::timed_out));
        return;
    }
    if (m_transport.idleTimeout.count() > 0 && now >= m_lastRead + m_transport.idleTimeout) {
        finish(CloseReason::IdleTimeout, std::make_error_code(std::errc::timed_out));
        return;
    }
    armTimer();
}

template <class SessionT> void Connection<SessionT>::close()
{
    if (m_finished)
        return;
    m_closeRequested = true;
    m_session.close();
    // Before start() flush() is not yet driving the connection to its end, so it ends at once. A
    // client still resolving or connecting takes this path too.
    if (!m_started_) {
        finish(CloseReason::SessionClosed, {});
        return;
    }
    // Deferred: the caller may be inside a session callback or a loop over connections.
    scheduleFlush();
}

template <class SessionT> void Connection<SessionT>::abort()
{
    finish(CloseReason::Aborted, {});
}

template <class SessionT> void Connection<SessionT>::finish(CloseReason reason, const std::error_code& ec)
{
    if (m_finished)
        return;
    // Set first, so that calls coming back in from the callbacks below return at once.
    m_finished = true;
    m_queuedSeen.store(0, std::memory_order_relaxed);
    // The callbacks below may release the last other reference to this connection.
    auto keepAlive = this->shared_from_this();
    m_timer.cancel();
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_session.setOutputNotifier({});
    m_onWritten = nullptr;
    m_session.transportClosed();
    if (m_onClosed) {
        ClosedHandler handler = std::move(m_onClosed);
        m_onClosed = nullptr;
        handler(*this, reason, ec);
    }
}

template class Connection<ServerSession>;
template class Connection<ClientSession>;

// --- Server --------------------------------------------------------------------------------------

Server::Server(net::io_context& io, ServerSessionListener& listener, ServerSettings settings, TransportSettings transport)
    : m_io(io)
    , m_listener(listener)
    , m_settings(std::move(settings))
    , m_transport(transport)
    , m_acceptor(io)
    , m_acceptRetry(io)
{
}

Server::~Server()
{
    // No callbacks into an application that is tearing down.
    m_onClosed = nullptr;
    m_onAccept = nullptr;
    stop();
    // Accept and closed handlers that run later test their watch before they touch the server.
    m_lifetime.end();
}

std::error_code Server::listen(const tcp::endpoint& endpoint)
{
    boost::system::error_code ec;
    // The steps after this one are skipped once ec is set, so it keeps the first failure. The
    // acceptor is then closed again, which lets listen() be tried with another endpoint.
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        return toStd(ec);
    }
    accept();
    return {};
}

std::uint16_t Server::port() const
{
    boost::system::error_code ec;
    auto ep = m_acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Server::accept()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    auto onAccepted = [this, alive](const boost::system::error_code& ec, tcp::socket socket) {
        if (!alive.alive() || !m_acceptor.is_open())
            return;
        if (ec) {
            if (ec == net::error::operation_aborted)
                return;
            // Out of descriptors or memory: the client waits in the backlog while we back off,
            // instead of the accept failing again at once, forever.
            const int code = ec.value();
            if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
                m_acceptRetry.expires_after(std::chrono::milliseconds(100));
                m_acceptRetry.async_wait([this, alive](const boost::system::error_code& wec) {
                    if (!wec && alive.alive() && m_acceptor.is_open())
                        accept();
                });
                return;
            }
            accept();
            return;
        }
        // Over the limit the socket is accepted and closed, so the peer learns at once instead of
        // waiting in the backlog. With a limit of 2, a third connection is refused while two are
        // in the table.
        if (m_maxConnections != 0 && m_connections.size() >= m_maxConnections) {
            ++m_refused;
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            tcp::socket mine = handOut(std::move(socket));
            if (!mine.is_open()) {
                accept();
                return;
            }
            auto connection = ServerConnection::create(std::move(mine), m_settings, m_listener, m_transport);
            if (m_tlsContext)
                connection->useTls(m_tlsContext);
            // The entry keeps the connection alive, and the session's address as key lets
            // connectionOf() go from a session to its connection.
            m_connections.emplace(&connection->session(), connection);
            // Runs on the connection's loop; the table belongs to the server's.
            connection->setClosedHandler([this, alive](ServerConnection& c, CloseReason reason, const std::error_code& cec) {
                if (!alive.alive())
                    return;
                // keep holds the session until the erase has run, so a new connection cannot
                // meanwhile reuse its address as a key. On the server's own loop the erase happens
                // at once; from another loop it may come after m_onClosed.
                net::dispatch(m_io, [this, alive, keep = c.shared_from_this()] {
                    if (alive.alive())
                        m_connections.erase(&keep->session());
                });
                if (m_onClosed)
                    m_onClosed(c, reason, cec);
            });
            // Called before start(), so the application can set up the connection before bytes are
            // read from it.
            if (m_onAccept)
                m_onAccept(*connection);
            net::dispatch(connection->socket().get_executor(), [connection] { connection->start(); });
        }
        accept();
    };
    m_acceptor.async_accept(onAccepted);
}

// Takes the executors in rotation: with three of them, successive sockets go to 0, 1, 2, 0.
tcp::socket Server::handOut(tcp::socket socket)
{
    if (m_executors.empty())
        return socket;
    // Accepted on the server's loop, the descriptor moves to the next loop in turn; nothing of
    // that loop waits in the server's.
    tcp::socket moved(m_executors[m_nextExecutor++ % m_executors.size()]);
    boost::system::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (!ec) {
        const auto descriptor = socket.release(ec);
        if (!ec) {
            // After release() the descriptor belongs to neither socket object, so if assign()
            // fails it has to be closed by hand or it leaks.
            moved.assign(protocol, descriptor, ec);
            if (ec)
                ::close(descriptor);
        }
    }
    return moved; // closed when the move failed
}

void Server::stopAccepting()
{
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptRetry.cancel();
}

void Server::stop()
{
    stopAccepting();
    // The table is emptied before the loop because dispatch() may run abort() at once, and the
    // closed handler then erases from m_connections; that must not hit the map being walked.
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& entry : connections) {
        auto connection = entry.second;
        net::dispatch(connection->socket().get_executor(), [connection] { connection->abort(); });
    }
}

std::shared_ptr<ServerConnection> Server::connectionOf(const ServerSession& session) const
{
    // Looks up by address alone. Call it on the server's loop, which owns the table; nullptr means
    // that the connection is not in it.
    auto it = m_connections.find(&session);
    return it == m_connections.end() ? nullptr : it->second;
}

std::shared_ptr<ClientConnection> connectClient(net::io_context& io, const std::string& host, std::uint16_t port,
    const ClientSettings& settings, ClientSessionListener& listener, ConnectParams params, TransportSettings transport,
    ClientConnection::ClosedHandler onClosed, std::shared_ptr<net::ssl::context> tls)
{
    auto connection = ClientConnection::create(tcp::socket(io), settings, listener, transport);
    // TLS and the closed handler come before connect(): useTls() does nothing once the connection
    // has started, and a failed lookup is reported through that handler.
    if (tls)
        connection->useTls(std::move(tls), host);
    if (onClosed)
        connection->setClosedHandler(std::move(onClosed));
    // The socket is not connected yet; what the session queues here waits until begin() flushes
    // it.
    connection->session().connect(std::move(params));
    connection->connect(host, port);
    return connection;
}

} // namespace quillo::rtmp::asio
