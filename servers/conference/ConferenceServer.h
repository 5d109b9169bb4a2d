// The conference application on the network: an rtmp::asio::Server whose connections feed one
// ConferenceApp. The application, the acceptor and the ping timer run on the application's
// io_context (the caller's); the connections run on ioThreads event loops of their own, each on
// its own thread, handed out in turn (0: on the application's loop too, all on one thread). Reading, chunk decoding,
// encoding and writing happen on a connection's loop; the application sees decoded calls on its
// loop and answers through each connection's SessionPeer. Connected clients are pinged every
// pingInterval so that a quiet but live client is not idle.
//
// Work the application puts off (slices of a big fan-out, presence owed until an account's
// fan-out debt is paid) runs on the application's loop too.
//
// A connection that ends is let go of by a job on the application's loop, never inside the send
// or close that ended it, so the application never sees its participants change under a loop
// over a room.
#pragma once

#include "common/Lifetime.h"
#include "conference/ConferenceApp.h"
#include "conference/LogThrottle.h"
#include "conference/PlayerQueue.h"
#include "conference/SessionPeer.h"

#include "common/ConnectionAllowance.h"
#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

struct ConferenceServerOptions {
    rtmp::ServerSettings session;
    rtmp::asio::TransportSettings transport { .maxQueuedBytes = 8 * 1024 * 1024 };
    std::size_t maxConnections = 10000;
    // Connections one client address (an IPv6 /64) may hold; never more than 9/10 of maxConnections.
    std::size_t maxConnectionsPerAddress = 256;
    std::chrono::milliseconds pingInterval { 30'000 };
    std::size_t ioThreads = 0;
    // What each player may fall behind by (see PlayerQueue).
    PlayerQueueLimits playerQueue;
    // Unsent bytes a player's socket may hold in the kernel (TCP_NOTSENT_LOWAT; 0: the system's).
    std::size_t playerSocketUnsent = 16 * 1024;
};

// What the players' queues dropped, on every I/O loop (totals).
struct PlayerQueueCounters {
    std::atomic<std::uint64_t> videoFramesDropped { 0 };
    std::atomic<std::uint64_t> audioFramesDropped { 0 };
    std::atomic<std::uint64_t> playersCut { 0 };
};

class ConferenceServer final {
public:
    ConferenceServer(boost::asio::io_context& io, ConferenceApp& app, ConferenceServerOptions options);
    // Stops the I/O loops first: nothing runs on them after this begins.
    ~ConferenceServer();

    // The main listener: RTMPS when tls is given (see setTls), plain RTMP otherwise.
    std::error_code listen(
        const boost::asio::ip::tcp::endpoint& endpoint, std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
    // A second listener for plain RTMP beside an RTMPS one (e.g. on loopback); the same
    // connections, limits and application.
    std::error_code listenPlain(const boost::asio::ip::tcp::endpoint& endpoint);
    std::uint16_t port() const { return m_server.port(); }
    std::uint16_t plainPort() const { return m_plain ? m_plain->port() : 0; }
    bool tls() const { return m_server.tls(); }
    // A new certificate for the main listener's next connections; those open go on with the old.
    void setTls(std::shared_ptr<boost::asio::ssl::context> tls) { m_server.setTls(std::move(tls)); }
    // TLS handshakes (or records) that failed: plain clients on the TLS port, untrusted or old clients.
    std::uint64_t tlsFailures() const { return m_tlsFailures.load(std::memory_order_relaxed); }
    // Stops accepting and closes every connection after writing what it has queued; done()
    // reports the end of the last one.
    void shutdown();
    bool done() const { return m_peers.empty(); }
    // Ends whatever shutdown() left open.
    void abortAll()
    {
        m_server.stop();
        if (m_plain)
            m_plain->stop();
    }

    std::size_t ioThreads() const { return m_threads.size(); }
    std::size_t connectionCount() const { return m_peers.size(); }
    std::uint64_t refusedConnections() const
    {
        return m_server.refusedCount() + (m_plain ? m_plain->refusedCount() : 0) + m_allowance.refused();
    }
    std::size_t perAddressCap() const { return m_allowance.perAddressCap(); }
    // Bytes received on open connections plus those of closed ones.
    std::uint64_t bytesReceived() const;
    const PlayerQueueCounters& playerCounters() const { return m_playerCounters; }
    const PlayerQueueLimits& playerQueueLimits() const { return m_playerQueue; }
    std::size_t playerSocketUnsent() const { return m_playerSocketUnsent; }

private:
    friend class SessionPeer;

    // From any loop: runs job(app, connection) on the application's loop unless the server has
    // gone by then; at once when called there.
    template <class Job> void toApp(ConnectionId connection, Job job)
    {
        boost::asio::dispatch(m_io, onApp(connection, std::move(job)));
    }
    template <class Job> auto onApp(ConnectionId connection, Job job)
    {
        return [this, connection, job = std::move(job), alive = m_lifetime.watch()]() mutable {
            if (alive.alive())
                job(m_app, connection);
        };
    }
    // From the connection's loop, after its session's last report.
    void released(ConnectionId connection);
    void accepted(rtmp::asio::ServerConnection& connection);
    // Hands a listener's connections to the loops, caps them and watches their TLS.
    void configure(rtmp::asio::Server& server);
    void closedOnLoop(rtmp::asio::ServerConnection& connection, rtmp::asio::CloseReason reason, const std::error_code& ec);
    void ping();
    void stopLoops();
    LoopQueue& queueOf(const rtmp::asio::ServerConnection& connection);
    // From any loop: a player is cut for falling behind (logged at a bounded rate).
    void playerCut(ConnectionId connection, const char* reason);

    boost::asio::io_context& m_io;
    ConferenceApp& m_app;
    std::chrono::milliseconds m_pingInterval;
    PlayerQueueLimits m_playerQueue;
    std::size_t m_playerSocketUnsent;
    PlayerQueueCounters m_playerCounters;
    std::mutex m_cutLogMutex;
    LogThrottle m_cutLog { 1, 10 };
    std::chrono::steady_clock::time_point m_started;
    boost::asio::steady_timer m_pingTimer;
    // Declared before everything that holds a connection: a connection goes before its loop.
    std::vector<std::unique_ptr<boost::asio::io_context>> m_loops;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::vector<std::thread> m_threads;
    // One per loop (the application's own when there are no I/O loops), in the loops' order.
    std::vector<std::unique_ptr<LoopQueue>> m_queues;
    std::vector<boost::asio::any_io_executor> m_executors;
    std::size_t m_maxConnections;
    rtmp::ServerSettings m_sessionSettings;
    rtmp::asio::TransportSettings m_transportSettings;
    rtmp::asio::Server m_server;
    std::unique_ptr<rtmp::asio::Server> m_plain;
    std::atomic<std::uint64_t> m_tlsFailures { 0 };
    std::mutex m_tlsLogMutex;
    LogThrottle m_tlsLog { 2, 20 };
    std::unordered_map<ConnectionId, std::shared_ptr<SessionPeer>> m_peers;
    ConnectionAllowance m_allowance;
    std::unordered_map<ConnectionId, AddressKey> m_addressOf;
    std::uint64_t m_closedBytes = 0;
    Lifetime m_lifetime; // ends first in the destructor: nothing posted or timed runs after it
};

} // namespace quillo::conference
