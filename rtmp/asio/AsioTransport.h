// Boost.Asio transport: runs a ServerSession or ClientSession over a TCP socket.
//
// Asio only moves bytes: the session does the protocol, the application (the session's listener)
// does the meaning. Per connection:
//   - reading: the socket is waited on for readability and read into one buffer shared by all
//     connections of the thread, so an idle connection holds no read buffer;
//   - writing: one outstanding scatter/gather write of the session's output, the rest queued in
//     the session; shared media bodies are written from where they are, never copied. Output is
//     batched: whatever is queued during one turn of the event loop (a chat line from each of many
//     senders, a relayed frame) leaves in one write per connection, by one flush posted per
//     connection per turn, rather than one write per message;
//   - queue cap: when the queued and in-flight output passes TransportSettings::maxQueuedBytes the
//     slow reader loses its connection (sessions already drop media earlier, at
//     SessionSettings::maxOutputBytes);
//   - time-outs: the handshake (until the connect is accepted / succeeds) and idleness (nothing
//     received), as settings;
//   - closing: when the session wants to close, the queued output is written first. A close (or a
//     queue overflow) never ends the connection inside an application call: it happens in the
//     posted flush, so the application never sees a connection vanish under a loop over its peers.
//   - accepting: beyond the cap new clients are closed at once; while the process is out of
//     descriptors the accept backs off for a moment instead of spinning on the same error.
//   - TLS (RTMPS): a connection given a TLS context does the TLS handshake first, inside the same
//     handshake time-out; its reads then go through the TLS stream into a buffer of its own (the
//     stream may hold decrypted bytes the socket no longer signals), and its output is gathered
//     into one buffer per write so that many small segments do not each become a TLS record.
//     Admission (the cap, descriptor back-off) happens at the accept, before any TLS work.
//
// Threading: a connection and its session must be used from the thread that runs the connection's
// io_context (one thread per io_context), the Server from the thread of its own. By default a
// server's connections live on the server's io_context; setConnectionExecutors() hands them out in
// turn to other loops instead, each connection staying on the loop it was given. Output that the
// application queues on a session from the connection's thread (e.g. relayed media) is written
// without further calls: the transport installs the session's output notifier. The two figures
// marked "any thread" may be read from elsewhere (they are as of the loop's last look).
#pragma once

#include "common/Lifetime.h"
#include "rtmp/ClientSession.h"
#include "rtmp/ServerSession.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quillo::rtmp::asio {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct TransportSettings {
    // From the start until the connect is accepted (server) or succeeds (client); 0 = none.
    std::chrono::milliseconds handshakeTimeout { 10'000 };
    // Nothing received for this long closes the connection; 0 = none.
    std::chrono::milliseconds idleTimeout { 120'000 };
    // Queued + in-flight output above this closes the connection.
    std::size_t maxQueuedBytes = 32 * 1024 * 1024;
    // At most this much is read from one socket per readiness event, for fairness.
    std::size_t maxReadPerEvent = 256 * 1024;
    bool noDelay = true;
};

template <class SessionT> struct SessionTraits;
template <> struct SessionTraits<ServerSession> {
    using Settings = ServerSettings;
    using Listener = ServerSessionListener;
};
template <> struct SessionTraits<ClientSession> {
    using Settings = ClientSettings;
    using Listener = ClientSessionListener;
};

// Why a connection ended, as passed to the closed callback.
enum class CloseReason : std::uint8_t {
    PeerClosed, // end of stream from the peer
    IoError, // a socket error (see the error_code)
    SessionClosed, // the session asked to close (orderly close or a fatal protocol error)
    HandshakeTimeout,
    IdleTimeout,
    QueueOverflow, // the peer reads too slowly
    Aborted, // abort() or the server stopped
    ConnectFailed, // client: resolving or connecting failed
    TlsFailed, // the TLS handshake or a TLS record failed (see the error_code for why)
};
std::string_view toString(CloseReason reason);

template <class SessionT> class Connection : public std::enable_shared_from_this<Connection<SessionT>> {
public:
    using Settings = typename SessionTraits<SessionT>::Settings;
    using Listener = typename SessionTraits<SessionT>::Listener;
    using ClosedHandler = std::function<void(Connection&, CloseReason, const std::error_code&)>;

    // The session is made inside the connection and reports to listener.
    static std::shared_ptr<Connection> create(
        tcp::socket socket, const Settings& settings, Listener& listener, TransportSettings transport = {});
    ~Connection();

    // Before start()/connect(): run the connection inside TLS with this context (a server's
    // certificate, or a client's trust). A client names the host it expects the certificate for.
    void useTls(std::shared_ptr<net::ssl::context> context, std::string expectedHost = {});
    bool tls() const { return m_tls != nullptr; }
    // Begins reading and writing (a client session's connect() may come before or after).
    void start();
    // Client use: resolves host, connects the socket, then start()s; a failure ends the
    // connection with CloseReason::ConnectFailed (the session reports NetConnection.Connect.Failed).
    void connect(const std::string& host, std::uint16_t port);
    SessionT& session() { return m_session; }
    const SessionT& session() const { return m_session; }
    tcp::socket& socket() { return m_socket; }

    // Writes what is queued, then closes.
    void close();
    // Closes at once (queued output is lost).
    void abort();
    // Bytes queued in the session and in flight.
    std::size_t queuedBytes() const { return m_session.outputSize() + m_inflight.size(); }
    // queuedBytes() and the session's bytesReceived(), readable from any thread.
    std::size_t queuedBytesAnyThread() const { return m_queuedSeen.load(std::memory_order_relaxed); }
    std::uint64_t bytesReceivedAnyThread() const { return m_receivedSeen.load(std::memory_order_relaxed); }
    bool isOpen() const { return !m_finished; }
    const tcp::endpoint& remoteEndpoint() const { return m_remote; }

    // Called once when the connection has ended (after the session was told).
    void setClosedHandler(ClosedHandler handler) { m_onClosed = std::move(handler); }
    // Called on the connection's loop each time a write has completed, before the next one
    // starts: an owner that holds output back (to drop what grows stale) queues more here.
    void setWrittenHandler(std::function<void()> handler) { m_onWritten = std::move(handler); }

private:
    Connection(tcp::socket socket, const Settings& settings, Listener& listener, TransportSettings transport);

    void begin();
    void waitRead();
    void onReadable(const boost::system::error_code& ec);
    void onTlsRead(const boost::system::error_code& ec, std::size_t n);
    bool ready() const { return m_started_ && (!m_tls || m_tlsReady); }
    // Posts one flush for this turn of the loop, if none is posted yet.
    void scheduleFlush();
    void flush();
    void onWritten(const boost::system::error_code& ec);
    void armTimer();
    void onTimer(const boost::system::error_code& ec);
    bool established() const;
    void finish(CloseReason reason, const std::error_code& ec);
    void noteQueued() { m_queuedSeen.store(queuedBytes(), std::memory_order_relaxed); }

    tcp::socket m_socket;
    TransportSettings m_transport;
    SessionT m_session;
    net::steady_timer m_timer;
    tcp::endpoint m_remote;
    OutputBuffer m_inflight;
    ClosedHandler m_onClosed;
    std::shared_ptr<net::ssl::context> m_tlsContext;
    std::unique_ptr<net::ssl::stream<tcp::socket&>> m_tls;
    std::vector<std::byte> m_tlsRead;
    std::vector<std::byte> m_tlsWrite;
    bool m_tlsReady = false;
    std::function<void()> m_onWritten;
    std::atomic<std::size_t> m_queuedSeen { 0 };
    std::atomic<std::uint64_t> m_receivedSeen { 0 };
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastRead;
    bool m_started_ = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_flushPosted = false;
    bool m_finished = false;
    bool m_closeRequested = false;
};

using ServerConnection = Connection<ServerSession>;
using ClientConnection = Connection<ClientSession>;
extern template class Connection<ServerSession>;
extern template class Connection<ClientSession>;

// Accepts TCP connections and runs a ServerSession on each; every session reports to one listener.
class Server {
public:
    Server(net::io_context& io, ServerSessionListener& listener, ServerSettings settings = {}, TransportSettings transport = {});
    ~Server();

    // Binds and starts accepting; port 0 picks a free port (see port()).
    std::error_code listen(const tcp::endpoint& endpoint);
    std::uint16_t port() const;
    // Stops accepting; open connections stay.
    void stopAccepting();
    // Stops accepting and aborts every connection (each session hears onClosed; the closed handler
    // runs too, except when stop() comes from the destructor).
    void stop();

    std::size_t connectionCount() const { return m_connections.size(); }
    // Connections closed at once because the cap was reached.
    std::uint64_t refusedCount() const { return m_refused; }
    // Hands accepted connections to these loops in turn (empty: the server's own). Before listen().
    void setConnectionExecutors(std::vector<net::any_io_executor> executors) { m_executors = std::move(executors); }
    // Called for every connection of this server when it has ended, on the connection's loop (the
    // server keeps each connection's own closed handler for itself: do not replace it).
    void setClosedHandler(ServerConnection::ClosedHandler handler) { m_onClosed = std::move(handler); }
    // Beyond this many connections new ones are closed at once; 0 = no cap.
    void setMaxConnections(std::size_t n) { m_maxConnections = n; }
    // Serves RTMPS with this context from the next accepted connection on (null: plain RTMP).
    // Replacing it leaves the connections that already run on the old one as they are.
    void setTls(std::shared_ptr<net::ssl::context> context) { m_tlsContext = std::move(context); }
    bool tls() const { return m_tlsContext != nullptr; }
    // The connection that runs session, if it is still open.
    std::shared_ptr<ServerConnection> connectionOf(const ServerSession& session) const;
    // Called for each connection accepted (before it starts, on the server's thread), e.g. to set
    // a closed handler or a session listener of its own.
    void setAcceptHandler(std::function<void(ServerConnection&)> handler) { m_onAccept = std::move(handler); }

private:
    void accept();
    tcp::socket handOut(tcp::socket socket);

    net::io_context& m_io;
    ServerSessionListener& m_listener;
    ServerSettings m_settings;
    TransportSettings m_transport;
    tcp::acceptor m_acceptor;
    net::steady_timer m_acceptRetry;
    std::vector<net::any_io_executor> m_executors;
    std::size_t m_nextExecutor = 0;
    std::unordered_map<const ServerSession*, std::shared_ptr<ServerConnection>> m_connections;
    std::function<void(ServerConnection&)> m_onAccept;
    ServerConnection::ClosedHandler m_onClosed;
    std::shared_ptr<net::ssl::context> m_tlsContext;
    std::size_t m_maxConnections = 0;
    std::uint64_t m_refused = 0;
    Lifetime m_lifetime; // ends in the destructor: no accept or close report reaches it after
};

// Resolves host, connects, and runs a ClientSession that connects with params. A failure to reach
// the host reaches the listener as NetConnection.Connect.Failed. onClosed, if given, is called once.
// With a TLS context the connection is RTMPS and the server's certificate must verify for host.
std::shared_ptr<ClientConnection> connectClient(net::io_context& io, const std::string& host, std::uint16_t port,
    const ClientSettings& settings, ClientSessionListener& listener, ConnectParams params, TransportSettings transport = {},
    ClientConnection::ClosedHandler onClosed = {}, std::shared_ptr<net::ssl::context> tls = nullptr);

} // namespace quillo::rtmp::asio
