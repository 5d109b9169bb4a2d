// The HTTP side of quillo-web on Boost.Beast: accepts connections (plain or TLS), reads one
// bounded request at a time per connection, routes it, runs the work on a worker pool (Argon2id
// work on a smaller hashing pool) and writes the reply. The I/O threads never wait for storage:
// they answer themselves only from the reply cache and with reads that do not wait
// (WebService::answersOnLoop(): SQLite's per-thread WAL readers).
//
// Each I/O thread runs its own event loop and the acceptor hands new connections to the loops in
// turn: a connection lives on one loop for its whole life, so its handlers never need a strand
// and a reply never wakes another core.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/Metrics.h"
#include "web/WebService.h"

namespace quillo::web {

struct TlsFiles {
    std::filesystem::path certificateChain;
    std::filesystem::path privateKey;
};

struct HttpServerOptions {
    std::string host { "127.0.0.1" };
    unsigned short port { 8080 };
    int ioThreads { 2 };
    int workerThreads { 8 };
    int hashThreads { 4 };
    std::size_t maxConnections { 10000 };
    // Connections one client address (an IPv6 /64) may hold; never more than 9/10 of maxConnections.
    std::size_t maxConnectionsPerAddress { 256 };
    std::size_t maxQueuedHashes { 256 }; // beyond that, logins are answered 503 at once
    std::chrono::seconds idleTimeout { 30 }; // waiting for a request (or its rest)
    std::chrono::seconds tlsHandshakeTimeout { 10 }; // from accepting to an agreed TLS session
    std::optional<TlsFiles> tls;
    // The operators' listener (plain HTTP): GET metrics and health only. Without it the metrics
    // are served nowhere; the client-facing listener never serves them.
    std::optional<std::pair<std::string, unsigned short>> status;
};

class HttpServer {
public:
    HttpServer(HttpServerOptions options, Metrics& metrics);
    ~HttpServer();

    // Binds and listens; throws std::system_error with the address when that fails.
    boost::asio::ip::tcp::endpoint bind();
    // The status listener's address once bound (after bind()); none without one.
    std::optional<boost::asio::ip::tcp::endpoint> statusEndpoint() const;
    bool tls() const { return m_ssl != nullptr; }
    // Reads the certificate and key again for the connections accepted from now on (open ones
    // keep theirs); "" when that worked, else why, and the pair in use stays.
    std::string reloadTls(const TlsFiles& files);
    std::size_t perAddressCap() const;

    // Serves until stop(); runs the I/O threads and returns when they are done.
    void run(WebService& service);
    // Thread-safe and signal-safe to call through the io_context: stops accepting, lets the
    // requests in progress finish (up to a grace period), then ends run().
    void stop();

    // The first loop: it accepts, and signals may be waited for on it.
    boost::asio::io_context& ioContext() { return *m_loops.front(); }

    // Shared with the sessions.
    struct Shared;

private:
    void accept();
    void acceptStatus();
    void drainThenStop(std::chrono::steady_clock::time_point deadline);
    void stopLoops();

    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    HttpServerOptions m_options;
    Metrics& m_metrics;
    std::vector<std::unique_ptr<boost::asio::io_context>> m_loops; // one per I/O thread
    std::vector<WorkGuard> m_keepRunning; // an idle loop waits for connections instead of returning
    std::size_t m_nextLoop { 0 };
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::acceptor m_statusAcceptor;
    // Out of descriptors (or memory), accepting waits a little instead of spinning.
    boost::asio::steady_timer m_acceptPause;
    boost::asio::steady_timer m_statusPause;
    std::chrono::steady_clock::time_point m_lastAcceptWarning {};
    std::uint64_t m_acceptFailures { 0 };
    static std::shared_ptr<boost::asio::ssl::context> makeTlsContext(const TlsFiles& files);
    std::shared_ptr<boost::asio::ssl::context> m_ssl; // swapped on the accepting loop only
    boost::asio::steady_timer m_drainTimer;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quillo::web
