// Load generator for quillo-conference, on loopback only, bounded in clients and time.
//
// Three runs against the real binary, pinned to one core:
//   idle   --clients connect in rooms of --room-size; reports the clients connected and the
//          server's resident memory per idle client;
//   chat   --chat-clients in rooms of --chat-room-size send public messages at --chat-rate
//          deliveries per second (a message to a room of n is n deliveries) for --chat-seconds;
//          reports the deliveries per second achieved and their latency (p50, p99); then the
//          same rate over --wide-chat-clients, where each client hears ten times fewer lines and
//          so each write carries fewer of them; that again once per --wide-chat-loops (the
//          server's --io-threads, on that many cores plus one for the room logic), and beside
//          those the anchor: a bare sender (one thread, on the same cores) writing a message of
//          the same size with one send() per delivery to as many sockets in the same rooms, and
//          the server's CPU per delivery over the bare sender's;
//   cluster the wide chat run again over three nodes sharing one redis-server (clients spread
//          over them, each node on its own core), next to the one-node run above; then the
//          latency of one message between two clients on one node and on two nodes (the Redis hop);
//   relay  --publishers publish a synthetic 300 kbit/s stream each, watched by
//          --players-per-publisher players each (the players are the publisher's call partner);
//          the same publishers and players then run against nginx-rtmp, also on one core.
//          The publishers send each video frame with its two audio packets at once (25 frames
//          a second); both servers then run again with publishers shaped as Quillo's client
//          sends (12 video frames a second and an audio packet every 20 ms on their own timers,
//          the same 300 kbit/s), the figures named …_client_shape_…, the shape that counts.
//          Reports the players that keep up per CPU-second of each server, and the ratio; then
//          our server alone with --anchor-players-per-publisher (4,000 players in all). Between
//          them, the same publishers on one node and their players on another that pulls the
//          streams (two nodes sharing a redis-server): players per CPU-second of both nodes.
//          Then the same relay over RTMPS (the server with a certificate, every client checking
//          it), next to the plain figure, and the TLS handshake time of --tls-handshakes clients
//          that all connect at once (p50, p99, the last, and the server's CPU per handshake).
//   video  a video room of --video-publishers members publishing, each stream watched by
//          --video-players-per-publisher members of the room (no call between them: the room
//          lets them watch), against the real quillo-web that says the room is a video room; next
//          to it the call-partner relay of the same shape in the same run. Reports the server's
//          CPU per delivered audio or video message of both and their ratio.
//   hostile  --hostile-idle-clients idle clients and two honest ones chatting at --honest-rate
//          messages a second for --hostile-seconds: the honest chat's latency (p50, p99) first
//          alone, then while one account holds every connection it may and spends its whole call
//          budget on presence changes and public chat; the server's CPU in both;
//   silent --silent-connections TCP connections that never speak: the server's resident memory
//          per connection before any authentication;
//   history the wide chat run (--wide-chat-clients) with a real quillo-web behind the server,
//          once with the public lines handed to it to keep and once without (--history-buffer 0):
//          the chat latency (p50, p99) of both and the lines quillo-web kept.
// The load generator's own threads keep off the cores the servers are given (taskset).
// Tokens are made here with the secret file the server is started with, as quillo-web would.
#include "BareSender.h"
#include "ChildServer.h"
#include "LoadClient.h"
#include "Worker.h"

#include "common/Token.h"
#include "rtmp/ServerSession.h"
#include "rtmp/asio/TlsContext.h"
#include "support/process/TestCertificates.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <unordered_map>
#include <thread>

namespace quillo::conference::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string server = QUILLO_CONFERENCE_BINARY;
    std::string web = QUILLO_WEB_BINARY;
    std::string nginx = "nginx";
    std::string nginxModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    std::size_t clients = 10000;
    std::size_t roomSize = 50;
    std::size_t chatClients = 200; // busy rooms: each client hears 1,000 lines a second
    std::size_t chatRoomSize = 100;
    std::size_t wideChatClients = 2000; // the same rate spread over ten times the clients
    std::vector<std::size_t> wideChatLoops { 1, 4 };
    double chatRate = 200000;
    double chatSeconds = 10;
    std::size_t publishers = 10;
    std::size_t playersPerPublisher = 100; // the side-by-side run: nginx-rtmp carries it on one core
    std::size_t anchorPlayersPerPublisher = 400; // our server alone, against the published 4,000
    double relaySeconds = 10;
    std::size_t videoPublishers = 9;
    std::size_t videoPlayersPerPublisher = 9;
    std::size_t tlsHandshakes = 1000;
    std::size_t threads = 6;
    std::size_t hostileIdleClients = 2000;
    std::size_t hostileConnections = 4; // the server's connections per account
    double hostileCallsPerSecond = 190; // per connection, just under the server's call budget
    double honestRate = 100;
    double hostileSeconds = 5;
    std::size_t silentConnections = 1000;
    double fanoutBurst = 0; // the server's --fanout-burst in the hostile run (0: its default)
    int serverCore = -1; // -1: the last core
    double timeLimit = 600;
};

void figure(const std::string& name, double value, const std::string& unit)
{
    std::cout << "figure " << name << ' ' << value << ' ' << unit << std::endl;
}

class Bench {
public:
    explicit Bench(Options options)
        : m_options(std::move(options))
        , m_deadline(Clock::now() + std::chrono::milliseconds(static_cast<long long>(m_options.timeLimit * 1000)))
    {
        char folder[] = "/tmp/quillo-conference-bench-XXXXXX";
        m_folder = ::mkdtemp(folder);
        m_secret.resize(32);
        std::random_device random;
        for (auto& b : m_secret)
            b = static_cast<unsigned char>(random());
        std::ofstream(m_folder / "secret", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_secret.data()), static_cast<std::streamsize>(m_secret.size()));
        std::filesystem::permissions(
            m_folder / "secret", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (m_options.serverCore < 0)
            m_options.serverCore = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    }
    ~Bench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    void idle();
    // One chat run; figures are named prefix_deliveries_per_second, prefix_latency_p50, ...
    struct ChatFigures {
        double deliveriesPerSecond = 0;
        double p50 = 0; // ms
        double p99 = 0;
        double cpuPerDelivery = 0; // seconds
    };
    void chat(std::size_t clients, std::size_t roomSize, const std::string& prefix)
    {
        m_lastWide = chatOn(1, clients, roomSize, m_options.chatRate, prefix);
    }
    // The same over `nodes` nodes sharing one Redis (1: a node alone, no Redis).
    // loops > 0: the one node runs that many event loops, on loops + 1 cores.
    ChatFigures chatOn(std::size_t nodes, std::size_t clients, std::size_t roomSize, double rate, const std::string& prefix,
        bool timeOwnMessages = true, std::size_t loops = 0, std::vector<std::string> extra = {});
    void history();
    // The bare sender at the wide chat run's size and rate; returns its CPU seconds per delivery.
    double bareSender();
    // The n cores up to the server core.
    std::vector<int> serverCores(std::size_t n) const;
    void cluster();
    void relay();
    void videoRoom();
    // The relay over RTMPS next to plain_players_per_cpu_second; then handshakes at once.
    void relayTls(double plainPerCpu);
    void handshakes();
    void hostile();
    void silent();

private:
    std::unique_ptr<ChildServer> startConference(std::size_t maxConnections, std::vector<std::string> extra = {}, int core = -1);
    std::unique_ptr<ChildServer> startRedis();
    std::unique_ptr<ChildServer> startNginx();
    ClientSetup conferenceClient(std::uint16_t port, const std::string& room, const std::string& name) const;
    void makeWorkers();
    // Connects clients made by setup(i) for i in [0, count), at most 256 handshakes at a time;
    // returns those connected.
    std::size_t connectAll(std::size_t count, const std::function<ClientSetup(std::size_t)>& setup, std::uint16_t port);
    template <class F> std::uint64_t sum(F field)
    {
        std::uint64_t total = 0;
        for (auto& w : m_workers)
            total += w->run([&] { return static_cast<std::uint64_t>(field(*w)); });
        return total;
    }
    bool timeLeft() const { return Clock::now() < m_deadline; }
    // Honest chat between two clients of one worker for --hostile-seconds; figures
    // prefix_latency_p50/p99 and prefix_server_cpu.
    void honestChat(ChildServer& server, Worker& honest, const std::string& prefix);
    // Runs one relay against a started server; returns players that kept up per CPU-second.
    // With an edge, the players connect there and it pulls the streams from server; the CPU is
    // then that of both.
    // `shape` is how the publishers space their media (see LoadClient::Shape).
    double relayOn(ChildServer& server, bool conference, std::size_t players, std::size_t& keptUp, double& cpuShare,
        ChildServer* edge = nullptr, LoadClient::Shape shape = LoadClient::Shape::Bundled);
    // Ours and nginx-rtmp again with the publishers shaped as Quillo's client sends.
    void relayClientShaped(double bundledOurs, double bundledTheirs);

    Options m_options;
    Clock::time_point m_deadline;
    std::filesystem::path m_folder;
    std::vector<unsigned char> m_secret;
    std::vector<std::unique_ptr<Worker>> m_workers;
    // Every client connectAll started, in order: its worker and its index there.
    std::vector<std::pair<Worker*, std::size_t>> m_handles;
    double m_playerKbps = 0; // of the last relay run
    double m_cpuPerMessage = 0; // of the last relay run: server CPU-seconds per delivered message
    // The video run: every client in this room (none ring each other), with these accounts.
    std::string m_videoRoom;
    std::unordered_map<std::string, std::string> m_accountIds; // name -> the web service's id
    // Set while clients connect over RTMPS (conferenceClient() hands it to every client).
    std::shared_ptr<boost::asio::ssl::context> m_clientTls;
    std::unique_ptr<quillo::test::TestCertificates> m_certs;
    std::vector<std::string> tlsFlags();
    ChatFigures m_lastWide; // of the last one-node chat run
    bool m_numericIds = false; // the clients' ids are accounts of a web service (history run)

    void onClient(std::pair<Worker*, std::size_t> handle, const std::function<void(LoadClient&)>& f)
    {
        handle.first->run([&] {
            f(*handle.first->clients[handle.second]);
            return 0;
        });
    }
};

std::vector<std::string> pinned(const std::vector<int>& cores, std::vector<std::string> argv)
{
    std::string list;
    for (int core : cores)
        list += (list.empty() ? "" : ",") + std::to_string(core);
    argv.insert(argv.begin(), { "taskset", "-c", list });
    return argv;
}

std::vector<std::string> pinned(int core, std::vector<std::string> argv)
{
    return pinned(std::vector<int> { core }, std::move(argv));
}

// The most cores a server is given: four event loops and the room logic.
constexpr std::size_t kServerCoresMax = 5;

std::vector<int> Bench::serverCores(std::size_t n) const
{
    std::vector<int> cores;
    for (std::size_t i = 0; i < n && static_cast<int>(i) <= m_options.serverCore; ++i)
        cores.insert(cores.begin(), m_options.serverCore - static_cast<int>(i));
    return cores;
}

std::unique_ptr<ChildServer> Bench::startConference(std::size_t maxConnections, std::vector<std::string> extra, int core)
{
    // Every load client comes from 127.0.0.1: that one address may hold them all, and the
    // tenth kept for other addresses comes on top.
    std::vector<std::string> argv { m_options.server, "--listen", "127.0.0.1:0", "--secret-file", (m_folder / "secret").string(),
        "--max-connections", std::to_string(maxConnections + maxConnections / 9 + 10), "--max-connections-per-address",
        std::to_string(maxConnections), "--max-room-participants", "100000", "--stats-interval", "0", "--log-level", "warn" };
    // A stream's players are one account, its publisher's call partner: unless a run says
    // otherwise, an account may hold any number of connections.
    if (std::find(extra.begin(), extra.end(), "--max-account-connections") == extra.end())
        argv.insert(argv.end(), { "--max-account-connections", "100000" });
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildServer>(pinned(core < 0 ? m_options.serverCore : core, argv), "listening on rtmp");
}

std::unique_ptr<ChildServer> Bench::startRedis()
{
    const std::uint16_t port = freePort();
    return std::make_unique<ChildServer>(
        std::vector<std::string> { "redis-server", "--bind", "127.0.0.1", "--port", std::to_string(port), "--save", "",
            "--appendonly", "no", "--dir", m_folder.string(), "--logfile", (m_folder / "redis.log").string() },
        port);
}

std::unique_ptr<ChildServer> Bench::startNginx()
{
    const std::uint16_t port = freePort();
    std::ofstream conf(m_folder / "nginx.conf");
    conf << "load_module " << m_options.nginxModule << ";\n"
         << "daemon off;\nmaster_process off;\nworker_processes 1;\nworker_rlimit_nofile 20000;\n"
         << "error_log " << (m_folder / "nginx-error.log").string() << " error;\n"
         << "pid " << (m_folder / "nginx.pid").string() << ";\n"
         << "events { worker_connections 20000; }\n"
         << "rtmp { server { listen 127.0.0.1:" << port << "; chunk_size 4096; application live { live on; } } }\n";
    conf.close();
    return std::make_unique<ChildServer>(
        pinned(m_options.serverCore, { m_options.nginx, "-p", m_folder.string(), "-c", (m_folder / "nginx.conf").string() }),
        port);
}

ClientSetup Bench::conferenceClient(std::uint16_t port, const std::string& room, const std::string& name) const
{
    ClientSetup setup;
    setup.app = "quillo/room" + room;
    setup.tcUrl = std::string(m_clientTls ? "rtmps" : "rtmp") + "://127.0.0.1:" + std::to_string(port) + "/" + setup.app;
    setup.tls = m_clientTls;
    // With a web service behind the server (the history run), the accounts it knows: "chat<n>"
    // is account 1000 + n.
    const auto known = m_accountIds.find(name);
    const std::string id = known != m_accountIds.end() ? known->second
        : m_numericIds && name.starts_with("chat")     ? std::to_string(1000 + std::stoul(name.substr(4)))
                                                       : "id-" + name;
    const auto expiry
        = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(1);
    setup.args = { id, name, "user", true, true, true, true, room, "0", "bench", "owner", "bench room", "00:00",
        makeToken(m_secret, id, name, expiry) };
    return setup;
}

void Bench::makeWorkers()
{
    m_handles.clear();
    m_workers.clear();
    for (std::size_t i = 0; i < std::max<std::size_t>(1, m_options.threads); ++i)
        m_workers.push_back(std::make_unique<Worker>());
}

std::size_t Bench::connectAll(std::size_t count, const std::function<ClientSetup(std::size_t)>& setup, std::uint16_t port)
{
    constexpr std::size_t inFlight = 256;
    std::size_t started = 0;
    const auto base = sum([](Worker& w) { return w.stats.connected + w.stats.failed; });
    while (timeLeft()) {
        const auto done = sum([](Worker& w) { return w.stats.connected + w.stats.failed; }) - base;
        if (done >= count)
            break;
        while (started < count && started - done < inFlight) {
            Worker& worker = *m_workers[started % m_workers.size()];
            ClientSetup s = setup(started);
            const std::size_t index = worker.run([&worker, &s, port] {
                worker.clients.push_back(std::make_unique<LoadClient>(worker.io(), port, std::move(s), worker.stats));
                worker.clients.back()->connect();
                return worker.clients.size() - 1;
            });
            m_handles.emplace_back(&worker, index);
            ++started;
        }
        std::this_thread::sleep_for(5ms);
    }
    return sum([](Worker& w) { return w.stats.connected; });
}

void Bench::idle()
{
    makeWorkers();
    auto server = startConference(m_options.clients + 100);
    std::this_thread::sleep_for(300ms);
    const std::uint64_t rssBefore = server->rssKiB();
    const std::size_t rooms = (m_options.clients + m_options.roomSize - 1) / m_options.roomSize;
    const std::size_t connected = connectAll(
        m_options.clients,
        [&](std::size_t i) {
            return conferenceClient(server->port(), std::to_string(1 + i % rooms), "load" + std::to_string(i));
        },
        server->port());
    std::this_thread::sleep_for(1s);
    const std::uint64_t rssAfter = server->rssKiB();
    figure("conference_connected_clients", static_cast<double>(connected), "clients");
    if (connected > 0)
        figure("conference_rss_per_idle_client",
            static_cast<double>(rssAfter - std::min(rssAfter, rssBefore)) / static_cast<double>(connected), "KiB");

    m_workers.clear();
}

Bench::ChatFigures Bench::chatOn(std::size_t nodes, std::size_t clients, std::size_t roomSize, double rate,
    const std::string& prefix, bool timeOwnMessages, std::size_t loops, std::vector<std::string> extra)
{
    makeWorkers();
    std::unique_ptr<ChildServer> redis;
    std::vector<std::unique_ptr<ChildServer>> servers;
    if (nodes == 1 && loops > 0) {
        servers.push_back(std::make_unique<ChildServer>(
            pinned(serverCores(std::min(kServerCoresMax, loops + 1)),
                { m_options.server, "--listen", "127.0.0.1:0", "--secret-file", (m_folder / "secret").string(),
                    "--max-connections", std::to_string(clients + 100 + (clients + 100) / 9 + 10),
                    "--max-connections-per-address", std::to_string(clients + 100), "--max-room-participants", "100000",
                    "--stats-interval", "0", "--log-level", "warn", "--io-threads", std::to_string(loops) }),
            "listening on rtmp://"));
    } else if (nodes == 1) {
        servers.push_back(startConference(clients + 100, extra));
    } else {
        redis = startRedis();
        for (std::size_t n = 0; n < nodes; ++n) {
            const int core = std::max(0, m_options.serverCore - static_cast<int>(n));
            servers.push_back(startConference(clients + 100,
                { "--redis", "redis://127.0.0.1:" + std::to_string(redis->port()), "--node-id", "n" + std::to_string(n + 1) },
                core));
        }
    }
    const std::size_t rooms = (clients + roomSize - 1) / roomSize;
    // Client i goes to node i % nodes: every room has members on every node.
    std::size_t connected = 0;
    for (std::size_t n = 0; n < nodes; ++n) {
        const std::size_t share = clients / nodes + (n < clients % nodes ? 1 : 0);
        const std::uint16_t port = servers[n]->port();
        connected = connectAll(
            share,
            [&, n](std::size_t i) {
                const std::size_t client = i * nodes + n;
                ClientSetup setup = conferenceClient(port, std::to_string(1 + client % rooms), "chat" + std::to_string(client));
                setup.timeOwnMessages = timeOwnMessages;
                return setup;
            },
            port);
    }
    figure(prefix + "_clients", static_cast<double>(connected), "clients");
    // Each worker sends its share of messages, spread over its clients.
    const double messagesPerSecond = rate / static_cast<double>(std::min(roomSize, std::max<std::size_t>(1, connected)));
    const double perWorker = messagesPerSecond / static_cast<double>(m_workers.size());
    const auto duration = std::chrono::milliseconds(static_cast<long long>(m_options.chatSeconds * 1000));
    auto cpuOfServers = [&] {
        double total = 0;
        for (const auto& server : servers)
            total += server->cpuSeconds();
        return total;
    };
    const double cpuBefore = cpuOfServers();
    const auto start = Clock::now();
    std::vector<std::shared_ptr<net::steady_timer>> timers;
    for (auto& w : m_workers) {
        Worker* worker = w.get();
        auto timer = std::make_shared<net::steady_timer>(worker->io());
        timers.push_back(timer);
        worker->run([worker, timer, perWorker, start, duration] {
            auto sent = std::make_shared<std::uint64_t>(0);
            auto next = std::make_shared<std::size_t>(0);
            auto tick = std::make_shared<std::function<void()>>();
            *tick = [worker, timer, perWorker, start, duration, sent, next, tick] {
                const auto now = Clock::now();
                if (now - start >= duration || worker->clients.empty())
                    return;
                const double elapsed = std::chrono::duration<double>(now - start).count();
                const auto due = static_cast<std::uint64_t>(elapsed * perWorker);
                for (; *sent < due; ++*sent) {
                    LoadClient& client = *worker->clients[*next % worker->clients.size()];
                    ++*next;
                    const auto nanos
                        = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                    client.send("send_public", { "x", std::to_string(nanos), "ENGLISH", "en", "ENGLISH", "en" });
                }
                timer->expires_after(1ms);
                timer->async_wait([tick](const boost::system::error_code& ec) {
                    if (!ec)
                        (*tick)();
                });
            };
            (*tick)();
            return 0;
        });
    }
    std::this_thread::sleep_for(duration + 1s);
    const double cpu = cpuOfServers() - cpuBefore;
    const double seconds = std::chrono::duration<double>(duration).count();
    std::vector<std::uint32_t> latencies;
    std::uint64_t received = 0;
    for (auto& w : m_workers) {
        w->run([&] {
            received += w->stats.chatReceived;
            latencies.insert(latencies.end(), w->stats.latencyMicros.begin(), w->stats.latencyMicros.end());
            return 0;
        });
    }
    ChatFigures result;
    result.deliveriesPerSecond = static_cast<double>(received) / seconds;
    figure(prefix + "_deliveries_per_second", result.deliveriesPerSecond, "1/s");
    figure(prefix + "_server_cpu", 100.0 * cpu / seconds, "%");
    if (received > 0) {
        result.cpuPerDelivery = cpu / static_cast<double>(received);
        figure(prefix + "_server_cpu_per_delivery", 1e6 * result.cpuPerDelivery, "us");
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result.p50 = latencies[latencies.size() / 2] / 1000.0;
        result.p99 = latencies[latencies.size() * 99 / 100] / 1000.0;
        figure(prefix + "_latency_p50", result.p50, "ms");
        figure(prefix + "_latency_p99", result.p99, "ms");
    }
    const auto closed = sum([](Worker& w) { return w.stats.closed; });
    if (closed > 0)
        std::cerr << "chat: " << closed << " clients were disconnected\n";
    m_workers.clear();
    return result;
}

void Bench::history()
{
    const std::size_t clients = m_options.wideChatClients;
    const std::size_t rooms = (clients + m_options.chatRoomSize - 1) / m_options.chatRoomSize;
    const std::string db = (m_folder / "history.db").string();
    // Its own core, next to the conference server's.
    ChildServer web(pinned(std::max(0, m_options.serverCore - 1),
                        { m_options.web, "--db", "sqlite:" + db, "--log-level", "warn", "serve", "--listen", "127.0.0.1:0",
                            "--secret-file", (m_folder / "secret").string(), "--sqlite-sync", "normal" }),
        "listening on http://");
    // The chat clients' accounts and rooms, made straight in the database the service made.
    const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(clients)
        + ") INSERT INTO accounts (id, name, name_fold, pass_hash, created, name_key) SELECT 1000 + i, 'chat' || i, 'chat' || i, "
          "'!', 0, 'chat' || i FROM n; WITH RECURSIVE r(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM r WHERE i < "
        + std::to_string(rooms)
        + ") INSERT INTO rooms (id, owner_id, roomname, name_fold, type, privacy, description, created) "
          "SELECT i, 1, 'bench ' || i, 'bench ' || i, '0', '0', 'bench', 0 FROM r;";
    const auto filled = quillo::test::runToEnd({ "sqlite3", db, sql }, true);
    if (filled.code != 0)
        throw std::runtime_error("history: cannot fill the web service's database: " + filled.output);
    m_numericIds = true;
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/";
    const auto off = chatOn(1, clients, m_options.chatRoomSize, m_options.chatRate, "conference_chat_history_off", true, 0,
        { "--web-url", url, "--history-buffer", "0" });
    const auto on = chatOn(
        1, clients, m_options.chatRoomSize, m_options.chatRate, "conference_chat_history_on", true, 0, { "--web-url", url });
    m_numericIds = false;
    std::this_thread::sleep_for(1s); // the last batch
    const auto kept = quillo::test::runToEnd({ "sqlite3", db, "SELECT count(*) FROM chat_lines;" });
    figure("conference_chat_history_lines_kept", kept.code == 0 ? std::stod("0" + kept.output) : 0.0, "lines");
    if (off.p99 > 0)
        figure("conference_chat_history_on_minus_off_p99", on.p99 - off.p99, "ms");
}

double Bench::bareSender()
{
    // A receivePublicMsg as the chat run's clients get it: the call and a full chunk header.
    const std::vector<rtmp::AmfValue> args { "chat1234", std::string(19, '1'), "ENGLISH", "en", "ENGLISH", "en" };
    BareSenderRun run;
    run.clients = m_options.wideChatClients;
    run.roomSize = m_options.chatRoomSize;
    run.deliveriesPerSecond = m_options.chatRate;
    run.seconds = m_options.chatSeconds;
    run.bytesPerDelivery = rtmp::encodeCall("receivePublicMsg", args)->size() + 12;
    run.senderCores = serverCores(kServerCoresMax);
    run.receiverThreads = m_options.threads;
    const BareSenderResult result = runBareSender(run);
    figure("bare_sender_clients", static_cast<double>(result.connected), "clients");
    figure("bare_sender_bytes_per_delivery", static_cast<double>(run.bytesPerDelivery), "bytes");
    figure("bare_sender_deliveries_per_second", result.deliveriesPerSecond, "1/s");
    figure("bare_sender_cpu_per_delivery", 1e6 * result.cpuSecondsPerDelivery, "us");
    return result.cpuSecondsPerDelivery;
}

void Bench::cluster()
{
    const std::size_t clients = m_options.wideChatClients > 0 ? m_options.wideChatClients : m_options.chatClients;
    if (m_lastWide.deliveriesPerSecond == 0)
        m_lastWide = chatOn(1, clients, m_options.chatRoomSize, m_options.chatRate, "conference_chat_wide");
    const ChatFigures three = chatOn(3, clients, m_options.chatRoomSize, m_options.chatRate, "conference_cluster3_chat");
    if (m_lastWide.deliveriesPerSecond > 0)
        figure("conference_cluster3_vs_one_node_deliveries", three.deliveriesPerSecond / m_lastWide.deliveriesPerSecond, "x");
    if (m_lastWide.p99 > 0)
        figure("conference_cluster3_vs_one_node_p99", three.p99 / m_lastWide.p99, "x");
    // Lines between two clients, timed at the other one: on one node, then across two.
    const ChatFigures local = chatOn(1, 2, 2, 200, "conference_local_message", false);
    const ChatFigures across = chatOn(2, 2, 2, 200, "conference_cross_node_message", false);
    if (local.p50 > 0)
        figure("conference_cross_node_vs_local_p50", across.p50 / local.p50, "x");
}

double Bench::relayOn(ChildServer& server, bool conference, std::size_t players, std::size_t& keptUp, double& cpuShare,
    ChildServer* edge, LoadClient::Shape shape)
{
    makeWorkers();
    m_handles.clear();
    const std::size_t groups = m_options.publishers;
    ChildServer& playersServer = edge ? *edge : server;
    auto cpuSeconds = [&] { return server.cpuSeconds() + (edge ? edge->cpuSeconds() : 0); };
    auto setup = [&](const std::string& room, const std::string& name, std::uint16_t port) {
        if (conference)
            return conferenceClient(port, m_videoRoom.empty() ? room : m_videoRoom, name);
        ClientSetup s;
        s.app = "live";
        s.tcUrl = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live";
        return s;
    };
    // Clients 0..groups-1 publish; then come the players, group by group. A group's players are
    // one user, the publisher's call partner.
    auto publisher = [&](std::size_t k) { return m_handles[k]; };
    auto player = [&](std::size_t k, std::size_t j) { return m_handles[groups + k * players + j]; };
    connectAll(
        groups, [&](std::size_t k) { return setup(std::to_string(k + 1), "pub" + std::to_string(k), server.port()); },
        server.port());
    connectAll(
        groups * players,
        [&](std::size_t i) {
            return setup(std::to_string(i / players + 1), "view" + std::to_string(i / players), playersServer.port());
        },
        playersServer.port());
    if (m_handles.size() < groups * (players + 1))
        return 0;
    if (conference && m_videoRoom.empty()) {
        // The first player of each group rings the publisher, which accepts.
        for (std::size_t k = 0; k < groups; ++k) {
            onClient(publisher(k), [k](LoadClient& c) { c.acceptCalls("pub" + std::to_string(k)); });
            onClient(player(k, 0), [k](LoadClient& c) {
                c.send("request_private_call", { "view" + std::to_string(k), "id-pub" + std::to_string(k) });
            });
        }
        while (timeLeft() && sum([](Worker& w) { return w.stats.accepted; }) < groups)
            std::this_thread::sleep_for(10ms);
    }
    for (std::size_t k = 0; k < groups; ++k)
        onClient(publisher(k), [k, shape](LoadClient& c) { c.publish("pub" + std::to_string(k), shape); });
    std::this_thread::sleep_for(500ms);
    for (std::size_t k = 0; k < groups; ++k) {
        for (std::size_t j = 0; j < players; ++j)
            onClient(player(k, j), [k](LoadClient& c) { c.play("pub" + std::to_string(k)); });
    }
    while (timeLeft() && sum([](Worker& w) { return w.stats.playing; }) < groups * players)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s); // warm up: every player past its first key frame

    auto playerBytes = [&] {
        std::vector<std::uint64_t> bytes;
        for (std::size_t k = 0; k < groups; ++k) {
            for (std::size_t j = 0; j < players; ++j) {
                auto [worker, index] = player(k, j);
                bytes.push_back(worker->run([worker = worker, index = index] { return worker->clients[index]->mediaBytes(); }));
            }
        }
        return bytes;
    };
    auto playerMessages = [&] {
        std::uint64_t total = 0;
        for (std::size_t k = 0; k < groups; ++k) {
            for (std::size_t j = 0; j < players; ++j) {
                auto [worker, index] = player(k, j);
                total += worker->run([worker = worker, index = index] { return worker->clients[index]->mediaMessages(); });
            }
        }
        return total;
    };
    const auto before = playerBytes();
    const std::uint64_t messagesBefore = playerMessages();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(m_options.relaySeconds * 1000)));
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = playerBytes();
    const std::uint64_t delivered = playerMessages() - messagesBefore;
    m_cpuPerMessage = delivered > 0 ? cpu / static_cast<double>(delivered) : 0;
    // 300 kbit/s is 37,500 bytes a second; a player keeps up with 90 % of it.
    const double expected = 37500.0 * seconds * 0.9;
    keptUp = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (static_cast<double>(after[i] - before[i]) >= expected)
            ++keptUp;
    }
    cpuShare = cpu / seconds;
    double total = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        total += static_cast<double>(after[i] - before[i]);
    m_playerKbps = after.empty() ? 0 : total * 8 / 1000 / seconds / static_cast<double>(after.size());
    m_workers.clear();
    return cpuShare > 0 ? static_cast<double>(keptUp) / cpuShare : 0;
}

void Bench::videoRoom()
{
    const std::size_t publishers = m_options.videoPublishers;
    const std::size_t players = m_options.videoPlayersPerPublisher;
    const std::size_t savedPublishers = m_options.publishers;
    m_options.publishers = publishers;
    std::size_t keptUp = 0;
    double share = 0;
    // The call-partner relay of the same shape, for the figure beside it.
    {
        auto server = startConference(publishers * (players + 1) + 100);
        relayOn(*server, true, players, keptUp, share);
    }
    const double relayPerMessage = m_cpuPerMessage;
    figure("conference_relay_9x9_players", static_cast<double>(keptUp), "players");
    figure("conference_relay_9x9_cpu_per_message", 1e6 * relayPerMessage, "us");

    // The web service's accounts and the video room, made with its administration commands.
    const std::string db = "sqlite:" + (m_folder / "video.db").string();
    const std::string secret = (m_folder / "secret").string();
    auto admin = [&](std::vector<std::string> args, const std::string& input = {}) {
        std::vector<std::string> argv { m_options.web };
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), { "--db", db });
        std::string command;
        for (const std::string& word : argv)
            command += "'" + word + "' ";
        if (!input.empty())
            command = "printf '%s\\n' '" + input + "' | " + command;
        const auto done = quillo::test::runToEnd({ "bash", "-c", command });
        if (done.code != 0)
            throw std::runtime_error("quillo-web " + args.front() + " failed: " + done.output);
        return done.output;
    };
    m_accountIds.clear();
    for (std::size_t k = 0; k < publishers; ++k) {
        for (const std::string prefix : { "pub", "view" }) {
            const std::string name = prefix + std::to_string(k);
            std::string id = admin({ "add-user", name }, "bench password");
            id.erase(std::remove_if(id.begin(), id.end(), [](char c) { return c < '0' || c > '9'; }), id.end());
            m_accountIds[name] = id;
        }
    }
    admin({ "add-room", "--owner", "pub0", "--name", "Video bench" });
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::istringstream listing(admin({ "list-rooms" }));
             for (std::string l; std::getline(listing, l);)
                 lines.push_back(l);
             return lines;
         }()) {
        if (line.find("\tVideo bench\t") != std::string::npos)
            m_videoRoom = line.substr(0, line.find('\t'));
    }
    if (m_videoRoom.empty())
        throw std::runtime_error("the video bench room was not made");
    admin({ "set-room-video", "--room", m_videoRoom, "on" });
    {
        ChildServer web({ m_options.web, "serve", "--listen", "127.0.0.1:0", "--db", db, "--secret-file", secret,
                            "--max-connections-per-address", "10000" },
            "quillo-web listening on");
        auto server = startConference(
            publishers * (players + 1) + 100, { "--web-url", "http://127.0.0.1:" + std::to_string(web.port()) + "/" });
        relayOn(*server, true, players, keptUp, share);
    }
    m_videoRoom.clear();
    m_accountIds.clear();
    m_options.publishers = savedPublishers;
    figure("conference_video_room_players", static_cast<double>(keptUp), "players");
    figure("conference_video_room_cpu", 100 * share, "%");
    figure("conference_video_room_cpu_per_message", 1e6 * m_cpuPerMessage, "us");
    if (relayPerMessage > 0)
        figure("conference_video_room_cpu_per_message_over_relay", m_cpuPerMessage / relayPerMessage, "x");
}

void Bench::relay()
{
    std::size_t keptUp = 0;
    double share = 0;
    double ours = 0;
    const std::size_t players = m_options.playersPerPublisher;
    {
        auto server = startConference(m_options.publishers * (players + 1) + 100);
        ours = relayOn(*server, true, players, keptUp, share);
    }
    figure("conference_relay_players", static_cast<double>(keptUp), "players");
    figure("conference_relay_cpu", 100 * share, "%");
    figure("conference_relay_player_rate", m_playerKbps, "kbit/s");
    figure("conference_relay_players_per_cpu_second", ours, "players");
    if (timeLeft())
        relayTls(ours);
    // The same players on another node than their publishers: it pulls each stream once from
    // the publishers' node (each node on its own core).
    if (timeLeft()) {
        auto redis = startRedis();
        const std::string url = "redis://127.0.0.1:" + std::to_string(redis->port());
        auto origin = startConference(m_options.publishers * (players + 1) + 100, { "--redis", url, "--node-id", "n1" });
        auto edge = startConference(m_options.publishers * (players + 1) + 100, { "--redis", url, "--node-id", "n2" },
            std::max(0, m_options.serverCore - 1));
        const double across = relayOn(*origin, true, players, keptUp, share, edge.get());
        figure("conference_relay_cross_node_players", static_cast<double>(keptUp), "players");
        figure("conference_relay_cross_node_cpu", 100 * share, "%");
        figure("conference_relay_cross_node_players_per_cpu_second", across, "players");
        if (ours > 0)
            figure("conference_relay_cross_node_vs_one_node", across / ours, "x");
    }
    double theirs = 0;
    if (timeLeft()) {
        try {
            auto nginx = startNginx();
            theirs = relayOn(*nginx, false, players, keptUp, share);
            figure("nginx_rtmp_relay_players", static_cast<double>(keptUp), "players");
            figure("nginx_rtmp_relay_cpu", 100 * share, "%");
            figure("nginx_rtmp_relay_player_rate", m_playerKbps, "kbit/s");
            figure("nginx_rtmp_relay_players_per_cpu_second", theirs, "players");
            if (theirs > 0)
                figure("conference_relay_vs_nginx_rtmp", ours / theirs, "x");
        } catch (const std::exception& e) {
            std::cerr << "nginx-rtmp: " << e.what() << '\n';
        }
    }
    if (timeLeft())
        relayClientShaped(ours, theirs);
    // The published anchor: 4,000 players on one core.
    const std::size_t anchor = m_options.anchorPlayersPerPublisher;
    if (anchor > 0 && timeLeft()) {
        auto server = startConference(m_options.publishers * (anchor + 1) + 100);
        const double perCpu = relayOn(*server, true, anchor, keptUp, share);
        figure("conference_relay_anchor_players", static_cast<double>(keptUp), "players");
        figure("conference_relay_anchor_cpu", 100 * share, "%");
        figure("conference_relay_anchor_players_per_cpu_second", perCpu, "players");
    }
}

void Bench::relayClientShaped(double bundledOurs, double bundledTheirs)
{
    std::size_t keptUp = 0;
    double share = 0;
    const std::size_t players = m_options.playersPerPublisher;
    const auto shape = LoadClient::Shape::ClientShaped;
    double ours = 0;
    {
        auto server = startConference(m_options.publishers * (players + 1) + 100);
        ours = relayOn(*server, true, players, keptUp, share, nullptr, shape);
    }
    figure("conference_relay_client_shape_players", static_cast<double>(keptUp), "players");
    figure("conference_relay_client_shape_cpu", 100 * share, "%");
    figure("conference_relay_client_shape_player_rate", m_playerKbps, "kbit/s");
    figure("conference_relay_client_shape_players_per_cpu_second", ours, "players");
    if (bundledOurs > 0)
        figure("conference_relay_client_shape_vs_bundled", ours / bundledOurs, "x");
    if (!timeLeft())
        return;
    try {
        auto nginx = startNginx();
        const double theirs = relayOn(*nginx, false, players, keptUp, share, nullptr, shape);
        figure("nginx_rtmp_relay_client_shape_players", static_cast<double>(keptUp), "players");
        figure("nginx_rtmp_relay_client_shape_cpu", 100 * share, "%");
        figure("nginx_rtmp_relay_client_shape_player_rate", m_playerKbps, "kbit/s");
        figure("nginx_rtmp_relay_client_shape_players_per_cpu_second", theirs, "players");
        if (bundledTheirs > 0)
            figure("nginx_rtmp_relay_client_shape_vs_bundled", theirs / bundledTheirs, "x");
        if (theirs > 0)
            figure("conference_relay_client_shape_vs_nginx_rtmp", ours / theirs, "x");
    } catch (const std::exception& e) {
        std::cerr << "nginx-rtmp: " << e.what() << '\n';
    }
}

std::vector<std::string> Bench::tlsFlags()
{
    if (!m_certs)
        m_certs = std::make_unique<quillo::test::TestCertificates>(m_folder / "certs");
    return { "--tls-cert", m_certs->cert.string(), "--tls-key", m_certs->key.string() };
}

void Bench::relayTls(double plainPerCpu)
{
    std::size_t keptUp = 0;
    double share = 0;
    const std::size_t players = m_options.playersPerPublisher;
    double perCpu = 0;
    {
        auto server = startConference(m_options.publishers * (players + 1) + 100, tlsFlags());
        std::string error;
        m_clientTls = rtmp::asio::makeClientTlsContext(m_certs->ca.string(), error);
        if (!m_clientTls)
            throw std::runtime_error("client TLS: " + error);
        perCpu = relayOn(*server, true, players, keptUp, share);
        m_clientTls.reset();
    }
    figure("conference_relay_tls_players", static_cast<double>(keptUp), "players");
    figure("conference_relay_tls_cpu", 100 * share, "%");
    figure("conference_relay_tls_player_rate", m_playerKbps, "kbit/s");
    figure("conference_relay_tls_players_per_cpu_second", perCpu, "players");
    if (plainPerCpu > 0)
        figure("conference_relay_tls_vs_plain", perCpu / plainPerCpu, "x");
    if (timeLeft())
        handshakes();
}

void Bench::handshakes()
{
    const std::size_t count = m_options.tlsHandshakes;
    if (count == 0)
        return;
    auto server = startConference(count + 100, tlsFlags());
    std::string error;
    auto trust = rtmp::asio::makeClientTlsContext(m_certs->ca.string(), error);
    if (!trust)
        throw std::runtime_error("client TLS: " + error);
    // Every client starts its TCP connect and TLS handshake in the same turn of one loop; each
    // handshake is timed from its connect to its end.
    net::io_context io(1);
    using Stream = net::ssl::stream<net::ip::tcp::socket>;
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<double> millis;
    std::size_t failed = 0;
    const net::ip::tcp::endpoint endpoint(net::ip::address_v4::loopback(), server->port());
    const double cpuBefore = server->cpuSeconds();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        auto& stream = *streams.emplace_back(std::make_unique<Stream>(io, *trust));
        stream.set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
        stream.next_layer().async_connect(
            endpoint, [&stream, &millis, &failed, begun = Clock::now()](const boost::system::error_code& ec) {
                if (ec) {
                    ++failed;
                    return;
                }
                stream.async_handshake(
                    net::ssl::stream_base::client, [&millis, &failed, begun](const boost::system::error_code& hec) {
                        if (hec)
                            ++failed;
                        else
                            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                    });
            });
    }
    io.run_for(std::chrono::seconds(120));
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = server->cpuSeconds() - cpuBefore;
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) {
        return millis.empty()
            ? 0.0
            : millis[std::min(millis.size() - 1, static_cast<std::size_t>(q * static_cast<double>(millis.size())))];
    };
    figure("conference_tls_handshakes", static_cast<double>(millis.size()), "clients");
    figure("conference_tls_handshakes_failed", static_cast<double>(failed), "clients");
    figure("conference_tls_handshake_p50", at(0.5), "ms");
    figure("conference_tls_handshake_p99", at(0.99), "ms");
    figure("conference_tls_handshake_last", millis.empty() ? 0.0 : millis.back(), "ms");
    figure("conference_tls_handshakes_all_done", wall, "ms");
    if (!millis.empty())
        figure("conference_tls_server_cpu_per_handshake", 1000 * cpu / static_cast<double>(millis.size()), "ms");
}

// Sends from a worker's clients at `perClient` calls a second each until `duration` has passed;
// `call(client, n)` sends the n-th call of a client.
void sendAtRate(Worker& worker, double perClient, Clock::duration duration, std::function<void(LoadClient&, std::uint64_t)> call)
{
    auto timer = std::make_shared<net::steady_timer>(worker.io());
    worker.run([&worker, timer, perClient, duration, call = std::move(call)] {
        const auto start = Clock::now();
        auto sent = std::make_shared<std::uint64_t>(0);
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [&worker, timer, perClient, start, duration, sent, tick, call] {
            const auto now = Clock::now();
            if (now - start >= duration || worker.clients.empty()) {
                *tick = nullptr; // lets go of the cycle
                return;
            }
            const auto due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() * perClient);
            for (; *sent < due; ++*sent)
                for (auto& client : worker.clients)
                    call(*client, *sent);
            timer->expires_after(1ms);
            timer->async_wait([tick](const boost::system::error_code& ec) {
                if (!ec && *tick)
                    (*tick)();
            });
        };
        (*tick)();
        return 0;
    });
}

std::string nowNanos()
{
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

void Bench::honestChat(ChildServer& server, Worker& honest, const std::string& prefix)
{
    honest.run([&] {
        honest.stats.latencyMicros.clear();
        return 0;
    });
    const auto duration = std::chrono::milliseconds(static_cast<long long>(m_options.hostileSeconds * 1000));
    const double cpuBefore = server.cpuSeconds();
    // Only the first honest client talks; both hear it.
    sendAtRate(honest, m_options.honestRate, duration, [&honest](LoadClient& client, std::uint64_t) {
        if (&client == honest.clients.front().get())
            client.send("send_public", { "honest", nowNanos(), "ENGLISH", "en", "ENGLISH", "en" });
    });
    std::this_thread::sleep_for(duration + 500ms);
    const double cpu = server.cpuSeconds() - cpuBefore;
    auto latencies = honest.run([&] { return honest.stats.latencyMicros; });
    figure(prefix + "_server_cpu", 100.0 * cpu / std::chrono::duration<double>(duration).count(), "%");
    figure(prefix + "_messages", static_cast<double>(latencies.size()), "deliveries");
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    figure(prefix + "_latency_p50", latencies[latencies.size() / 2] / 1000.0, "ms");
    figure(prefix + "_latency_p99", latencies[latencies.size() * 99 / 100] / 1000.0, "ms");
    figure(prefix + "_latency_max", latencies.back() / 1000.0, "ms");
}

void Bench::hostile()
{
    makeWorkers();
    const std::size_t idleClients = m_options.hostileIdleClients;
    std::vector<std::string> flags { "--max-account-connections", std::to_string(m_options.hostileConnections) };
    if (m_options.fanoutBurst > 0)
        flags.insert(flags.end(), { "--fanout-burst", std::to_string(m_options.fanoutBurst) });
    auto server = startConference(idleClients + m_options.hostileConnections + 100, flags);
    const std::size_t rooms = std::max<std::size_t>(1, (idleClients + m_options.roomSize - 1) / m_options.roomSize);
    const std::size_t connected = connectAll(
        idleClients,
        [&](std::size_t i) {
            return conferenceClient(server->port(), std::to_string(1 + i % rooms), "idle" + std::to_string(i));
        },
        server->port());
    figure("conference_hostile_idle_clients", static_cast<double>(connected), "clients");

    // The honest pair has a room of its own (its chat stays within its fan-out share), and a
    // thread of its own.
    Worker honest;
    for (const char* name : { "honest-a", "honest-b" }) {
        honest.run([&] {
            honest.clients.push_back(std::make_unique<LoadClient>(
                honest.io(), server->port(), conferenceClient(server->port(), "100000", name), honest.stats));
            honest.clients.back()->connect();
            return 0;
        });
    }
    for (int i = 0; i < 500 && honest.run([&] { return honest.stats.connected; }) < 2; ++i)
        std::this_thread::sleep_for(10ms);
    honestChat(*server, honest, "conference_honest_alone");

    // One account: one more connection than it may hold, each at its full call rate, every call
    // a presence change that the whole server would see (beyond the account's fan-out share it
    // reaches only the sender, which costs the account nothing else: it stays connected).
    Worker hostile;
    for (std::size_t i = 0; i <= m_options.hostileConnections; ++i) {
        hostile.run([&] {
            hostile.clients.push_back(std::make_unique<LoadClient>(
                hostile.io(), server->port(), conferenceClient(server->port(), "2", "hostile"), hostile.stats));
            hostile.clients.back()->connect();
            return 0;
        });
    }
    for (int i = 0;
         i < 300 && hostile.run([&] { return hostile.stats.connected + hostile.stats.failed; }) <= m_options.hostileConnections;
         ++i)
        std::this_thread::sleep_for(10ms);
    figure("conference_hostile_connections_accepted", static_cast<double>(hostile.run([&] { return hostile.stats.connected; })),
        "connections");
    const auto deliveriesBefore = sum([](Worker& w) { return w.stats.calls; });
    const auto duration = std::chrono::milliseconds(static_cast<long long>(m_options.hostileSeconds * 1000 + 500));
    sendAtRate(hostile, m_options.hostileCallsPerSecond, duration, [](LoadClient& client, std::uint64_t n) {
        client.send("changeProfilGlobal", { "hostile", "false", "user", n % 2 == 0 ? "true" : "false", "false" });
    });
    honestChat(*server, honest, "conference_honest_beside_hostile");
    const auto deliveries = sum([](Worker& w) { return w.stats.calls; }) - deliveriesBefore;
    figure("conference_hostile_callbacks_to_idle_clients", static_cast<double>(deliveries), "callbacks");
    figure("conference_hostile_connections_cut", static_cast<double>(hostile.run([&] { return hostile.stats.closed; })),
        "connections");
    honest.run([&] {
        honest.clients.clear();
        return 0;
    });
    hostile.run([&] {
        hostile.clients.clear();
        return 0;
    });
    m_workers.clear();
}

void Bench::silent()
{
    auto server = startConference(m_options.silentConnections + 100);
    std::this_thread::sleep_for(300ms);
    const std::uint64_t rssBefore = server->rssKiB();
    std::vector<int> sockets;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < m_options.silentConnections && timeLeft(); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        sockets.push_back(fd);
    }
    std::this_thread::sleep_for(1s); // well inside the handshake time-out
    const std::uint64_t rssAfter = server->rssKiB();
    figure("conference_silent_connections", static_cast<double>(sockets.size()), "connections");
    figure("conference_silent_rss_before", static_cast<double>(rssBefore), "KiB");
    figure("conference_silent_rss_after", static_cast<double>(rssAfter), "KiB");
    if (!sockets.empty())
        figure("conference_silent_rss_per_connection",
            static_cast<double>(rssAfter - std::min(rssAfter, rssBefore)) / static_cast<double>(sockets.size()), "KiB");
    for (const int fd : sockets)
        ::close(fd);
}

// Keeps the load generator's threads off the core the measured server is pinned to.
void avoidCore(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        return;
    CPU_CLR(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Lets the bench open as many sockets as it is allowed to; the server inherits the limit.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace
} // namespace quillo::conference::bench

int main(int argc, char** argv)
{
    using namespace quillo::conference::bench;
    Options options;
    CLI::App cli { "conference_load: load generator for quillo-conference (loopback only)" };
    cli.add_option("--server", options.server, "quillo-conference binary")->capture_default_str();
    cli.add_option("--nginx", options.nginx, "nginx binary (with the rtmp module) for the relay comparison")
        ->capture_default_str();
    cli.add_option("--clients", options.clients, "idle clients to connect")->check(CLI::Range(1, 15000))->capture_default_str();
    cli.add_option("--room-size", options.roomSize, "clients per room")->check(CLI::Range(1, 1000))->capture_default_str();
    cli.add_option("--chat-clients", options.chatClients, "clients of the chat run")
        ->check(CLI::Range(1, 15000))
        ->capture_default_str();
    cli.add_option("--wide-chat-clients", options.wideChatClients, "clients of the second chat run (0: none)")
        ->check(CLI::Range(0, 15000))
        ->capture_default_str();
    cli.add_option("--wide-chat-loops", options.wideChatLoops, "the server's event loops in each further wide chat run")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    cli.add_option("--chat-room-size", options.chatRoomSize, "clients per room in the chat run")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    cli.add_option("--chat-rate", options.chatRate, "chat deliveries per second offered")
        ->check(CLI::Range(1.0, 2e6))
        ->capture_default_str();
    cli.add_option("--chat-seconds", options.chatSeconds, "length of the chat run")
        ->check(CLI::Range(1.0, 60.0))
        ->capture_default_str();
    cli.add_option("--publishers", options.publishers, "relayed streams")->check(CLI::Range(1, 100))->capture_default_str();
    cli.add_option("--players-per-publisher", options.playersPerPublisher, "players of each stream")
        ->check(CLI::Range(1, 2000))
        ->capture_default_str();
    cli.add_option("--anchor-players-per-publisher", options.anchorPlayersPerPublisher,
           "players of each stream in the run of our server alone (0: none)")
        ->check(CLI::Range(0, 2000))
        ->capture_default_str();
    cli.add_option("--relay-seconds", options.relaySeconds, "length of each relay measurement")
        ->check(CLI::Range(1.0, 60.0))
        ->capture_default_str();
    cli.add_option("--tls-handshakes", options.tlsHandshakes, "clients that start a TLS handshake at once (0: none)")
        ->check(CLI::Range(0, 10000))
        ->capture_default_str();
    cli.add_option("--threads", options.threads, "load generator threads")->check(CLI::Range(1, 32))->capture_default_str();
    cli.add_option("--server-core", options.serverCore, "core the servers are pinned to (-1: the last)")->capture_default_str();
    cli.add_option("--time-limit", options.timeLimit, "seconds the whole run may take")
        ->check(CLI::Range(10.0, 3600.0))
        ->capture_default_str();
    cli.add_option("--hostile-idle-clients", options.hostileIdleClients, "idle clients of the hostile run")
        ->check(CLI::Range(1, 15000))
        ->capture_default_str();
    cli.add_option("--hostile-connections", options.hostileConnections, "connections one account may hold (the server's cap)")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    cli.add_option("--hostile-calls-per-second", options.hostileCallsPerSecond, "calls a second on each hostile connection")
        ->check(CLI::Range(1.0, 10000.0))
        ->capture_default_str();
    cli.add_option("--honest-rate", options.honestRate, "honest chat messages a second")
        ->check(CLI::Range(1.0, 1000.0))
        ->capture_default_str();
    cli.add_option("--hostile-seconds", options.hostileSeconds, "length of each honest chat measurement")
        ->check(CLI::Range(1.0, 60.0))
        ->capture_default_str();
    cli.add_option(
           "--fanout-burst", options.fanoutBurst, "the server's fan-out burst per account in the hostile run (0: its default)")
        ->capture_default_str();
    cli.add_option("--silent-connections", options.silentConnections, "connections of the silent run")
        ->check(CLI::Range(1, 15000))
        ->capture_default_str();
    bool skipVideo = false;
    cli.add_flag("--no-video-room", skipVideo, "skip the video room run");
    cli.add_option("--web", options.web, "quillo-web binary (the video room and history runs)")->capture_default_str();
    cli.add_option("--video-publishers", options.videoPublishers, "publishers of the video room run")
        ->check(CLI::Range(1, 9))
        ->capture_default_str();
    cli.add_option("--video-players-per-publisher", options.videoPlayersPerPublisher, "players of each stream in the video room")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    bool skipIdle = false, skipChat = false, skipRelay = false, skipCluster = false, skipHostile = false, skipSilent = false;
    cli.add_flag("--no-idle", skipIdle, "skip the idle run");
    cli.add_flag("--no-chat", skipChat, "skip the chat run");
    cli.add_flag("--no-relay", skipRelay, "skip the relay runs");
    cli.add_flag("--no-cluster", skipCluster, "skip the runs over several nodes sharing Redis");
    cli.add_flag("--no-hostile", skipHostile, "skip the hostile run");
    cli.add_flag("--no-silent", skipSilent, "skip the silent run");
    bool skipHistory = false;
    cli.add_flag("--no-history", skipHistory, "skip the run with the chat kept by quillo-web");
    CLI11_PARSE(cli, argc, argv);

    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    if (options.serverCore < 0)
        options.serverCore = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    // Off every core a server may be given (the chat runs with several loops use five).
    for (std::size_t i = 0; i < kServerCoresMax && static_cast<int>(i) <= options.serverCore; ++i)
        avoidCore(options.serverCore - static_cast<int>(i));
    try {
        Bench bench(options);
        if (!skipIdle)
            bench.idle();
        if (!skipChat) {
            bench.chat(options.chatClients, options.chatRoomSize, "conference_chat");
            if (options.wideChatClients > 0) {
                bench.chat(options.wideChatClients, options.chatRoomSize, "conference_chat_wide");
                std::vector<std::pair<std::string, double>> perDelivery;
                for (std::size_t loops : options.wideChatLoops) {
                    const std::string prefix = "conference_chat_wide_" + std::to_string(loops) + (loops == 1 ? "loop" : "loops");
                    const auto figures
                        = bench.chatOn(1, options.wideChatClients, options.chatRoomSize, options.chatRate, prefix, true, loops);
                    perDelivery.emplace_back(prefix, figures.cpuPerDelivery);
                }
                const double bare = options.wideChatLoops.empty() ? 0 : bench.bareSender();
                for (const auto& [prefix, cpu] : perDelivery) {
                    if (bare > 0 && cpu > 0)
                        figure(prefix + "_cpu_per_delivery_over_bare_sender", cpu / bare, "x");
                }
            }
        }
        if (!skipCluster)
            bench.cluster();
        if (!skipRelay)
            bench.relay();
        if (!skipVideo)
            bench.videoRoom();
        if (!skipHostile)
            bench.hostile();
        if (!skipSilent)
            bench.silent();
        if (!skipHistory && options.wideChatClients > 0)
            bench.history();
    } catch (const std::exception& e) {
        std::cerr << "conference_load: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
