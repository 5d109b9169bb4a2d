/*
 * Drives hiredis's asynchronous client from a Boost.Asio loop and keeps one connection to a Redis
 * server up, trying again at a fixed interval after each failure. A Watch turns hiredis's wishes
 * to read or write into one-shot waits on the socket, and these feed the events back to hiredis. A
 * connection passes from connect through the optional AUTH to ready, and commands and
 * subscriptions are refused before that point. Replies go to the callback given with each command,
 * channel traffic and changes of state to the handlers. No lock guards the shared state, so calls
 * belong on the thread that runs the loop.
 */
#include "conference/cluster/RedisConnection.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <vector>

namespace quillo::conference {

namespace net = boost::asio;

namespace {

// Turns %XX into the byte it names and leaves every other character as it is: "p%40ss" gives
// "p@ss". One malformed escape refuses the whole text.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        // Two characters must follow the percent sign: "%41" passes (0 + 2 < 3), "%4" does not.
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so "%4g" converts just the
        // 4 and is refused by the end check.
        if (ec != std::errc() || end != text.data() + i + 3)
            return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<RedisAddress> parseRedisUrl(std::string_view url)
{
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    RedisAddress address;
    // The last @ ends the credentials, so an unescaped @ inside the password still parses.
    if (const auto at = url.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = url.substr(0, at);
        url.remove_prefix(at + 1);
        // The first colon splits user from password, so the password may hold further colons.
        // Decoding comes after the split, which lets an escaped colon (%3A) stand in the user
        // name.
        const auto colon = userinfo.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt; // a user without a password
        auto user = percentDecoded(userinfo.substr(0, colon));
        auto password = percentDecoded(userinfo.substr(colon + 1));
        if (!user || !password || password->empty())
            return std::nullopt;
        address.user = std::move(*user);
        address.password = std::move(*password);
    }
    const auto colon = url.rfind(':');
    std::string_view host = url.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port = url.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // An empty port, trailing characters, 0 and anything above 65535 are refused, so the
        // narrowing cast below loses nothing.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        address.port = static_cast<std::uint16_t>(value);
    }
    // Also refuses a URL with a path such as "host/0", since only a single final slash was taken
    // off.
    if (host.empty() || host.find_first_of("/@?# ") != std::string_view::npos)
        return std::nullopt;
    address.host = host == "localhost" ? "127.0.0.1" : std::string(host);
    return address;
}

namespace {

// The socket of one hiredis context as the loop watches it. hiredis says when it wants to read
// or write; a wait is armed while it wants to, and hands the event back to hiredis. The watch
// outlives the context: waits still in flight hold it, and find the context gone.
struct Watch {
    Watch(net::io_context& io, int fd, redisAsyncContext* c)
        : descriptor(io, fd)
        , context(c)
    {
    }
    net::posix::stream_descriptor descriptor;
    redisAsyncContext* context;
    bool reading = false;
    bool writing = false;
    bool readArmed = false;
    bool writeArmed = false;
};

using WatchHandle = std::shared_ptr<Watch>;

WatchHandle& handleOf(void* data)
{
    // The void pointer is the heap-allocated shared_ptr that connect() stores in ev.data, not the
    // Watch itself.
    return *static_cast<WatchHandle*>(data);
}

// Keeps at most one read wait in flight. async_wait fires once, so the handler arms again after
// each event for as long as hiredis still wants to read.
void armRead(const WatchHandle& watch)
{
    if (!watch->context || !watch->reading || watch->readArmed)
        return;
    watch->readArmed = true;
    watch->descriptor.async_wait(net::posix::descriptor_base::wait_read, [watch](const boost::system::error_code& ec) {
        watch->readArmed = false;
        // delRead leaves a pending wait alone, so the event may arrive after hiredis has lost
        // interest; it is dropped here.
        if (ec || !watch->context || !watch->reading)
            return;
        redisAsyncHandleRead(watch->context); // may free the context
        // The captured handle keeps the Watch alive even if the call above freed the context;
        // armRead then finds context null and stops.
        armRead(watch);
    });
}

void armWrite(const WatchHandle& watch)
{
    if (!watch->context || !watch->writing || watch->writeArmed)
        return;
    watch->writeArmed = true;
    watch->descriptor.async_wait(net::posix::descriptor_base::wait_write, [watch](const boost::system::error_code& ec) {
        watch->writeArmed = false;
        if (ec || !watch->context || !watch->writing)
            return;
        redisAsyncHandleWrite(watch->context); // may free the context
        armWrite(watch);
    });
}

void addRead(void* data)
{
    // If a wait is still armed from before a delRead, raising the flag is enough: that wait will
    // serve the new request.
    handleOf(data)->reading = true;
    armRead(handleOf(data));
}

void delRead(void* data)
{
    handleOf(data)->reading = false;
}

void addWrite(void* data)
{
    handleOf(data)->writing = true;
    armWrite(handleOf(data));
}

void delWrite(void* data)
{
    handleOf(data)->writing = false;
}

// The context is being freed: it closes the socket itself, so the descriptor only lets go of it.
void cleanup(void* data)
{
    auto* handle = static_cast<WatchHandle*>(data);
    Watch& watch = **handle;
    watch.context = nullptr;
    boost::system::error_code ignored;
    watch.descriptor.cancel(ignored);
    watch.descriptor.release();
    // Drops just the context's share; waits that were cancelled above still own theirs until their
    // handlers have run.
    delete handle;
}

// What one command carries through hiredis as its private data. command() allocates it and onReply
// frees it.
struct Pending {
    RedisConnection* owner;
    bool* closing;
    RedisConnection::Reply done;
};

} // namespace

RedisConnection::RedisConnection(
    net::io_context& io, RedisAddress address, Handlers handlers, std::chrono::milliseconds retryInterval)
    : m_io(io)
    , m_address(std::move(address))
    , m_handlers(std::move(handlers))
    , m_retryInterval(retryInterval)
    , m_retry(io)
{
}

RedisConnection::~RedisConnection()
{
    m_closing = true;
    m_retry.cancel();
    if (m_context) {
        redisAsyncContext* context = m_context;
        m_context = nullptr;
        redisAsyncFree(context); // pending callbacks see m_closing and call nobody
    }
}

void RedisConnection::start()
{
    connect();
}

void RedisConnection::connect()
{
    // An existing context means an attempt or a connection is already under way, so a second call
    // does nothing.
    if (m_closing || m_context)
        return;
    redisAsyncContext* context = redisAsyncConnect(m_address.host.c_str(), m_address.port);
    if (!context) {
        retryLater();
        return;
    }
    // hiredis may return a context that has already failed; it still has to be freed. No callbacks
    // are set yet, so the retry is scheduled by hand.
    if (context->err) {
        spdlog::debug("redis {}:{}: {}", m_address.host, m_address.port, context->errstr);
        redisAsyncFree(context);
        retryLater();
        return;
    }
    context->data = this;
    context->ev.data = new WatchHandle(std::make_shared<Watch>(m_io, context->c.fd, context));
    context->ev.addRead = addRead;
    context->ev.delRead = delRead;
    context->ev.addWrite = addWrite;
    context->ev.delWrite = delWrite;
    context->ev.cleanup = cleanup;
    m_context = context;
    // Must come after the ev hooks are set: hiredis asks for a write event here, and that event is
    // how it learns that the connect has finished.
    redisAsyncSetConnectCallback(context, &RedisConnection::onConnected);
    redisAsyncSetDisconnectCallback(context, &RedisConnection::onDisconnected);
}

void RedisConnection::retryLater()
{
    if (m_closing)
        return;
    // Setting the expiry cancels an earlier wait, so two calls in a row, as drop() can cause,
    // still lead to one attempt.
    m_retry.expires_after(m_retryInterval);
    m_retry.async_wait([this](const boost::system::error_code& ec) {
        if (!ec)
            connect();
    });
}

void RedisConnection::onConnected(const redisAsyncContext* context, int status)
{
    auto* self = static_cast<RedisConnection*>(context->data);
    if (self->m_closing)
        return;
    if (status != REDIS_OK) {
        // hiredis frees the context after this callback.
        spdlog::debug("redis {}:{}: connect failed", self->m_address.host, self->m_address.port);
        // connect() returns early while m_context is set, so without this the retry would do
        // nothing.
        self->m_context = nullptr;
        self->retryLater();
        return;
    }
    if (self->m_address.password.empty())
        return self->ready();
    // Nothing else is sent before the server has taken the password.
    std::vector<const char*> argv { "AUTH" };
    // Lengths go along with the pointers, so a password may hold any byte. hiredis copies the
    // arguments into its output buffer, so these vectors need not outlive the call.
    std::vector<std::size_t> lengths { 4 };
    if (!self->m_address.user.empty()) {
        argv.push_back(self->m_address.user.data());
        lengths.push_back(self->m_address.user.size());
    }
    argv.push_back(self->m_address.password.data());
    lengths.push_back(self->m_address.password.size());
    if (redisAsyncCommandArgv(
            self->m_context, &RedisConnection::onAuthenticated, self, static_cast<int>(argv.size()), argv.data(), lengths.data())
        != REDIS_OK)
        self->drop();
}

void RedisConnection::onAuthenticated(redisAsyncContext*, void* reply, void* privdata)
{
    auto* self = static_cast<RedisConnection*>(privdata);
    const auto* r = static_cast<const redisReply*>(reply);
    // A null reply means the connection went before the server answered; the disconnect callback
    // schedules the retry.
    if (self->m_closing || !r)
        return;
    if (r->type == REDIS_REPLY_ERROR) {
        // Tried again like a lost connection (the password may be set on the server later),
        // said once until it works.
        if (!self->m_authRefused)
            spdlog::error("redis {}: the password was refused: {}", self->m_address.shown(), std::string_view(r->str, r->len));
        self->m_authRefused = true;
        self->drop(); // hiredis frees the context once this reply has returned
        return;
    }
    self->m_authRefused = false;
    self->ready();
}

void RedisConnection::ready()
{
    // Set before the handler runs, so that the handler can already send commands and subscribe.
    m_connected = true;
    // The first success is not a reconnect: after three successful connects the count is 2.
    if (m_everConnected)
        ++m_reconnects;
    m_everConnected = true;
    if (m_handlers.ready)
        m_handlers.ready();
}

void RedisConnection::onDisconnected(const redisAsyncContext* context, int)
{
    auto* self = static_cast<RedisConnection*>(context->data);
    if (self->m_closing)
        return;
    self->gone();
}

void RedisConnection::gone()
{
    m_context = nullptr;
    // The lost handler runs only if ready had been reached, so refused passwords and failed
    // connects do not report a loss.
    const bool was = m_connected;
    m_connected = false;
    if (was && m_handlers.lost)
        m_handlers.lost();
    retryLater();
}

void RedisConnection::drop()
{
    if (!m_context)
        return;
    redisAsyncContext* context = m_context;
    m_context = nullptr;
    // The disconnect callback runs inside the free (m_context is already unset) and schedules
    // the next connect.
    redisAsyncFree(context);
    if (m_connected)
        gone();
    else
        retryLater(); // it was still connecting: nothing else will try again
}

// False means nothing was queued and `done` will not be called. After true, `done` gets the reply,
// or null if the connection goes first.
bool RedisConnection::command(std::span<const std::string_view> argv, Reply done)
{
    if (!m_context || !m_connected)
        return false;
    std::vector<const char*> pointers;
    std::vector<std::size_t> lengths;
    pointers.reserve(argv.size());
    lengths.reserve(argv.size());
    for (std::string_view arg : argv) {
        pointers.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    auto* pending = new Pending { this, &m_closing, std::move(done) };
    if (redisAsyncCommandArgv(
            m_context, &RedisConnection::onReply, pending, static_cast<int>(argv.size()), pointers.data(), lengths.data())
        != REDIS_OK) {
        delete pending;
        return false;
    }
    return true;
}

void RedisConnection::onReply(redisAsyncContext*, void* reply, void* privdata)
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(privdata));
    if (pending->owner->m_closing || !pending->done)
        return;
    // hiredis frees the reply once this returns, so `done` must copy what it wants to keep.
    pending->done(static_cast<const redisReply*>(reply));
}

// True means only that the request was queued; the server's confirmation arrives through the
// subscribed handler. Channels are not remembered here, so the owner has to subscribe again each
// time the connection is ready.
bool RedisConnection::subscribe(std::string_view channel)
{
    if (!m_context || !m_connected)
        return false;
    const char* argv[] = { "SUBSCRIBE", channel.data() };
    const std::size_t lengths[] = { 9, channel.size() };
    // The callback runs for the confirmation and for each message, so it takes the connection
    // itself and not a Pending, which is freed after one reply.
    return redisAsyncCommandArgv(m_context, &RedisConnection::onChannel, this, 2, argv, lengths) == REDIS_OK;
}

bool RedisConnection::unsubscribe(std::string_view channel)
{
    if (!m_context || !m_connected)
        return false;
    const char* argv[] = { "UNSUBSCRIBE", channel.data() };
    const std::size_t lengths[] = { 11, channel.size() };
    return redisAsyncCommandArgv(m_context, &RedisConnection::onChannel, this, 2, argv, lengths) == REDIS_OK;
}

void RedisConnection::onChannel(redisAsyncContext*, void* reply, void* privdata)
{
    auto* self = static_cast<RedisConnection*>(privdata);
    const auto* r = static_cast<const redisReply*>(reply);
    // A null reply comes when the context is freed; the lost handler tells of that, so it is
    // ignored here.
    if (self->m_closing || !r || r->type != REDIS_REPLY_ARRAY || r->elements != 3)
        return;
    const redisReply* kind = r->element[0];
    const redisReply* channel = r->element[1];
    const redisReply* payload = r->element[2];
    if (kind->type != REDIS_REPLY_STRING || channel->type != REDIS_REPLY_STRING)
        return;
    if (std::string_view(kind->str, kind->len) == "subscribe") {
        if (self->m_handlers.subscribed)
            self->m_handlers.subscribed(std::string_view(channel->str, channel->len));
        return;
    }
    // Confirmations of UNSUBSCRIBE end here, unreported.
    if (std::string_view(kind->str, kind->len) != "message" || payload->type != REDIS_REPLY_STRING)
        return;
    // Both views point into the reply and are valid only during the call.
    if (self->m_handlers.message)
        self->m_handlers.message(std::string_view(channel->str, channel->len), std::string_view(payload->str, payload->len));
}

} // namespace quillo::conference
