// How long a call with a result takes over the conference connection: "getUserList" in a room
// of 50 participants, from the client's call() to its responder, against the real
// quillo-conference on loopback. Beside it, the limit: a bare TCP round trip that sends a small
// request and gets back a reply of the same size as the call's, in the same run. Like for like:
// the echo is a process of its own that waits in epoll and reads and writes the socket, as the
// server does; the calling connection's event loop watches its one socket, as the echo client's
// does (the 49 other participants connect from a thread of their own); the bench, its threads,
// the server and the echo share one core (the last, or QUILLO_BENCH_CORE), so both round trips
// pay the same switches. CPU time per round trip is measured on both sides of both.
//
// Prints `figure <name> <value> <unit>` lines: p50 and p99 of both, their ratio, CPU per call.

#include "common/SecretFile.h"
#include "common/Token.h"
#include "client/conference/AmfValues.h"
#include "qt/QtConference.h"
#include "platform/StatusEvent.h"
#include "support/process/ChildProcess.h"
#include "support/qt/QtWait.h"
#include "support/servers/ServerProcess.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Also the number of list entries a reply must hold for the run to count.
constexpr int kParticipants = 50;
// Round trips made before sampling starts, in both measurements. They run through the same code
// and are only kept out of the samples.
constexpr int kWarmUp = 200;
constexpr int kSamples = 3000;
// Applies to each wait separately: once for connecting, once for the conference calls and once for
// the TCP round trips.
constexpr auto kStepLimit = 60s;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The index is p times the count,
// cut to a whole number and held to the last element: with 3000 samples, 0.50 reads index 1500 and
// 0.99 reads 2970. The samples must not be empty; main returns before calling this if either run
// has none.
double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t at = std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())));
    return samples[at];
}

// The event loop until `done` holds, checked every millisecond.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return quillo::test::runEventLoopUntil(done, limit, 1ms);
}

// ── the conference call ──

// CPU time of a process so far, its threads summed, in nanoseconds (the scheduler's own count,
// finer than the clock ticks of /proc/<pid>/stat).
double cpuNanosOf(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return 0;
    double total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu)
            total += onCpu;
    }
    ::closedir(dir);
    return total;
}

// CPU time of this process so far, in nanoseconds.
double ownCpuNanos()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// CPU per round trip over a run of `count`: the client's (this process) and the server's.
struct CpuPerCall {
    double client { 0 }; // microseconds
    double server { 0 };
};

class CpuMeter {
public:
    explicit CpuMeter(pid_t server)
        : m_server(server)
        , m_client0(ownCpuNanos())
        , m_server0(cpuNanosOf(server))
    {
    }
    CpuPerCall per(int count) const
    {
        return { (ownCpuNanos() - m_client0) / 1e3 / count, (cpuNanosOf(m_server) - m_server0) / 1e3 / count };
    }

private:
    pid_t m_server;
    double m_client0;
    double m_server0;
};

struct CallRun {
    std::vector<double> samples;
    std::size_t replyBytes { 0 }; // the reply message on the wire: body and chunk headers
    CpuPerCall cpu;
};

struct Participant {
    std::string id;
    std::string name;
};

Participant participant(int i)
{
    return { std::to_string(1000 + i), "bench" + std::to_string(i) };
}

// Opens a connection for each participant and runs the loop until all have answered; returns
// the number that connected.
int connectAll(const std::string& roomUrl, const std::vector<unsigned char>& secret, const std::vector<Participant>& who,
    std::vector<std::shared_ptr<quillo::NetConnection>>& clients)
{
    int connected = 0;
    int failed = 0;
    std::vector<quillo::Subscription> subscriptions; // end with this frame: later reports count nowhere
    const auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
    for (const Participant& p : who) {
        auto client = quillo::QtConference().createConnection();
        subscriptions.push_back(
            client->on<quillo::StatusEvent>(quillo::StatusEvent::NET_STATUS, [&connected, &failed](const quillo::StatusEvent& e) {
                if (e.code() == "NetConnection.Connect.Success")
                    ++connected;
                else
                    ++failed;
            }));
        client->connect(roomUrl,
            { p.id, p.name, "user", true, true, true, true, "50", "0", "bench room", "bench0", "fifty people",
                "02:00:00:00:00:00", quillo::makeToken(secret, p.id, p.name, expiry) });
        clients.push_back(std::move(client));
    }
    const int expected = static_cast<int>(who.size());
    runUntil([&] { return connected + failed == expected; }, kStepLimit);
    return connected;
}

// The room's other participants, connected from a thread and event loop of their own, so that
// they fill the server's list without adding their sockets to the caller's loop.
class RoomFillers {
public:
    RoomFillers(std::string roomUrl, const std::vector<unsigned char>& secret)
        : m_thread(QThread::create([this, roomUrl = std::move(roomUrl), secret] {
            std::vector<Participant> who;
            for (int i = 1; i < kParticipants; ++i)
                who.push_back(participant(i));
            std::vector<std::shared_ptr<quillo::NetConnection>> clients;
            m_connected = connectAll(roomUrl, secret, who, clients);
            m_ready = true;
            quillo::test::runEventLoopUntil([this] { return m_stop.load(); }, 10min, 20ms);
            for (auto& client : clients)
                client->close();
            quillo::test::spinFor(100ms);
        }))
    {
        m_thread->start(); // a QThread: Qt's sockets and timers need one
    }
    ~RoomFillers()
    {
        m_stop = true;
        m_thread->wait();
    }
    // Waits until every filler has answered; returns how many connected.
    int waitReady() const
    {
        const auto until = Clock::now() + kStepLimit;
        while (!m_ready && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return m_ready ? m_connected.load() : 0;
    }

private:
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connected { 0 };
    std::unique_ptr<QThread> m_thread;
};

CallRun measureGetUserList(const std::string& rtmpBase, const std::vector<unsigned char>& secret, pid_t server)
{
    const std::string roomUrl = rtmpBase + "/room50";
    RoomFillers fillers(roomUrl, secret);
    if (const int others = fillers.waitReady(); others != kParticipants - 1) {
        std::fprintf(stderr, "conference_client_bench: %d of %d other participants connected\n", others, kParticipants - 1);
        return {};
    }
    std::vector<std::shared_ptr<quillo::NetConnection>> clients;
    if (connectAll(roomUrl, secret, { participant(0) }, clients) != 1) {
        std::fprintf(stderr, "conference_client_bench: the caller did not connect\n");
        return {};
    }

    quillo::NetConnection& caller = *clients.front();
    std::vector<double> samples;
    samples.reserve(kSamples);
    std::size_t entries = 0;
    std::size_t replyBytes = 0;
    int remaining = kWarmUp + kSamples;
    std::optional<CpuMeter> meter;
    CpuPerCall cpu;
    Clock::time_point sent;
    std::function<void()> next = [&] {
        sent = Clock::now();
        caller.call("getUserList",
            quillo::Responder { [&](const quillo::Value& list) {
                                   const auto elapsed = Clock::now() - sent;
                                   entries = list.asRecord().size();
                                   if (replyBytes == 0) {
                                       // _result, the transaction id and null before the list; a one-byte
                                       // header for every further chunk of 4096 bytes after the first header.
                                       const std::size_t body = 10 + 9 + 1 + quillo::rtmp::encode(quillo::toAmf(list)).size();
                                       replyBytes = 12 + body + (body - 1) / 4096;
                                   }
                                   if (remaining-- <= kSamples)
                                       samples.push_back(microseconds(elapsed));
                                   if (remaining == kSamples)
                                       meter.emplace(server);
                                   if (remaining == 0 && meter)
                                       cpu = meter->per(kSamples);
                                   if (remaining > 0)
                                       next();
                               },
                [&](const quillo::Value&) { remaining = -1; } },
            {});
    };
    next();
    runUntil([&] { return remaining <= 0; }, kStepLimit);
    if (entries != static_cast<std::size_t>(kParticipants) || samples.size() != static_cast<std::size_t>(kSamples)) {
        std::fprintf(stderr, "conference_client_bench: %zu entries, %zu samples\n", entries, samples.size());
        return {};
    }
    caller.close();
    quillo::test::spinFor(100ms);
    return CallRun { std::move(samples), replyBytes, cpu };
}

// ── the limit: a bare TCP echo ──

// Answers every request of kRequestBytes with replyBytes bytes.
constexpr qint64 kRequestBytes = 64;

// A process of its own (this binary started again with the flag below; it inherits the pinning)
// that accepts one connection and then does what the server does for a call: waits in epoll,
// reads the request, writes the reply.
constexpr const char* kEchoServerFlag = "--echo-server";

class EchoServer {
public:
    explicit EchoServer(std::size_t replyBytes)
    {
        // The listening socket is handed down open to the child: this binary again, as a
        // server (main() below), so that the echo runs in a process of its own.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 1) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        try {
            m_child.emplace(std::vector<std::string> {
                "/proc/self/exe", kEchoServerFlag, std::to_string(replyBytes), std::to_string(listener) });
        } catch (const std::runtime_error&) {
        }
        ::close(listener);
    }
    ~EchoServer()
    {
        // It ends when its peer goes; one that never got a peer is stopped.
        if (m_child && !m_child->wait(2s))
            m_child->stop(0ms);
    }
    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_child ? m_child->pid() : -1; }

    // The child's side: answers each request on `listener`'s first connection with `replyBytes`.
    static int serve(int listener, std::size_t replyBytes)
    {
        const std::string reply(replyBytes, 'r');
        const int peer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (peer < 0)
            return 1;
        int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int poller = ::epoll_create1(0);
        epoll_event interest {};
        interest.events = EPOLLIN;
        interest.data.fd = peer;
        if (poller < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, peer, &interest) != 0)
            return 1;
        char buffer[4096];
        std::size_t pending = 0;
        for (;;) {
            epoll_event ready {};
            if (::epoll_wait(poller, &ready, 1, -1) < 0)
                continue;
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending += static_cast<std::size_t>(n);
            bool ok = true;
            for (; ok && pending >= static_cast<std::size_t>(kRequestBytes); pending -= kRequestBytes)
                ok = ::write(peer, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
            if (!ok)
                break;
        }
        ::close(peer);
        return 0;
    }

private:
    std::uint16_t m_port { 0 };
    std::optional<quillo::test::ChildProcess> m_child;
};

struct EchoRun {
    std::vector<double> samples;
    CpuPerCall cpu;
};

EchoRun measureTcpEcho(std::size_t replyBytes)
{
    EchoServer server(replyBytes);
    if (server.pid() <= 0)
        return {};
    QTcpSocket socket;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.connectToHost("127.0.0.1", server.port());
    if (!runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10s))
        return {};
    const QByteArray message(kRequestBytes, 'q');
    const auto expected = static_cast<qint64>(replyBytes);
    std::vector<double> samples;
    samples.reserve(kSamples);
    int remaining = kWarmUp + kSamples;
    qint64 received = 0;
    std::optional<CpuMeter> meter;
    CpuPerCall cpu;
    Clock::time_point sent = Clock::now();
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        received += socket.readAll().size();
        if (received < expected)
            return;
        const auto elapsed = Clock::now() - sent;
        received = 0;
        if (remaining-- <= kSamples)
            samples.push_back(microseconds(elapsed));
        if (remaining == kSamples)
            meter.emplace(server.pid());
        if (remaining == 0 && meter)
            cpu = meter->per(kSamples);
        if (remaining > 0) {
            sent = Clock::now();
            socket.write(message);
        }
    });
    socket.write(message);
    runUntil([&] { return remaining <= 0; }, kStepLimit);
    socket.close();
    if (samples.size() != static_cast<std::size_t>(kSamples))
        return {};
    return EchoRun { std::move(samples), cpu };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == kEchoServerFlag)
        return EchoServer::serve(std::atoi(argv[3]), static_cast<std::size_t>(std::atoll(argv[2])));
    QCoreApplication app(argc, argv);
    const char* coreText = std::getenv("QUILLO_BENCH_CORE");
    const int core = coreText ? std::atoi(coreText) : static_cast<int>(std::thread::hardware_concurrency()) - 1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        std::fprintf(stderr, "conference_client_bench: cannot pin to core %d, running unpinned\n", core);
    char pattern[] = "/tmp/quillo-conference-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto secretPath = dir / "secret";
    const std::vector<unsigned char> secret = quillo::loadOrCreateSecret(secretPath);

    CallRun calls;
    {
        // Started from this process, the server inherits the pinning.
        // QUILLO_BENCH_CONFERENCE names another server binary, to compare two builds.
        const char* binary = std::getenv("QUILLO_BENCH_CONFERENCE");
        quillo::test::ServerProcess conference(binary ? binary : QUILLO_CONFERENCE_BINARY,
            { "--listen", "127.0.0.1:0", "--secret-file", secretPath.string(), "--log-level", "warn", "--calls-per-second",
                "1000000", "--call-burst", "1000000" });
        std::string base = conference.url();
        while (base.ends_with('/'))
            base.pop_back();
        calls = measureGetUserList(base, secret, conference.pid());
    }
    const EchoRun echo = calls.samples.empty() ? EchoRun {} : measureTcpEcho(calls.replyBytes);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (calls.samples.empty() || echo.samples.empty()) {
        std::fprintf(stderr, "conference_client_bench: a measurement did not complete\n");
        return 1;
    }

    const double callP50 = percentile(calls.samples, 0.50);
    const double callP99 = percentile(calls.samples, 0.99);
    const double echoP50 = percentile(echo.samples, 0.50);
    const double echoP99 = percentile(echo.samples, 0.99);
    std::printf("getUserList in a room of %d, %d calls one after another; TCP round trip with a %zu-byte reply, %d times;"
                " all on core %d\n",
        kParticipants, kSamples, calls.replyBytes, kSamples, core);
    std::printf("figure conference_call_getuserlist50_p50 %.1f us\n", callP50);
    std::printf("figure conference_call_getuserlist50_p99 %.1f us\n", callP99);
    std::printf("figure conference_tcp_echo_p50 %.1f us\n", echoP50);
    std::printf("figure conference_tcp_echo_p99 %.1f us\n", echoP99);
    std::printf("figure conference_call_over_echo_p50 %.2f x\n", callP50 / echoP50);
    std::printf("figure conference_call_over_echo_p99 %.2f x\n", callP99 / echoP99);
    std::printf("figure conference_call_reply_bytes %zu bytes\n", calls.replyBytes);
    // CPU per round trip over the timed calls: the calling process, the server; and the same for
    // the echo (its client, its server).
    std::printf("figure conference_call_client_cpu %.1f us\n", calls.cpu.client);
    std::printf("figure conference_call_server_cpu %.1f us\n", calls.cpu.server);
    std::printf("figure conference_echo_client_cpu %.1f us\n", echo.cpu.client);
    std::printf("figure conference_echo_server_cpu %.1f us\n", echo.cpu.server);
    std::printf("figure conference_call_over_echo_cpu %.2f x\n",
        (calls.cpu.client + calls.cpu.server) / (echo.cpu.client + echo.cpu.server));
    return 0;
}
