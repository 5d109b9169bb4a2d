#include "web/HttpServer.h"

#include "common/ConnectionAllowance.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

namespace quillo::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t kMaxHeaderBytes = 8 * 1024;

struct HttpServer::Shared {
    WebService* service { nullptr };
    Metrics* metrics { nullptr };
    net::thread_pool workers;
    net::thread_pool hashers;
    std::atomic<std::size_t> connections { 0 };
    std::unique_ptr<ConnectionAllowance> allowance;
    std::atomic<std::size_t> queuedHashes { 0 };
    std::atomic<std::size_t> inFlight { 0 };
    std::size_t maxQueuedHashes;
    std::chrono::seconds idleTimeout;
    std::chrono::seconds tlsHandshakeTimeout { 10 };

    Shared(int workerThreads, int hashThreads, std::size_t maxHashes, std::chrono::seconds idle)
        : workers(static_cast<std::size_t>(std::max(1, workerThreads)))
        , hashers(static_cast<std::size_t>(std::max(1, hashThreads)))
        , maxQueuedHashes(maxHashes)
        , idleTimeout(idle)
    {
    }
};

namespace {

std::string_view pathOf(beast::string_view target)
{
    std::string_view path(target.data(), target.size());
    path = path.substr(0, path.find('?'));
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return path;
}

bool isFormContentType(beast::string_view value)
{
    std::string_view type(value.data(), value.size());
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    return beast::iequals(type, "application/x-www-form-urlencoded");
}

// One connection. Plain TCP and TLS share everything but the stream and the handshake.
template <class Derived> class Session {
public:
    explicit Session(std::shared_ptr<HttpServer::Shared> shared, std::string address, AddressKey key, bool status = false)
        : m_shared(std::move(shared))
        , m_address(std::move(address))
        , m_key(key)
        , m_status(status)
    {
        m_shared->metrics->connectionOpened();
    }
    ~Session()
    {
        m_shared->allowance->give(m_key);
        m_shared->connections.fetch_sub(1, std::memory_order_relaxed);
        m_shared->metrics->connectionClosed();
    }

protected:
    Derived& derived() { return static_cast<Derived&>(*this); }

    void readRequest()
    {
        m_parser.emplace();
        m_parser->header_limit(kMaxHeaderBytes);
        m_parser->body_limit(kMaxBodyBytes);
        beast::get_lowest_layer(derived().stream()).expires_after(m_shared->idleTimeout);
        http::async_read(derived().stream(), m_buffer, *m_parser,
            [self = derived().shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout
            || ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return derived().close();
        m_started = std::chrono::steady_clock::now();
        m_isHead = false;
        if (ec == http::error::body_limit)
            return replyAndClose(std::nullopt, Reply { 413, "text/plain; charset=utf-8", "request body too large\n" });
        if (ec == http::error::header_limit)
            return replyAndClose(std::nullopt, Reply { 431, "text/plain; charset=utf-8", "request header too large\n" });
        if (ec)
            return replyAndClose(std::nullopt, Reply { 400, "text/plain; charset=utf-8", "malformed HTTP request\n" });

        auto& request = m_parser->get();
        m_keepAlive = request.keep_alive();
        m_version = request.version();
        auto endpoint = endpointAt(pathOf(request.target()));
        // The metrics (deleted accounts' traffic, per-endpoint counts) are for the operators'
        // listener alone, which serves nothing else but health.
        if (endpoint && (*endpoint == Endpoint::Metrics) != m_status && !(m_status && *endpoint == Endpoint::Health))
            endpoint.reset();
        if (!endpoint)
            return reply(std::nullopt, Reply { 404, "text/plain; charset=utf-8", "no such endpoint\n" });
        const EndpointInfo& endpointInfo = info(*endpoint);
        const auto wanted = endpointInfo.get ? http::verb::get : http::verb::post;
        if (request.method() != wanted && !(endpointInfo.get && request.method() == http::verb::head)) {
            m_allow = endpointInfo.get ? "GET, HEAD" : "POST";
            return reply(endpoint,
                Reply { 405, "text/plain; charset=utf-8", std::string("use ") + (endpointInfo.get ? "GET" : "POST") + "\n" });
        }
        m_isHead = request.method() == http::verb::head;
        if (!endpointInfo.get) {
            auto contentType = request.find(http::field::content_type);
            if (contentType != request.end() && !isFormContentType(contentType->value()))
                return reply(endpoint, Reply { 415, "text/plain; charset=utf-8", "send application/x-www-form-urlencoded\n" });
        }

        // Documents that live in memory are answered here; everything else goes to a pool.
        if (*endpoint == Endpoint::ConfigDocument || *endpoint == Endpoint::Metrics)
            return reply(endpoint, m_shared->service->document(*endpoint));

        if (!endpointInfo.hashes) {
            if (auto cached = m_shared->service->handleFromCache(*endpoint, request.body(), m_address))
                return reply(endpoint, std::move(*cached));
        }
        if (m_shared->service->answersOnLoop(*endpoint))
            return reply(endpoint, handleHere(*endpoint, request.body()));
        auto& pool = endpointInfo.hashes ? m_shared->hashers : m_shared->workers;
        if (endpointInfo.hashes) {
            if (m_shared->queuedHashes.fetch_add(1) >= m_shared->maxQueuedHashes) {
                m_shared->queuedHashes.fetch_sub(1);
                return reply(endpoint, Reply { 503, "text/plain; charset=utf-8", "busy, try again\n" });
            }
        }
        m_shared->inFlight.fetch_add(1);
        net::post(pool,
            [self = derived().shared_from_this(), endpoint, body = std::move(request.body()), get = endpointInfo.get,
                hashes = endpointInfo.hashes]() mutable {
                Reply result = get ? self->documentHere(*endpoint) : self->handleHere(*endpoint, body);
                if (hashes)
                    self->m_shared->queuedHashes.fetch_sub(1);
                auto executor = self->derived().stream().get_executor();
                net::post(executor, [self, endpoint, result = std::move(result)]() mutable {
                    self->m_shared->inFlight.fetch_sub(1);
                    self->reply(endpoint, std::move(result));
                });
            });
    }

    // The service's answer on the calling thread; an exception is a 500, never the process.
    Reply handleHere(Endpoint endpoint, std::string_view body)
    {
        try {
            return m_shared->service->handle(endpoint, body, m_address);
        } catch (const std::exception& error) {
            spdlog::error("{}: {}", info(endpoint).label, error.what());
            return Reply { 500, "text/plain; charset=utf-8", "internal error\n" };
        }
    }

    Reply documentHere(Endpoint endpoint)
    {
        try {
            return m_shared->service->document(endpoint);
        } catch (const std::exception& error) {
            spdlog::error("{}: {}", info(endpoint).label, error.what());
            return Reply { 500, "text/plain; charset=utf-8", "internal error\n" };
        }
    }

    void replyAndClose(std::optional<Endpoint> endpoint, Reply result)
    {
        m_keepAlive = false;
        m_version = 11;
        reply(endpoint, std::move(result));
    }

    void reply(std::optional<Endpoint> endpoint, Reply result)
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        m_shared->metrics->record(endpoint, result.status, seconds);
        m_reply = std::move(result);
        const std::string_view body = m_reply.bytes();
        writeHead(body.size());
        std::array<net::const_buffer, 2> buffers { net::buffer(m_head), net::buffer(m_isHead ? std::string_view() : body) };
        net::async_write(derived().stream(), buffers,
            [self = derived().shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    // The status line and header of m_reply, written by hand into a buffer the connection keeps:
    // every reply has the same few fields, and a HEAD reply keeps the Content-Length of the GET.
    void writeHead(std::size_t contentLength)
    {
        const auto status = static_cast<http::status>(m_reply.status);
        const beast::string_view reason = http::obsolete_reason(status);
        m_head.clear();
        m_head += "HTTP/";
        m_head += static_cast<char>('0' + m_version / 10 % 10);
        m_head += '.';
        m_head += static_cast<char>('0' + m_version % 10);
        m_head += ' ';
        appendNumber(m_head, m_reply.status);
        m_head += ' ';
        m_head.append(reason.data(), reason.size());
        m_head += "\r\nContent-Type: ";
        m_head += m_reply.contentType;
        m_head += "\r\nCache-Control: no-store\r\n";
        if (!m_allow.empty()) {
            m_head += "Allow: ";
            m_head += m_allow;
            m_head += "\r\n";
            m_allow.clear();
        }
        // HTTP/1.1 keeps the connection unless told; HTTP/1.0 closes it unless told.
        if (m_version >= 11 && !m_keepAlive)
            m_head += "Connection: close\r\n";
        else if (m_version < 11 && m_keepAlive)
            m_head += "Connection: keep-alive\r\n";
        m_head += "Content-Length: ";
        appendNumber(m_head, contentLength);
        m_head += "\r\n\r\n";
    }

    static void appendNumber(std::string& out, std::uint64_t value)
    {
        std::array<char, 24> digits {};
        auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        (void)ec;
        out.append(digits.data(), end);
    }

    void onWrite(beast::error_code ec)
    {
        if (ec || !m_keepAlive)
            return derived().close();
        m_reply = Reply {};
        readRequest();
    }

    std::shared_ptr<HttpServer::Shared> m_shared;
    std::string m_address;
    AddressKey m_key;
    bool m_status { false }; // on the operators' listener
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    Reply m_reply; // kept until it is written
    std::string m_head;
    std::string m_allow;
    std::chrono::steady_clock::time_point m_started;
    bool m_keepAlive { false };
    bool m_isHead { false };
    unsigned m_version { 11 };
};

class PlainSession final : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
public:
    PlainSession(tcp::socket&& socket, std::shared_ptr<HttpServer::Shared> shared, std::string address, AddressKey key,
        bool status = false)
        : Session(std::move(shared), std::move(address), key, status)
        , m_stream(std::move(socket))
    {
    }
    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readRequest(); });
    }
    beast::tcp_stream& stream() { return m_stream; }
    void close()
    {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.close();
    }

private:
    friend class Session<PlainSession>;
    beast::tcp_stream m_stream;
};

class TlsSession final : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
public:
    TlsSession(tcp::socket&& socket, std::shared_ptr<net::ssl::context> context, std::shared_ptr<HttpServer::Shared> shared,
        std::string address, AddressKey key)
        : Session(std::move(shared), std::move(address), key)
        , m_context(std::move(context))
        , m_stream(std::move(socket), *m_context)
    {
    }
    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] {
            beast::get_lowest_layer(self->m_stream).expires_after(self->m_shared->tlsHandshakeTimeout);
            self->m_stream.async_handshake(net::ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec)
                    return;
                self->readRequest();
            });
        });
    }
    beast::ssl_stream<beast::tcp_stream>& stream() { return m_stream; }
    void close()
    {
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(5));
        m_stream.async_shutdown(
            [self = shared_from_this()](beast::error_code) { beast::get_lowest_layer(self->m_stream).close(); });
    }

private:
    friend class Session<TlsSession>;
    // Kept while the connection lives: SIGHUP may give new connections another context.
    std::shared_ptr<net::ssl::context> m_context;
    beast::ssl_stream<beast::tcp_stream> m_stream;
};

std::vector<std::unique_ptr<net::io_context>> makeLoops(int count)
{
    std::vector<std::unique_ptr<net::io_context>> loops;
    for (int i = 0; i < std::max(1, count); ++i)
        loops.push_back(std::make_unique<net::io_context>(1)); // each loop is run by one thread
    return loops;
}

} // namespace

HttpServer::HttpServer(HttpServerOptions options, Metrics& metrics)
    : m_options(std::move(options))
    , m_metrics(metrics)
    , m_loops(makeLoops(m_options.ioThreads))
    , m_acceptor(*m_loops.front())
    , m_statusAcceptor(*m_loops.front())
    , m_acceptPause(*m_loops.front())
    , m_statusPause(*m_loops.front())
    , m_drainTimer(*m_loops.front())
    , m_shared(std::make_shared<Shared>(
          m_options.workerThreads, m_options.hashThreads, m_options.maxQueuedHashes, m_options.idleTimeout))
{
    m_shared->metrics = &m_metrics;
    m_shared->allowance = std::make_unique<ConnectionAllowance>(m_options.maxConnectionsPerAddress, m_options.maxConnections);
    m_shared->tlsHandshakeTimeout = m_options.tlsHandshakeTimeout;
    if (m_options.tls)
        m_ssl = makeTlsContext(*m_options.tls);
}

std::shared_ptr<net::ssl::context> HttpServer::makeTlsContext(const TlsFiles& files)
{
    auto context = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3
        | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    context->use_certificate_chain_file(files.certificateChain.string());
    context->use_private_key_file(files.privateKey.string(), net::ssl::context::pem);
    return context;
}

std::string HttpServer::reloadTls(const TlsFiles& files)
{
    if (!m_ssl)
        return "not serving HTTPS";
    try {
        auto fresh = makeTlsContext(files);
        net::post(*m_loops.front(), [this, fresh = std::move(fresh)]() mutable { m_ssl = std::move(fresh); });
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

HttpServer::~HttpServer()
{
    m_shared->workers.join();
    m_shared->hashers.join();
}

tcp::endpoint HttpServer::bind()
{
    auto address = net::ip::make_address(m_options.host);
    tcp::endpoint endpoint(address, m_options.port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
    if (m_options.status) {
        tcp::endpoint statusAt(net::ip::make_address(m_options.status->first), m_options.status->second);
        m_statusAcceptor.open(statusAt.protocol());
        m_statusAcceptor.set_option(net::socket_base::reuse_address(true));
        m_statusAcceptor.bind(statusAt);
        m_statusAcceptor.listen(16);
    }
    return m_acceptor.local_endpoint();
}

std::optional<tcp::endpoint> HttpServer::statusEndpoint() const
{
    beast::error_code ec;
    if (!m_statusAcceptor.is_open())
        return std::nullopt;
    auto endpoint = m_statusAcceptor.local_endpoint(ec);
    return ec ? std::nullopt : std::optional<tcp::endpoint>(endpoint);
}

void HttpServer::acceptStatus()
{
    m_statusAcceptor.async_accept(*m_loops.front(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !m_statusAcceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or the like: try again in a moment, not at once.
            m_statusPause.expires_after(std::chrono::milliseconds(100));
            m_statusPause.async_wait([this](beast::error_code waitError) {
                if (!waitError && m_statusAcceptor.is_open())
                    acceptStatus();
            });
            return;
        }
        if (m_shared->connections.fetch_add(1, std::memory_order_relaxed) >= m_options.maxConnections) {
            m_shared->connections.fetch_sub(1, std::memory_order_relaxed);
            beast::error_code ignored;
            socket.close(ignored);
            return acceptStatus();
        }
        beast::error_code endpointError;
        auto remote = socket.remote_endpoint(endpointError);
        const AddressKey key = endpointError ? AddressKey {} : addressKey(remote.address());
        if (!m_shared->allowance->take(key)) {
            m_shared->connections.fetch_sub(1, std::memory_order_relaxed);
            beast::error_code ignored;
            socket.close(ignored);
            return acceptStatus();
        }
        std::string address = endpointError ? std::string("unknown") : remote.address().to_string();
        std::make_shared<PlainSession>(std::move(socket), m_shared, std::move(address), key, true)->start();
        acceptStatus();
    });
}

std::size_t HttpServer::perAddressCap() const
{
    return m_shared->allowance->perAddressCap();
}

void HttpServer::accept()
{
    net::io_context& loop = *m_loops[m_nextLoop];
    m_nextLoop = (m_nextLoop + 1) % m_loops.size();
    m_acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !m_acceptor.is_open())
                return;
            // One line per 10 s at most, with the failures since the last one.
            ++m_acceptFailures;
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastAcceptWarning >= std::chrono::seconds(10)) {
                spdlog::warn("accept: {} ({} failures)", ec.message(), m_acceptFailures);
                m_lastAcceptWarning = now;
                m_acceptFailures = 0;
            }
            const bool exhausted = ec == net::error::no_descriptors || ec.value() == ENFILE || ec == net::error::no_buffer_space
                || ec == net::error::no_memory;
            if (!exhausted)
                return accept();
            // Connections waiting in the backlog stay there until descriptors are free again.
            m_acceptPause.expires_after(std::chrono::milliseconds(100));
            m_acceptPause.async_wait([this](beast::error_code waitError) {
                if (!waitError && m_acceptor.is_open())
                    accept();
            });
            return;
        }
        if (m_shared->connections.fetch_add(1, std::memory_order_relaxed) >= m_options.maxConnections) {
            m_shared->connections.fetch_sub(1, std::memory_order_relaxed);
            beast::error_code ignored;
            socket.close(ignored);
            return accept();
        }
        beast::error_code endpointError;
        auto remote = socket.remote_endpoint(endpointError);
        const AddressKey key = endpointError ? AddressKey {} : addressKey(remote.address());
        if (!m_shared->allowance->take(key)) {
            m_shared->connections.fetch_sub(1, std::memory_order_relaxed);
            if (auto report = m_shared->allowance->report(std::chrono::steady_clock::now()))
                spdlog::warn("refused {} connections of addresses that hold their allowance of {} (last: {})", report->refused,
                    m_shared->allowance->perAddressCap(), report->lastAddress);
            beast::error_code ignored;
            socket.close(ignored);
            return accept();
        }
        socket.set_option(tcp::no_delay(true), ec);
        std::string address = endpointError ? std::string("unknown") : remote.address().to_string();
        if (m_ssl)
            std::make_shared<TlsSession>(std::move(socket), m_ssl, m_shared, std::move(address), key)->start();
        else
            std::make_shared<PlainSession>(std::move(socket), m_shared, std::move(address), key)->start();
        accept();
    });
}

void HttpServer::run(WebService& service)
{
    m_shared->service = &service;
    for (auto& loop : m_loops)
        m_keepRunning.push_back(net::make_work_guard(*loop));
    accept();
    if (m_statusAcceptor.is_open())
        acceptStatus();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_loops.size(); ++i)
        threads.emplace_back([loop = m_loops[i].get()] { loop->run(); });
    m_loops.front()->run();
    for (auto& thread : threads)
        thread.join();
    m_keepRunning.clear();
}

void HttpServer::stop()
{
    net::post(*m_loops.front(), [this] {
        beast::error_code ec;
        m_acceptor.close(ec);
        m_statusAcceptor.close(ec);
        m_acceptPause.cancel();
        m_statusPause.cancel();
        drainThenStop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    });
}

void HttpServer::drainThenStop(std::chrono::steady_clock::time_point deadline)
{
    if (m_shared->inFlight.load() == 0 || std::chrono::steady_clock::now() >= deadline) {
        stopLoops();
        return;
    }
    m_drainTimer.expires_after(std::chrono::milliseconds(20));
    m_drainTimer.async_wait([this, deadline](beast::error_code) { drainThenStop(deadline); });
}

void HttpServer::stopLoops()
{
    for (auto& loop : m_loops)
        loop->stop();
}

} // namespace quillo::web
