// One client address holding its whole allowance of connections on both servers, against the
// real quillo-web and quillo-conference on loopback. Measured first with nobody hogging, then
// while 127.0.0.5 holds every connection it may on each server (and keeps trying for more):
//  - a stranger's sign-in (from 127.0.0.1): the login request to quillo-web and the connect to
//    the conference until it is accepted, p50 and max over the attempts, each part too (the
//    login request is mostly the password hash's deliberate cost; goal beside the hog: what it is
//    alone, the connect well under 100 ms);
//  - honest chat between two clients in a room: delivery latency p50 and p99.
// Prints `figure <name> <value> <unit>` lines; bounded in connections and time.
#include "../conference/LoadClient.h"
#include "../conference/Worker.h"

#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quillo::conference::bench::ClientSetup;
using quillo::conference::bench::LoadClient;
using quillo::conference::bench::Worker;
using quillo::test::HttpClient;
using quillo::test::ServerProcess;

constexpr const char* kPassword = "hog bench pw";
constexpr int kAllowance = 256; // both servers' default per address
constexpr int kSignIns = 20;

void figure(const std::string& name, double value, const std::string& unit)
{
    std::printf("figure %s %.3f %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5))];
}

// Idle TCP connections from `source` to `port`: as many as connect, kept open.
std::vector<int> hold(std::uint16_t port, const char* source, int count)
{
    std::vector<int> fds;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            break;
        }
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        fds.push_back(fd);
    }
    return fds;
}

struct Account {
    std::string id;
    std::string token;
};

class Bench {
public:
    Bench()
        : m_folder(makeFolder())
        , m_web(QUILLO_WEB_BINARY,
              { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + (m_folder / "web.db").string(), "--secret-file",
                  (m_folder / "secret").string(), "--log-level", "error", "--login-burst-per-address", "100000",
                  "--login-burst-per-name", "100000", "--idle-timeout", "600" })
        , m_conference(QUILLO_CONFERENCE_BINARY,
              { "--listen", "127.0.0.1:0", "--secret-file", (m_folder / "secret").string(), "--web-url", m_web.url(),
                  "--log-level", "error", "--stats-interval", "0", "--handshake-timeout", "600", "--max-account-connections",
                  "100" })
    {
    }
    ~Bench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    void run()
    {
        for (const char* name : { "stranger", "honesta", "honestb" })
            m_accounts.emplace(name, signUp(name));
        measure("alone");
        std::vector<int> web = hold(m_web.port(), "127.0.0.5", kAllowance + 50);
        std::vector<int> rtmp = hold(m_conference.port(), "127.0.0.5", kAllowance + 50);
        std::this_thread::sleep_for(500ms);
        figure("hog_connections_tried_per_server", static_cast<double>(kAllowance + 50), "connections");
        measure("beside_hog");
        for (int fd : web)
            ::close(fd);
        for (int fd : rtmp)
            ::close(fd);
    }

private:
    static std::filesystem::path makeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-hog-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    Account signUp(const std::string& name)
    {
        auto reply
            = HttpClient(m_web.url()).post("api/register", { { "pseudo", name }, { "pass", kPassword }, { "peerID", "" } });
        return { reply.form("id"), reply.form("token") };
    }

    ClientSetup setup(const std::string& name, const Account& account, const std::string& room) const
    {
        ClientSetup s;
        s.app = "quillo/room" + room;
        s.tcUrl = "rtmp://127.0.0.1:" + std::to_string(m_conference.port()) + "/" + s.app;
        s.args = { account.id, name, "user", true, true, true, true, room, "0", "Lobby", "quillo", "", "", account.token };
        return s;
    }

    // Login and connect, as the client does on signing in; milliseconds, or -1 when refused.
    // `login` gets the login request's part (most of it the password hash's deliberate cost).
    double signIn(Worker& worker, double& login)
    {
        const auto start = Clock::now();
        auto reply = HttpClient(m_web.url(), 10s)
                         .post("api/login", { { "pseudo", "stranger" }, { "pass", kPassword }, { "peerID", "" } });
        if (reply.form("status") != "ok")
            return -1;
        login = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const Account account { reply.form("id"), reply.form("token") };
        const auto before = worker.run([&] { return worker.stats.connected + worker.stats.failed; });
        worker.run([&] {
            worker.clients.push_back(
                std::make_unique<LoadClient>(worker.io(), m_conference.port(), setup("stranger", account, "1"), worker.stats));
            worker.clients.back()->connect();
            return 0;
        });
        while (worker.run([&] { return worker.stats.connected + worker.stats.failed; }) == before && Clock::now() - start < 10s)
            std::this_thread::sleep_for(200us);
        const bool connected = worker.run([&] {
            const bool ok = worker.clients.back()->connected();
            worker.clients.clear();
            return ok;
        });
        return connected ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
    }

    void measure(const std::string& when)
    {
        Worker strangers;
        std::vector<double> times, logins, connects;
        int refused = 0;
        for (int i = 0; i < kSignIns; ++i) {
            double login = 0;
            const double ms = signIn(strangers, login);
            if (ms < 0) {
                ++refused;
            } else {
                times.push_back(ms);
                logins.push_back(login);
                connects.push_back(ms - login);
            }
        }
        figure("stranger_sign_in_" + when + "_p50", percentile(times, 0.5), "ms");
        figure("stranger_sign_in_" + when + "_max", times.empty() ? 0 : *std::max_element(times.begin(), times.end()), "ms");
        figure("stranger_login_request_" + when + "_p50", percentile(logins, 0.5), "ms");
        figure("stranger_conference_connect_" + when + "_p50", percentile(connects, 0.5), "ms");
        figure("stranger_conference_connect_" + when + "_max",
            connects.empty() ? 0 : *std::max_element(connects.begin(), connects.end()), "ms");
        figure("stranger_sign_in_" + when + "_refused", refused, "attempts");
        m_signIn[when] = percentile(times, 0.5);
        if (when != "alone" && m_signIn.count("alone") && m_signIn["alone"] > 0)
            figure("stranger_sign_in_" + when + "_vs_alone_p50", m_signIn[when] / m_signIn["alone"], "x");

        Worker honest;
        for (const char* name : { "honesta", "honestb" }) {
            honest.run([&] {
                honest.clients.push_back(std::make_unique<LoadClient>(
                    honest.io(), m_conference.port(), setup(name, m_accounts.at(name), "1"), honest.stats));
                honest.clients.back()->connect();
                return 0;
            });
        }
        for (int i = 0; i < 1000 && honest.run([&] { return honest.stats.connected; }) < 2; ++i)
            std::this_thread::sleep_for(5ms);
        for (int i = 0; i < 200; ++i) {
            honest.run([&] {
                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                honest.clients.front()->send("send_public", { "honesta", std::to_string(now), "ENGLISH", "en", "ENGLISH", "en" });
                return 0;
            });
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(300ms);
        auto micros = honest.run([&] { return honest.stats.latencyMicros; });
        std::vector<double> ms(micros.begin(), micros.end());
        for (double& m : ms)
            m /= 1000.0;
        figure("honest_chat_" + when + "_deliveries", static_cast<double>(ms.size()), "deliveries");
        figure("honest_chat_" + when + "_p50", percentile(ms, 0.5), "ms");
        figure("honest_chat_" + when + "_p99", percentile(ms, 0.99), "ms");
    }

    std::filesystem::path m_folder;
    ServerProcess m_web;
    ServerProcess m_conference;
    std::map<std::string, Account> m_accounts;
    std::map<std::string, double> m_signIn;
};

} // namespace

int main()
{
    try {
        Bench bench;
        bench.run();
    } catch (const std::exception& e) {
        std::cerr << "bench_address_hog: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
