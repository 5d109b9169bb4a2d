// How long a call with a result takes over the conference connection: "getUserList" in a room
// of 50 participants, from the client's call() to its responder, against the real
// quillo-conference on loopback. Beside it, the limit: a bare TCP round trip that sends a small
// request and gets back a reply of the same size as the call's, through the same event loop and
// socket class, in the same run. The bench, the server and the echo share one core (the last,
// or QUILLO_BENCH_CORE), so both round trips pay the same switches; the server's CPU time per
// call is measured too.
//
// Prints `figure <name> <value> <unit>` lines: p50 and p99 of both, and their ratio.

#include "common/SecretFile.h"
#include "common/Token.h"
#include "client/conference/AmfValues.h"
#include "qt/QtConference.h"
#include "platform/StatusEvent.h"
#include "support/qt/QtWait.h"
#include "support/servers/ServerProcess.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sched.h>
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

// User plus system CPU seconds of a process so far.
double cpuSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program name in parentheses, which may itself hold spaces or
    // parentheses, so only the last ')' reliably ends it.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skips ") ", so the first word read is field 3, the process state.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // i is the field's position in the whole line, counted from 1: 14 is user time and 15 system
    // time, both in clock ticks.
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    // At 100 ticks a second, 64 ticks give 0.64 s. One tick is far longer than a call, so the
    // figure is only useful spread over thousands of calls.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Empty samples mean that the run failed; main tests for that before it uses replyBytes.
struct CallRun {
    std::vector<double> samples;
    std::size_t replyBytes { 0 }; // the reply message on the wire: body and chunk headers
};

// Connects all participants, then lets the first one call repeatedly, each call sent from the
// responder of the one before, so that one call at most is under way. Returns an empty CallRun if
// a client fails to connect, a call fails or a wait runs out.
CallRun measureGetUserList(const std::string& rtmpBase, const std::vector<unsigned char>& secret)
{
    std::vector<std::shared_ptr<quillo::NetConnection>> clients;
    int connected = 0;
    int failed = 0;
    std::vector<quillo::Subscription> subscriptions;
    // Whole seconds, one hour ahead: well beyond the two waits of at most 60 s each in which the
    // tokens are needed.
    const auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
    for (int i = 0; i < kParticipants; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string name = "bench" + std::to_string(i);
        auto client = quillo::QtConference().createConnection();
        // Subscribed before connect(), so that the first status cannot be missed. Any code but
        // success counts as a failure, which lets the wait below end without running to its limit
        // when a client is refused.
        subscriptions.push_back(client->on<quillo::StatusEvent>(quillo::StatusEvent::NET_STATUS,
            [&connected, &failed](const quillo::StatusEvent& e) {
                if (e.code() == "NetConnection.Connect.Success")
                    ++connected;
                else
                    ++failed;
            }));
        client->connect(rtmpBase + "/room50", { id, name, "user", true, true, true, true, "50", "0", "bench room",
                                                   "bench0", "fifty people", "02:00:00:00:00:00",
                                                   quillo::makeToken(secret, id, name, expiry) });
        clients.push_back(std::move(client));
    }
    if (!runUntil([&] { return connected + failed == kParticipants; }, kStepLimit) || failed > 0) {
        std::fprintf(stderr, "conference_client_bench: %d of %d clients connected\n", connected, kParticipants);
        return {};
    }

    quillo::NetConnection& caller = *clients.front();
    std::vector<double> samples;
    // Reserved up front so that no sample is followed by a reallocation in the middle of the run.
    samples.reserve(kSamples);
    std::size_t entries = 0;
    std::size_t replyBytes = 0;
    int remaining = kWarmUp + kSamples;
    Clock::time_point sent;
    // Held in a named std::function because the responder calls it again for the next request.
    std::function<void()> next = [&] {
        // Read before call(), so building and sending the request belong to the measured time.
        sent = Clock::now();
        caller.call("getUserList",
            quillo::Responder {
                [&](const quillo::Value& list) {
                    // Read first, so that counting the entries and working out the reply size
                    // below stay out of the sample.
                    const auto elapsed = Clock::now() - sent;
                    // Overwritten by each reply; the check after the loop sees the count of the
                    // last one.
                    entries = list.asRecord().size();
                    // Done once, on the first reply, which is a warm-up call.
                    if (replyBytes == 0) {
                        // _result, the transaction id and null before the list; a one-byte
                        // header for every further chunk of 4096 bytes after the first header.
                        const std::size_t body = 10 + 9 + 1 + quillo::rtmp::encode(quillo::toAmf(list)).size();
                        // The -1 keeps a body that exactly fills a chunk from counting one more
                        // header: 4096 bytes add none, 4097 add one. A body of 10000 bytes gives
                        // 12 + 10000 + 2 = 10014.
                        replyBytes = 12 + body + (body - 1) / 4096;
                    }
                    // Compares the value before the decrement. Call 1 sees 3200 and call 200 sees
                    // 3001, both dropped; call 201 sees 3000 and is the first sample, and the last
                    // call sees 1.
                    if (remaining-- <= kSamples)
                        samples.push_back(microseconds(elapsed));
                    if (remaining > 0)
                        next();
                },
                [&](const quillo::Value&) { remaining = -1; } },
            {});
    };
    next();
    // An error reply sets remaining to -1, which ends the wait at once but leaves too few samples,
    // so the check below rejects the run.
    runUntil([&] { return remaining <= 0; }, kStepLimit);
    if (entries != static_cast<std::size_t>(kParticipants) || samples.size() != static_cast<std::size_t>(kSamples)) {
        std::fprintf(stderr, "conference_client_bench: %zu entries, %zu samples\n", entries, samples.size());
        return {};
    }
    for (auto& client : clients)
        client->close();
    // Lets the event loop handle the closes while the connections and the counters their handlers
    // write to still exist.
    quillo::test::spinFor(100ms);
    return CallRun { std::move(samples), replyBytes };
}

// ── the limit: a bare TCP echo ──

// Answers every request of kRequestBytes with replyBytes bytes.
constexpr qint64 kRequestBytes = 64;

// Serves a single connection on its own thread. The reply is filler of a fixed size, not the
// request sent back, because request and reply differ in length.
class EchoServer {
public:
    explicit EchoServer(std::size_t replyBytes)
        : m_reply(replyBytes, 'r')
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0, from the zeroed address, lets the kernel choose a free port; getsockname() then
        // reads it back.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket already listens and m_port is set. A client may connect
        // before the thread reaches accept(), as the connection waits in the backlog.
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes an accept() still waiting for a client. Once a client is connected, the
    // thread ends only when that connection does, so the client's socket must be closed before
    // this join.
    ~EchoServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        // Without this, Nagle's algorithm could hold back the tail of a reply and add a delay to
        // the round trip.
        int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        std::size_t pending = 0;
        for (;;) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // TCP keeps no message borders, so bytes are counted, not reads: 40 bytes and then 24
            // give one reply after the second read, while 128 at once give two. A short write
            // counts as an error and ends the connection.
            pending += static_cast<std::size_t>(n);
            bool ok = true;
            for (; ok && pending >= static_cast<std::size_t>(kRequestBytes); pending -= kRequestBytes)
                ok = ::write(peer, m_reply.data(), m_reply.size()) == static_cast<ssize_t>(m_reply.size());
            if (!ok)
                break;
        }
        ::close(peer);
    }

    std::string m_reply;
    int m_listener { -1 };
    std::uint16_t m_port { 0 };
    std::thread m_thread;
};

// Sends one request at a time, like the conference run, and returns either all kSamples times or
// an empty vector.
std::vector<double> measureTcpEcho(std::size_t replyBytes)
{
    // Declared before the socket, so it is destroyed after it: the closed socket ends the server's
    // read(), and the join in its destructor can return.
    EchoServer server(replyBytes);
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
    Clock::time_point sent = Clock::now();
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // A reply can arrive in several pieces, each with its own readyRead; the clock stops when
        // the last byte is in.
        received += socket.readAll().size();
        if (received < expected)
            return;
        const auto elapsed = Clock::now() - sent;
        received = 0;
        // Same countdown as in the conference run: the first 200 round trips are dropped.
        if (remaining-- <= kSamples)
            samples.push_back(microseconds(elapsed));
        if (remaining > 0) {
            sent = Clock::now();
            socket.write(message);
        }
    });
    socket.write(message);
    runUntil([&] { return remaining <= 0; }, kStepLimit);
    return samples.size() == static_cast<std::size_t>(kSamples) ? samples : std::vector<double> {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* coreText = std::getenv("QUILLO_BENCH_CORE");
    const int core = coreText ? std::atoi(coreText) : static_cast<int>(std::thread::hardware_concurrency()) - 1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // Pid 0 is the calling thread. Threads started later inherit the mask, so this has to come
    // before the echo server is created.
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        std::fprintf(stderr, "conference_client_bench: cannot pin to core %d, running unpinned\n", core);
    // A writable array, because mkdtemp() replaces the X's in place.
    char pattern[] = "/tmp/quillo-conference-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto secretPath = dir / "secret";
    // The server is given the same file below, so it checks the tokens against the secret they
    // were made with.
    const std::vector<unsigned char> secret = quillo::loadOrCreateSecret(secretPath);

    CallRun calls;
    double cpuPerCall = 0;
    {
        // Started from this process, the server inherits the pinning.
        // QUILLO_BENCH_CONFERENCE names another server binary, to compare two builds.
        const char* binary = std::getenv("QUILLO_BENCH_CONFERENCE");
        // Port 0 lets the system choose; url() reports the result. The high call limits keep the
        // server from throttling 3200 calls sent back to back.
        quillo::test::ServerProcess conference(binary ? binary : QUILLO_CONFERENCE_BINARY,
            { "--listen", "127.0.0.1:0", "--secret-file", secretPath.string(), "--log-level", "warn",
                "--calls-per-second", "1000000", "--call-burst", "1000000" });
        std::string base = conference.url();
        // "/room50" is appended later, so a trailing slash would double up.
        while (base.ends_with('/'))
            base.pop_back();
        const double cpuBefore = cpuSecondsOf(conference.pid());
        calls = measureGetUserList(base, secret);
        // Warm-up calls, connects and closes are included: an upper bound.
        cpuPerCall = (cpuSecondsOf(conference.pid()) - cpuBefore) / (kWarmUp + kSamples);
    }
    // Needs the reply size found by the calls, so it can only run after them, and it is skipped if
    // they failed.
    const std::vector<double> echo = calls.samples.empty() ? std::vector<double> {} : measureTcpEcho(calls.replyBytes);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (calls.samples.empty() || echo.empty()) {
        std::fprintf(stderr, "conference_client_bench: a measurement did not complete\n");
        return 1;
    }

    const double callP50 = percentile(calls.samples, 0.50);
    const double callP99 = percentile(calls.samples, 0.99);
    const double echoP50 = percentile(echo, 0.50);
    const double echoP99 = percentile(echo, 0.99);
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
    // From seconds to microseconds: 0.64 s of CPU time over 3200 calls is 0.0002 s, printed as
    // 200.0.
    std::printf("figure conference_call_server_cpu %.1f us\n", cpuPerCall * 1e6);
    return 0;
}
