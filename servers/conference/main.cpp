// quillo-conference: the conference server. Flags may also come from a config file given with
// --config (startup/CommandLine.h: the same names, the command line wins).
#include "conference/ConferenceApp.h"
#include "conference/ConferenceServer.h"
#include "conference/StatusServer.h"
#include "conference/cluster/RedisCluster.h"
#include "conference/cluster/RtmpPulls.h"
#include "conference/WebDirectory.h"

#include "common/SecretFile.h"
#include "common/SystemdNotify.h"

#include "startup/CommandLine.h"
#include "startup/Descriptors.h"
#include "startup/Duration.h"
#include "startup/ListenAddress.h"
#include "startup/LogFormat.h"

#include "rtmp/asio/TlsContext.h"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <spdlog/spdlog.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace net = boost::asio;
using namespace quillo::conference;
namespace startup = quillo::startup;

constexpr const char* kProgram = "quillo-conference";

// One event loop per core the process may run on, but one: that one runs the room logic. On a
// single core everything runs on one thread (hand-overs between threads would only cost there).
std::size_t defaultIoThreads()
{
    // The affinity mask counts the cores this process was given, which may be fewer than the
    // machine has. If it cannot be read, hardware_concurrency() stands in; that may return 0, and
    // the max() keeps the subtraction below from wrapping around.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const std::size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<std::size_t>(CPU_COUNT(&cpus))
                                                                            : std::max(1u, std::thread::hardware_concurrency());
    // 8 cores give 7 loops, 1 core gives 0, and from 17 cores on it stays at 16.
    return std::min<std::size_t>(cores - 1, 16);
}

// What the flags and the config file can set, with the defaults as initial values.
// describeCommandLine() binds flags to these fields by reference, and finishSettings() fills in
// the values that are derived from several of them.
struct Settings {
    startup::CommonSettings common;
    std::string listen { "127.0.0.1:1935" };
    std::string tlsCert;
    std::string tlsKey;
    std::string plainListen;
    std::string peerCa;
    std::string secretFile { "var/secret" };
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerAddress = 256;
    std::size_t maxMessageBytes = 2 * 1024 * 1024;
    std::size_t maxBufferedBytes = 256 * 1024 * 1024;
    std::size_t maxQueueBytes = 8 * 1024 * 1024;
    // Must stay declared before the three lags below: members are initialised in declaration
    // order, and the lags take their defaults from it. The flags then change the lags, in seconds,
    // and finishSettings() writes them back here in milliseconds.
    PlayerQueueLimits playerQueue;
    double playerVideoLag = playerQueue.videoDelayMs / 1000.0;
    double playerAudioLag = playerQueue.audioDelayMs / 1000.0;
    double playerCutLag = playerQueue.cutAfterMs / 1000.0;
    std::size_t playerSocketUnsent = 16 * 1024;
    double handshakeSeconds = 10;
    double idleSeconds = 120;
    double statsSeconds = 60;
    std::string webUrl;
    double webTimeoutSeconds = 2;
    double revocationPollSeconds = 2;
    double admissionCacheSeconds = 10;
    double revocationBoundSeconds = 60;
    std::size_t admissionCacheEntries = 100'000;
    std::size_t historyBuffer = 20'000;
    double historyDelaySeconds = 0.2;
    std::string redisUrl;
    std::string redisPasswordFile;
    std::string nodeId;
    std::string advertise;
    std::string status;
    std::size_t outboxMessages = 10000;
    double outboxSeconds = 30;
    std::size_t ioThreads = defaultIoThreads();
    // Holds flag values and also videoDropBytes and audioDropBytes, which have no flag and come
    // from maxQueueBytes.
    ConferenceLimits limits;
    // When not empty the run only checks this file: main() returns before serve().
    std::string checkConfig;
};

std::optional<net::ip::tcp::endpoint> parseListen(const std::string& text)
{
    return startup::parseListenAddress(text);
}

// The placeholders are filled by position, so a new counter needs its name and its argument at the
// same place. Frames dropped by the relay and by the players' own queues are separate figures
// here, while the status page adds them up.
void logCounters(const ConferenceApp& app, const ConferenceServer& server)
{
    const ConferenceCounters& c = app.counters();
    spdlog::info("stats connections={} participants={} rooms={} publishers={} players={} connects_accepted={} "
                 "connects_rejected={} calls={} calls_refused={} deliveries={} plays_refused={} publishes_refused={} "
                 "media_messages_in={} media_bytes_in={} media_bytes_out={} video_dropped={} audio_dropped={} "
                 "abuse_disconnects={} refused_connections={} bytes_in={} player_queue_video_dropped={} "
                 "player_queue_audio_dropped={} players_cut={}",
        server.connectionCount(), c.participants, c.rooms, c.publishers, c.players, c.connectsAccepted, c.connectsRejected,
        c.calls, c.callsRefused, c.deliveries, c.playsRefused, c.publishesRefused, c.mediaMessagesIn, c.mediaBytesIn,
        c.mediaBytesOut, c.videoFramesDropped, c.audioFramesDropped, c.disconnectsForAbuse, server.refusedConnections(),
        server.bytesReceived(), server.playerCounters().videoFramesDropped.load(),
        server.playerCounters().audioFramesDropped.load(), server.playerCounters().playersCut.load());
}

// Plain ASCII ranges rather than isalnum(), whose answer depends on the locale. 64 characters
// pass, 65 do not.
bool validNodeId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::chrono::milliseconds millis(double seconds)
{
    return startup::toMillis(seconds);
}

// One reading of the command line and the config file, kept together: the App points into the
// settings.
struct Parsed {
    CLI::App app { "quillo-conference: rooms, presence, chat, call signals and live streams over RTMP" };
    startup::CommandLine cli { kProgram };
    Settings settings;
    startup::CommandLine::Outcome outcome;
};

// Declared ahead because the SIGHUP handler in serve() reads the settings again.
std::unique_ptr<Parsed> readSettings(const std::vector<std::string>& arguments);

// Builds the server from the settings, runs the loop until a stop signal and returns the exit
// code: 2 for settings that do not fit together, 1 for something that could not be loaded or
// opened, 0 after a stop. The parts are locals that refer to each other by reference or raw
// pointer, and they are destroyed in reverse order of declaration, so moving a declaration changes
// who outlives whom.
int serve(const Settings& settings, const std::vector<std::string>& arguments)
{
    // The addresses were checked as the flags were read.
    const auto endpoint = parseListen(settings.listen);
    if (settings.tlsCert.empty() != settings.tlsKey.empty()) {
        spdlog::error("--tls-cert and --tls-key go together");
        return 2;
    }
    std::optional<net::ip::tcp::endpoint> plainEndpoint;
    if (!settings.plainListen.empty()) {
        if (settings.tlsCert.empty()) {
            spdlog::error("--plain-listen is a second, plain listener beside RTMPS (--tls-cert, --tls-key)");
            return 2;
        }
        plainEndpoint = parseListen(settings.plainListen);
    }
    // Stays null when plain RTMP is served. The URL scheme, the advertised address and whether
    // SIGHUP may swap the certificate all depend on it later.
    std::shared_ptr<net::ssl::context> tls;
    if (!settings.tlsCert.empty()) {
        std::string error;
        if (!(tls = quillo::rtmp::asio::makeServerTlsContext(settings.tlsCert, settings.tlsKey, error))) {
            spdlog::error("cannot serve RTMPS: {}", error);
            return 1;
        }
    } else if (!endpoint->address().is_loopback()) {
        spdlog::warn("plain RTMP on {}: tokens, chat and pictures cross the network in clear (--tls-cert, --tls-key "
                     "serve RTMPS)",
            settings.listen);
    }
    // Node links and an https:// web service verify their certificates: against the system's
    // trust store and --peer-ca.
    std::shared_ptr<net::ssl::context> peerTls;
    if (tls || !settings.peerCa.empty() || settings.webUrl.starts_with("https://")) {
        std::string error;
        if (!(peerTls = quillo::rtmp::asio::makeClientTlsContext(settings.peerCa, error))) {
            spdlog::error("--peer-ca: {}", error);
            return 1;
        }
    }
    std::optional<net::ip::tcp::endpoint> statusEndpoint;
    if (!settings.status.empty())
        statusEndpoint = parseListen(settings.status);
    std::optional<RedisAddress> redisAddress;
    if (!settings.redisUrl.empty()) {
        if (!(redisAddress = parseRedisUrl(settings.redisUrl))) {
            // Not echoed: the address may hold the password.
            spdlog::error("--redis: expected redis://HOST:PORT or redis://:PASSWORD@HOST:PORT");
            return 2;
        }
        if (!settings.redisPasswordFile.empty()) {
            std::ifstream in(settings.redisPasswordFile);
            std::string password;
            if (!in || !std::getline(in, password) || password.empty()) {
                spdlog::error("--redis-password-file {}: cannot read a password: {}", settings.redisPasswordFile,
                    in ? "empty" : std::strerror(errno));
                return 1;
            }
            // getline() removes the newline but not the carriage return of a file with CRLF line
            // ends, which would otherwise be sent as part of the password.
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            // Replaces a password given in the URL.
            redisAddress->password = std::move(password);
        }
        if (!validNodeId(settings.nodeId)) {
            spdlog::error("--redis needs --node-id: 1 to 64 letters, digits, '-' or '_', different on every node");
            return 2;
        }
    } else if (!settings.redisPasswordFile.empty()) {
        // A flag that would have no effect without --redis is refused rather than ignored; the
        // same goes for --node-id below.
        spdlog::error("--redis-password-file is for --redis");
        return 2;
    } else if (!settings.nodeId.empty()) {
        spdlog::error("--node-id is for nodes that share Redis (--redis)");
        return 2;
    }
    // The same bytes go to the application, to the web directory and to the node tokens that the
    // pulls connect with.
    const std::vector<unsigned char> secret = quillo::loadOrCreateSecret(settings.secretFile);
    ConferenceApp app(secret, settings.limits);

    ConferenceServerOptions options;
    const auto cap
        = startup::capConnectionsByDescriptors(settings.maxConnections, startup::reservedDescriptors(settings.ioThreads + 1, 0));
    // The reserve was computed for ioThreads + 1 loops, the extra one being the loop that runs the
    // room logic. From here on cap.connections counts, not the setting.
    if (cap.connections < settings.maxConnections)
        spdlog::warn("descriptor limit {}: at most {} connections", cap.limit, cap.connections);
    options.maxConnections = cap.connections;
    options.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    // The flag's range ends at 64 MiB, so the value fits 32 bits.
    options.session.chunk.maxMessageSize = static_cast<std::uint32_t>(settings.maxMessageBytes);
    // One budget object behind a shared pointer: the bound is on all clients together and not on
    // each of them.
    options.session.bufferBudget = std::make_shared<quillo::rtmp::BufferBudget>(settings.maxBufferedBytes);
    // The relay drops video at 1/16 of the queue cap and audio at 1/4; the session drops any
    // media at 1/2; the connection ends at the cap itself.
    options.session.maxOutputBytes = settings.maxQueueBytes / 2;
    // With the default of 8 MiB the steps are 512 KiB for video, 2 MiB for audio, 4 MiB for any
    // media and 8 MiB for the end of the connection.
    options.transport.maxQueuedBytes = settings.maxQueueBytes;
    options.transport.handshakeTimeout = millis(settings.handshakeSeconds);
    options.transport.idleTimeout = millis(settings.idleSeconds);
    // Three intervals fit into the idle timeout: with 120 seconds a ping goes out every 40, so a
    // quiet client that still answers is heard from well before it would be cut.
    options.pingInterval = millis(settings.idleSeconds / 3);
    options.ioThreads = settings.ioThreads;
    options.playerQueue = settings.playerQueue;
    // A player's own queue is held to a quarter of the cap: timestamps that never move cannot
    // make it grow past that.
    options.playerQueue.maxBytes = settings.maxQueueBytes / 4;
    options.playerSocketUnsent = settings.playerSocketUnsent;

    // One thread runs this loop, as the hint of 1 says. Timers, signals and the callbacks set up
    // below run on it, which is why they share the locals of this function without a lock.
    net::io_context io(1);
    std::unique_ptr<WebDirectory> web;
    if (!settings.webUrl.empty()) {
        WebDirectoryOptions webOptions;
        webOptions.baseUrl = settings.webUrl;
        webOptions.timeout = millis(settings.webTimeoutSeconds);
        webOptions.pollInterval = millis(settings.revocationPollSeconds);
        webOptions.fresh = millis(settings.admissionCacheSeconds);
        webOptions.tls = peerTls;
        webOptions.maxCached = settings.admissionCacheEntries;
        webOptions.secret = secret;
        // The bound is raised to the poll interval when it is shorter. With a bound of 1 second
        // and a poll every 2, clients would otherwise be ended between two polls that both got
        // their answer.
        webOptions.revocationBound = millis(std::max(settings.revocationBoundSeconds, settings.revocationPollSeconds));
        web = std::make_unique<WebDirectory>(
            io, webOptions, [&app](const std::string& id) { app.revokeAccount(id); }, [&app] { app.endUnconfirmed(); });
        // The callback and the admission check are in place before start(), so no early answer
        // finds them missing.
        web->setSwitched([&app](const std::string& roomId, bool video) { app.roomVideoSwitched(roomId, video); });
        app.setAdmission(web.get());
        web->start();
    } else {
        spdlog::warn("no --web-url: rooms, owners, bans and deleted accounts are not checked with the web service");
    }
    // The room's members got the line; keeping it costs the relay one queued copy.
    std::unique_ptr<ChatHistoryOutbox> history;
    // Batches are posted to the web service, so without one there is nothing to hand them to; a
    // buffer of 0 turns this off as well.
    if (web && settings.historyBuffer > 0) {
        ChatHistoryOptions historyOptions;
        historyOptions.capacity = settings.historyBuffer;
        historyOptions.delay = millis(settings.historyDelaySeconds);
        // The callback uses `web` by reference. It is declared earlier and so destroyed later than
        // the outbox.
        history = std::make_unique<ChatHistoryOutbox>(
            io,
            [&web](std::string body, ChatHistoryOutbox::Reply reply) {
                web->postSigned("api/conference/history", std::move(body), std::move(reply));
            },
            settings.nodeId, historyOptions);
        // Builds a line from the sender's room and id, the six arguments in order and the time in
        // Unix seconds. The time is taken as the line is added, so the wait for a batch does not
        // shift it.
        app.setPublicLines([&history](const Participant& sender, std::span<const quillo::rtmp::AmfValue, 6> args) {
            history->add(ChatHistoryLine { sender.roomId(), sender.profile().id, args[0].string(), args[1].string(),
                args[2].string(), args[3].string(), args[4].string(), args[5].string(),
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() });
        });
    }
    std::unique_ptr<RedisCluster> cluster;
    if (redisAddress) {
        RedisClusterOptions clusterOptions;
        clusterOptions.address = *redisAddress;
        clusterOptions.nodeId = settings.nodeId;
        // Two bounds on what is kept for the other nodes, a number of messages and an age.
        clusterOptions.outbox = { .messages = settings.outboxMessages, .age = millis(settings.outboxSeconds) };
        cluster = std::make_unique<RedisCluster>(io, std::move(clusterOptions));
        // An empty text means success. The application gets the cluster only after that, so it
        // does not see one that failed to start.
        if (const std::string error = cluster->start(); !error.empty()) {
            spdlog::error("cannot join the cluster: {}", error);
            return 1;
        }
        app.setCluster(*cluster);
        // shown() gives host and port; of the password the log tells only that there is one.
        spdlog::info("node {} sharing rooms through redis://{}{}", settings.nodeId, redisAddress->shown(),
            redisAddress->password.empty() ? "" : " (with a password)");
    }
    // Streams published on one node and played on another are pulled over RTMP. The pulls go
    // after the server: its connections end first.
    std::unique_ptr<RtmpPulls> pulls;
    // Without a cluster there is no other node to pull from, and the application is given no
    // pulls.
    if (cluster) {
        pulls = std::make_unique<RtmpPulls>(io, app, settings.nodeId, secret, peerTls);
        app.setPulls(pulls.get());
    }
    ConferenceServer server(io, app, options);
    // A null `tls` makes this a plain RTMP listener.
    if (auto ec = server.listen(*endpoint, tls)) {
        spdlog::error("listen {}: {}", settings.listen, ec.message());
        return 1;
    }
    if (plainEndpoint) {
        if (auto ec = server.listenPlain(*plainEndpoint)) {
            spdlog::error("--plain-listen {}: {}", settings.plainListen, ec.message());
            return 1;
        }
        // The URL is made with server.plainPort() and not the port that was asked for, which may
        // have been 0.
        const auto address = plainEndpoint->address();
        // On stdout before the ready line, as the status address is.
        startup::announce(kProgram, "plain RTMP", startup::endpointUrl("rtmp", { address, server.plainPort() }));
        if (!address.is_loopback())
            spdlog::warn("--plain-listen {}: tokens, chat and pictures cross the network in clear", settings.plainListen);
    }
    if (cluster) {
        // The address is put together after listen(), so a --listen port of 0 is already the real
        // one. An IPv6 address gets brackets, since RtmpPulls::start() splits at the last colon
        // and strips them again.
        const auto address = endpoint->address();
        const std::string listened
            = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" + std::to_string(server.port());
        // The other nodes pull over RTMPS from a node that serves it.
        const std::string advertised = settings.advertise.empty() ? listened : settings.advertise;
        cluster->setRtmpAddress(tls && advertised.find("://") == std::string::npos ? "rtmps://" + advertised : advertised);
    }

    // SIGHUP reads the command line and the config file again and applies what may change
    // while serving: the log level, the certificate and key (the next connections get the new
    // ones, the open ones go on with what they began with), the call and fan-out rates. Anything else waits
    // for a restart; a file that does not read, or a pair that cannot be used, keeps what is in use.
    Settings current = settings;
    net::signal_set reload(io, SIGHUP);
    // A std::function, so that the handler can call it again: one async_wait() covers one signal,
    // and each path that goes on serving has to arm the next. On cancellation it returns without
    // doing so, which ends the chain.
    std::function<void()> waitReload = [&] {
        reload.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec)
                return;
            // Read into an object of its own, so a file with mistakes leaves what is in use
            // untouched.
            auto fresh = readSettings(arguments);
            if (fresh->outcome.exit) {
                spdlog::error("SIGHUP: {}; the settings in use stay", fresh->outcome.message);
                return waitReload();
            }
            const Settings& next = fresh->settings;
            std::string changed;
            // Collects what changed, separated by spaces, for the log line at the end.
            auto note = [&changed](const std::string& what) { changed += (changed.empty() ? "" : " ") + what; };
            if (next.common.logLevel != current.common.logLevel)
                note("log-level=" + next.common.logLevel);
            startup::setLogLevel(next.common.logLevel);
            // The comparisons decide what is logged; the limits themselves are handed over either
            // way.
            if (next.limits.callsPerSecond != current.limits.callsPerSecond || next.limits.callBurst != current.limits.callBurst)
                note("call-limits");
            if (next.limits.fanoutPerSecond != current.limits.fanoutPerSecond
                || next.limits.fanoutBurst != current.limits.fanoutBurst)
                note("fanout-limits");
            app.setRateLimits(next.limits);
            // A server that started without TLS does not gain it here; that takes a restart.
            if (tls) {
                std::string error;
                if (next.tlsCert.empty()) {
                    spdlog::warn("SIGHUP: RTMPS cannot be turned off while serving; the certificate in use stays");
                } else if (auto pair = quillo::rtmp::asio::makeServerTlsContext(next.tlsCert, next.tlsKey, error)) {
                    // Copied before the next line moves `pair` away. The old context lives on for
                    // as long as something else still holds it.
                    tls = pair;
                    server.setTls(std::move(pair));
                    // Noted even when the path is the same, because a renewed certificate usually
                    // sits in the same file.
                    note("tls-cert=" + next.tlsCert);
                } else {
                    spdlog::error("SIGHUP: keeping the certificate in use: {}", error);
                }
            }
            for (const std::string& warning : fresh->cli.warnings())
                spdlog::warn("{}", warning);
            // Later reloads compare with this copy. `settings` itself keeps the values of the
            // start, and the code that runs while serving goes on reading those, the stats
            // interval for example.
            current = next;
            spdlog::info("SIGHUP: reloaded {}", changed.empty() ? "nothing (no reloadable setting changed)" : changed);
            waitReload();
        });
    };
    waitReload();

    std::unique_ptr<StatusServer> status;
    std::string statusUrl;
    if (statusEndpoint) {
        // Gathers the figures anew each time it is called. The server's player counters are read
        // with load(), and the pointers to the history and cluster counters are used up by
        // metricsText() before the return.
        status = std::make_unique<StatusServer>(io, [&] {
            StatusFigures figures { .node = settings.nodeId.empty() ? "single" : settings.nodeId,
                .counters = app.counters(),
                .connections = server.connectionCount(),
                .bytesIn = server.bytesReceived(),
                .tlsRefused = server.tlsFailures() };
            const PlayerQueueCounters& q = server.playerCounters();
            // Frames are dropped in two places, by the relay and in the players' queues, and the
            // metrics show the sum: 3 and 5 are reported as 8.
            figures.videoFramesDropped = app.counters().videoFramesDropped + q.videoFramesDropped.load();
            figures.audioFramesDropped = app.counters().audioFramesDropped + q.audioFramesDropped.load();
            figures.playersCut = q.playersCut.load();
            figures.pulls = app.pullCount();
            // Without a web service or with a buffer of 0 there is no outbox, and the field keeps
            // its default; the cluster's two fields below work the same way.
            if (history)
                figures.history = &history->counters();
            if (cluster) {
                figures.cluster = &cluster->counters();
                figures.redisConnected = cluster->connected();
            }
            return metricsText(figures);
        });
        if (auto ec = status->listen(*statusEndpoint)) {
            spdlog::error("--status {}: {}", settings.status, ec.message());
            return 1;
        }
        if (!statusEndpoint->address().is_loopback())
            spdlog::warn("--status {} is not a loopback address: anyone who reaches it reads the metrics", settings.status);
        // On stdout before the ready line, so whoever started us with port 0 learns the port.
        statusUrl = startup::endpointUrl("http", { statusEndpoint->address(), status->port() });
        startup::announce(kProgram, "status", statusUrl);
    }

    net::steady_timer statsTimer(io);
    // Arms the timer for one line, and the handler arms it again after writing it. Cancelling the
    // timer gives the handler an error, and nothing is scheduled any more.
    std::function<void()> scheduleStats = [&] {
        if (settings.statsSeconds <= 0)
            return;
        statsTimer.expires_after(millis(settings.statsSeconds));
        statsTimer.async_wait([&](const boost::system::error_code& ec) {
            if (ec)
                return;
            logCounters(app, server);
            scheduleStats();
        });
    };
    scheduleStats();

    // Writes the same line on request, also when the interval is 0. It is armed again after each
    // signal.
    net::signal_set stats(io, SIGUSR1);
    std::function<void()> waitStats = [&] {
        stats.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec)
                return;
            logCounters(app, server);
            waitStats();
        });
    };
    waitStats();

    // The service manager hears "ready" once the loop runs, every listener open; its watchdog is
    // fed from the room logic's loop: a loop that hangs stops the pings and the unit is restarted.
    net::post(io, [] { quillo::systemdNotify("READY=1"); });
    net::steady_timer watchdog(io);
    // Pings first and then waits, so the first ping goes out as soon as the loop runs. The
    // interval is dereferenced without a check, which is why this is started only when there is
    // one.
    std::function<void()> pingWatchdog = [&] {
        quillo::systemdNotify("WATCHDOG=1");
        watchdog.expires_after(*quillo::watchdogInterval());
        watchdog.async_wait([&](const boost::system::error_code& ec) {
            if (!ec)
                pingWatchdog();
        });
    };
    if (quillo::watchdogInterval())
        net::post(io, pingWatchdog);

    // A stop signal closes every connection after its queued bytes; whatever is still open after
    // the grace period is cut.
    net::signal_set signals(io, SIGINT, SIGTERM);
    net::steady_timer grace(io);
    // Looks every 20 ms whether the connections are gone. `left` counts the looks that remain, and
    // at 0 whatever is still open is cut.
    std::function<void(int)> waitGone = [&](int left) {
        if (server.done() || left == 0) {
            server.abortAll();
            if (status)
                status->stop();
            statsTimer.cancel();
            stats.cancel();
            reload.cancel();
            watchdog.cancel();
            // Needed for run() to return: other parts may still have timers or reads pending on
            // this loop, and those would keep it going.
            io.stop();
            return;
        }
        grace.expires_after(std::chrono::milliseconds(20));
        grace.async_wait([&, left](const boost::system::error_code&) { waitGone(left - 1); });
    };
    // Not armed again, yet the set stays registered: a second SIGINT or SIGTERM during the grace
    // period neither kills the process nor shortens the wait.
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec)
            return;
        spdlog::info("signal={} stopping: closing {} connections after their queued bytes", signal, server.connectionCount());
        quillo::systemdNotify("STOPPING=1");
        watchdog.cancel();
        server.shutdown();
        // 150 looks of 20 ms make a grace period of about 3 seconds.
        waitGone(150);
    });

    const std::string url = startup::endpointUrl(tls ? "rtmps" : "rtmp", { endpoint->address(), server.port() });
    spdlog::info("ready url={} status={} node={} max_connections={} per_address={} io_threads={}", url,
        statusUrl.empty() ? "none" : statusUrl, settings.nodeId.empty() ? "single" : settings.nodeId, options.maxConnections,
        server.perAddressCap(), server.ioThreads());
    // The listeners are open by now although the loop has not started: a client that connects on
    // seeing this line waits in the kernel's queue until run() accepts it.
    startup::announce(kProgram, "listening", url);
    io.run();
    // A last line after the loop has ended, so the counts since the previous one are not lost.
    logCounters(app, server);
    spdlog::info("stopped");
    return 0;
}

// Ties each flag to its field in `parsed.settings` and gives its help text. The defaults in the
// help are read from the fields at this point, so they must still hold their initial values.
// Checks on one value stand here, and those that compare several are in finishSettings().
void describeCommandLine(Parsed& parsed)
{
    CLI::App& app = parsed.app;
    startup::CommandLine& cli = parsed.cli;
    Settings& settings = parsed.settings;
    ConferenceLimits& limits = settings.limits;
    cli.addCommonOptions(app, settings.common);
    app.add_option("--check-config", settings.checkConfig, "read this config file as a start would, say what is wrong, and exit");
    // addListen() checks the text as it is read, and serve() relies on that when it uses the
    // parsed endpoint without a test.
    cli.addListen(app, "--listen", settings.listen, "HOST:PORT to listen on (port 0: any free port)")->capture_default_str();
    app.add_option(
        "--tls-cert", settings.tlsCert, "PEM certificate chain: --listen serves RTMPS (TLS 1.2/1.3); read again on SIGHUP");
    app.add_option("--tls-key", settings.tlsKey, "PEM private key of --tls-cert; read again on SIGHUP")->capture_default_str();
    cli.addListen(app, "--plain-listen", settings.plainListen,
        "HOST:PORT of a second listener for plain RTMP beside RTMPS (keep it on loopback)");
    app.add_option("--peer-ca", settings.peerCa,
           "PEM CA certificates, beside the system's, that the other nodes' RTMPS certificates and an https:// "
           "--web-url's certificate may come from")
        ->capture_default_str();
    app.add_option("--web-url", settings.webUrl,
           "quillo-web's base address (http://HOST:PORT/ or https://HOST:PORT/, its certificate checked as "
           "--peer-ca says), asked about rooms, owners, bans and deleted accounts")
        ->capture_default_str();
    cli.addDuration(app, "--web-timeout", settings.webTimeoutSeconds, "seconds to wait for the web service's answer")
        ->check(CLI::PositiveNumber);
    cli.addDuration(app, "--revocation-poll", settings.revocationPollSeconds,
           "seconds between asking the web service for deleted accounts (their connections then close)")
        ->check(CLI::PositiveNumber);
    cli.addDuration(app, "--revocation-bound", settings.revocationBoundSeconds,
           "seconds without an answer about deleted accounts after which every client connection ends and new "
           "ones are refused until the web service answers (the longest a deleted account stays connected)")
        ->check(CLI::PositiveNumber);
    app.add_option("--history-buffer", settings.historyBuffer,
           "public chat lines waiting at most to be handed to the web service to keep (0: none is handed over)")
        ->capture_default_str();
    cli.addDuration(app, "--history-delay", settings.historyDelaySeconds, "seconds a batch of chat lines waits for more");
    cli.addDuration(app, "--admission-cache", settings.admissionCacheSeconds,
           "seconds the web service's answer on who may enter a room is used without asking again "
           "(a ban or its release takes effect after at most this long)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--admission-cache-entries", settings.admissionCacheEntries,
           "answers on who may enter a room kept at once (beyond it the oldest answer is dropped)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--redis", settings.redisUrl,
           "redis://HOST:PORT (or redis://:PASSWORD@HOST:PORT) shared by the nodes that serve the same rooms "
           "(none: this node alone); on a private network only: the link is not encrypted")
        ->capture_default_str();
    app.add_option("--redis-password-file", settings.redisPasswordFile,
           "file whose first line is the password Redis asks for (requirepass), kept out of the command line")
        ->capture_default_str();
    app.add_option("--node-id", settings.nodeId, "this node's id among those sharing --redis (letters, digits, - and _)")
        ->capture_default_str();
    app.add_option("--advertise", settings.advertise,
           "HOST:PORT where the other nodes reach this node's RTMP listener to pull its streams "
           "(default: the --listen address)")
        ->capture_default_str();
    app.add_option("--outbox", settings.outboxMessages,
           "messages kept for the other nodes to ask for again after Redis was away (at most)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addDuration(app, "--outbox-seconds", settings.outboxSeconds, "seconds they are kept (at most)")
        ->check(CLI::PositiveNumber);
    cli.addListen(app, "--status", settings.status,
        "HOST:PORT for /healthz and /metrics, 16 connections at once (none: no status listener; keep it on "
        "a loopback or operators' address)");
    app.add_option("--secret-file", settings.secretFile, "token secret shared with quillo-web (made if missing)")
        ->capture_default_str();
    app.add_option("--max-connections", settings.maxConnections, "connections at once (also kept below the descriptor limit)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-connections-per-address", settings.maxConnectionsPerAddress,
           "connections one client address (an IPv6 /64) may hold at once; never more than 9/10 of "
           "--max-connections, so the rest stays for other addresses")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-account-connections", limits.maxConnectionsPerAccount, "connections one account may hold at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-video-publishers", limits.maxVideoPublishersPerRoom,
           "publishers a video room may hold at once, across every node")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-video-plays", limits.maxPlaysPerConnection, "streams one connection in a video room may play at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--fanout-per-second", limits.fanoutPerSecond,
           "callbacks per second that presence reports and public chat may cause, shared equally by the accounts")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--fanout-burst", limits.fanoutBurst, "such callbacks one account may cause at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--fanout-slice", limits.fanoutSlice,
           "callbacks of one presence report or line sent before other work gets a turn (a bigger "
           "audience is served in slices)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-room-participants", limits.maxParticipantsPerRoom, "participants per room")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-message-bytes", settings.maxMessageBytes, "largest RTMP message a client may send")
        ->check(CLI::Range(4096, 64 * 1024 * 1024))
        ->capture_default_str();
    // The bounds are 64 KiB and 64 GiB. They are written as std::size_t because 64 << 30 does not
    // fit an int.
    app.add_option("--max-buffered-bytes", settings.maxBufferedBytes,
           "bytes of partial messages all clients together may make the server hold (a client that "
           "would pass it is cut)")
        ->check(CLI::Range(std::size_t { 64 * 1024 }, std::size_t { 64 } << 30))
        ->capture_default_str();
    app.add_option("--max-chat-bytes", limits.maxChatBytes, "longest chat text, in bytes")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-field-bytes", limits.maxFieldBytes,
           "longest name, id, language or connect parameter (what the web service stores is always accepted)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    // The lower bound matters for the values derived from this one: 64 KiB still leaves 4 KiB
    // before video is dropped and 16 KiB before audio is.
    app.add_option("--max-queue-bytes", settings.maxQueueBytes, "outgoing bytes queued per connection before it is cut")
        ->check(CLI::Range(64 * 1024, 1024 * 1024 * 1024))
        ->capture_default_str();
    cli.addDuration(app, "--player-video-lag", settings.playerVideoLag,
           "seconds of media a player may fall behind before its video is dropped up to a key frame")
        ->check(CLI::Range(0.05, 60.0));
    // The alias fills the same field from milliseconds: with the factor 0.001, 1500 becomes 1.5
    // seconds. The aliases for audio and for the cut do the same.
    cli.addDurationAlias(app, "--player-video-delay", "--player-video-lag", settings.playerVideoLag, 0.001);
    cli.addDuration(app, "--player-audio-lag", settings.playerAudioLag,
           "seconds of media a player may fall behind before its oldest audio is dropped")
        ->check(CLI::Range(0.05, 60.0));
    cli.addDurationAlias(app, "--player-audio-delay", "--player-audio-lag", settings.playerAudioLag, 0.001);
    cli.addDuration(
           app, "--player-cut-lag", settings.playerCutLag, "seconds a player may stay behind the audio bound before it is cut")
        ->check(CLI::Range(1.0, 3600.0));
    cli.addDurationAlias(app, "--player-cut-after", "--player-cut-lag", settings.playerCutLag, 0.001);
    app.add_option("--player-socket-unsent", settings.playerSocketUnsent,
           "unsent bytes a player's socket may hold in the kernel (TCP_NOTSENT_LOWAT; 0: the system's)")
        ->check(CLI::Range(0, 64 * 1024 * 1024))
        ->capture_default_str();
    app.add_option("--calls-per-second", limits.callsPerSecond, "calls per client per second, on average")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--call-burst", limits.callBurst, "calls per client at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addDuration(app, "--handshake-timeout", settings.handshakeSeconds, "seconds from accepting to an accepted connect")
        ->check(CLI::PositiveNumber);
    cli.addDuration(app, "--idle-timeout", settings.idleSeconds, "seconds without input before a connection is cut")
        ->check(CLI::PositiveNumber);
    // 0 is a valid value here, and it is also the default on a single core.
    app.add_option("--io-threads", settings.ioThreads,
           "event loops that read, decode and write the connections, each on a thread of its own "
           "(0: the connections run on the room logic's thread)")
        ->check(CLI::Range(0, 256))
        ->capture_default_str();
    // Has no range check of its own: serve() takes 0 and below as no interval.
    cli.addDuration(app, "--stats-interval", settings.statsSeconds, "seconds between counter log lines (0: only on SIGUSR1)");
}

// The checks that span flags, after the command line and the file were read.
void finishSettings(Settings& settings)
{
    // Adding 0.5 rounds to the nearest millisecond where the cast alone would cut off: 1.5 seconds
    // give 1500, and a product of 1499.9999 gives 1500 too instead of 1499.
    settings.playerQueue.videoDelayMs = static_cast<std::uint32_t>(settings.playerVideoLag * 1000 + 0.5);
    settings.playerQueue.audioDelayMs = static_cast<std::uint32_t>(settings.playerAudioLag * 1000 + 0.5);
    settings.playerQueue.cutAfterMs = static_cast<std::uint32_t>(settings.playerCutLag * 1000 + 0.5);
    // Half the video bound, 1000 ms for 2000, so the point to resume lies well under the point
    // where dropping starts.
    settings.playerQueue.resumeDelayMs = settings.playerQueue.videoDelayMs / 2;
    // Keeps video the first to go when a player falls behind. Equal bounds pass; 1 second for
    // audio with 2 for video is refused.
    if (settings.playerQueue.audioDelayMs < settings.playerQueue.videoDelayMs)
        throw startup::UsageError("--player-audio-lag must be at least --player-video-lag");
    if (settings.tlsCert.empty() != settings.tlsKey.empty())
        throw startup::UsageError("--tls-cert and --tls-key go together");
    // Computed after the command line and the file were read, so a changed --max-queue-bytes
    // counts: 1 MiB gives 64 KiB for video and 256 KiB for audio.
    settings.limits.videoDropBytes = settings.maxQueueBytes / 16;
    settings.limits.audioDropBytes = settings.maxQueueBytes / 4;
}

// One complete reading, used at the start and on each SIGHUP. Mistakes in the settings come back
// in `outcome` and do not end the process here: main() reports them and exits, while a running
// server logs them and carries on.
std::unique_ptr<Parsed> readSettings(const std::vector<std::string>& arguments)
{
    // On the heap, so the settings keep their address when the result is returned; the flags are
    // bound to it.
    auto parsed = std::make_unique<Parsed>();
    describeCommandLine(*parsed);
    parsed->outcome = parsed->cli.parse(parsed->app, parsed->settings.common, arguments);
    // The file to check is applied over the flags already parsed, and its outcome replaces theirs,
    // so an error in it ends the run like a wrong flag.
    if (!parsed->outcome.exit && !parsed->settings.checkConfig.empty())
        parsed->outcome = parsed->cli.applyConfigFile(parsed->settings.checkConfig, parsed->settings.common.strictConfig);
    // The derived values are computed only when reading went well. A conflict between flags
    // becomes an outcome with the usage exit code, in the same form as an error of the parser.
    if (!parsed->outcome.exit) {
        try {
            finishSettings(parsed->settings);
        } catch (const startup::UsageError& error) {
            parsed->outcome = { startup::kExitUsage, parsed->cli.usageLine(error.what()) };
        }
    }
    return parsed;
}

} // namespace

int main(int argc, char** argv)
{
    // Writing to a socket whose peer has closed then fails with an error for that connection
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Without the program's name. The copy is kept because SIGHUP parses the same arguments again.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = readSettings(arguments);
    if (parsed->outcome.exit)
        return parsed->cli.report(parsed->outcome);
    // A reference into `parsed`, which therefore has to live until serve() returns.
    const Settings& settings = parsed->settings;
    startup::setUpLogging(kProgram, startup::logFormatFor(settings.common.logFormat), settings.common.logLevel);
    // Warnings are collected while reading and logged only now, because the log's format and level
    // are themselves settings.
    for (const std::string& warning : parsed->cli.warnings())
        spdlog::warn("{}", warning);
    // Comes after the checks that span flags. The addresses are not listened on, and the
    // certificate and the secret are not loaded, so "ok" speaks of the settings alone.
    if (!settings.checkConfig.empty()) {
        std::cout << settings.checkConfig << ": ok\n";
        return 0;
    }
    try {
        // What serve() throws, as loading the secret may, is logged below and becomes an exit
        // code; uncaught it would terminate the process.
        return serve(settings, arguments);
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return startup::kExitFailure;
    }
}
