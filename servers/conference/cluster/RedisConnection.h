// One connection to Redis on an Asio loop: hiredis's asynchronous client, its socket watched by
// the loop, so that replies and channel messages arrive on the loop's own thread like any other
// event. After a failed connect or a lost connection it connects again by itself, every
// `retryInterval`; `ready` runs each time it is connected, `lost` each time the connection goes.
//
// Commands sent while disconnected are refused (false) and their callback is not called; the
// callback of a sent command runs exactly once, with nullptr when the connection went before the
// reply came.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct redisAsyncContext;
struct redisReply;

namespace quillo::conference {

struct RedisAddress {
    std::string host;
    std::uint16_t port = 6379;
    // Sent with AUTH on every connection when not empty (a user too: Redis 6 ACLs).
    std::string user;
    std::string password;
    // HOST:PORT, for logs: never the password.
    std::string shown() const { return host + ":" + std::to_string(port); }
};

// "redis://[[USER]:PASSWORD@]HOST[:PORT]" (percent-escapes allowed in USER and PASSWORD);
// nullopt for anything else.
std::optional<RedisAddress> parseRedisUrl(std::string_view url);

class RedisConnection {
public:
    struct Handlers {
        std::function<void()> ready;
        std::function<void()> lost;
        // A message on a channel this connection subscribed to.
        std::function<void(std::string_view channel, std::string_view payload)> message;
        // Redis confirmed a subscription: messages on that channel reach this connection now.
        std::function<void(std::string_view channel)> subscribed;
    };

    RedisConnection(boost::asio::io_context& io, RedisAddress address, Handlers handlers,
        std::chrono::milliseconds retryInterval = std::chrono::milliseconds(500));
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    void start();
    bool connected() const { return m_connected; }

    using Reply = std::function<void(const redisReply*)>;
    bool command(std::span<const std::string_view> argv, Reply done = {});
    bool command(std::initializer_list<std::string_view> argv, Reply done = {})
    {
        return command(std::span<const std::string_view>(argv.begin(), argv.size()), std::move(done));
    }
    // Subscribing makes this a subscriber connection: it then takes only (UN)SUBSCRIBE commands.
    bool subscribe(std::string_view channel);
    bool unsubscribe(std::string_view channel);

    // Closes the connection now (a peer that stopped answering); it connects again later.
    void drop();

    std::uint64_t reconnects() const { return m_reconnects; }

private:
    static void onConnected(const redisAsyncContext* context, int status);
    static void onDisconnected(const redisAsyncContext* context, int status);
    static void onReply(redisAsyncContext* context, void* reply, void* privdata);
    static void onChannel(redisAsyncContext* context, void* reply, void* privdata);
    static void onAuthenticated(redisAsyncContext* context, void* reply, void* privdata);
    void ready();

    void connect();
    void retryLater();
    void gone();

    boost::asio::io_context& m_io;
    RedisAddress m_address;
    Handlers m_handlers;
    std::chrono::milliseconds m_retryInterval;
    boost::asio::steady_timer m_retry;
    redisAsyncContext* m_context = nullptr;
    bool m_connected = false;
    bool m_closing = false;
    bool m_everConnected = false;
    bool m_authRefused = false;
    std::uint64_t m_reconnects = 0;
};

} // namespace quillo::conference
