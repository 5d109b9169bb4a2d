// From the driver, on loopback, with real `quillo` processes driven by scripts:
//  - sign-in: from the tap on login until the room view shows (the client's own "wait-shown
//    chat_board … (in T ms)"), over kRuns client runs; next to it the bare login round trip
//    to the same service (a form POST from a minimal HTTP client);
//  - chat: anna sends "ping i", berta answers "pong i" when she sees it, kRuns times. From the
//    two traces (each on its own client's clock): one way = (anna's send → anna's pong
//    callback − berta's ping callback → berta's send) / 2, i.e. from one client's send to the
//    line arriving on the other's board; next to it the bare conference round trips of the
//    same clients in the same run (list calls → their results).
//
// Prints figure lines: drive_signin_p50|p95, service_login_roundtrip_p50|p95,
// drive_chat_one_way_p50|p95, conference_roundtrip_p50|p95 (ms) and the ratios.
#include "e2e/E2eDeployment.h"
#include "support/servers/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using quillo::test::DrivenClient;
constexpr int kRuns = 50;

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

void figures(const char* name, const std::vector<double>& samples)
{
    std::printf("figure %s_p50 %.2f ms\n", name, percentile(samples, 0.5));
    std::printf("figure %s_p95 %.2f ms\n", name, percentile(samples, 0.95));
}

// The T of "drive: ok N <step> (in T ms)" for the first step starting with `step`.
std::optional<double> waited(const std::string& output, const std::string& step)
{
    const auto line = output.find(step);
    const auto in = line == std::string::npos ? line : output.find("(in ", line);
    if (in == std::string::npos)
        return std::nullopt;
    return std::stod(output.substr(in + 4));
}

std::string numbered(const char* word, int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s %03d", word, i);
    return text;
}

// When the client's trace saw each text: sent (call send_public) or heard (callback).
std::map<std::string, double> times(const DrivenClient& client, const char* kind, const char* name)
{
    std::map<std::string, double> at;
    for (const auto& line : client.trace()) {
        if (line.value("kind", "") != kind || line.value("name", "") != name || !line.contains("args"))
            continue;
        for (const auto& arg : line["args"]) {
            if (arg.is_string()
                && (arg.get<std::string>().rfind("ping ", 0) == 0 || arg.get<std::string>().rfind("pong ", 0) == 0))
                at.emplace(arg.get<std::string>(), line.value("t", 0.0));
        }
    }
    return at;
}

// Every list call of the client's trace and its result: the bare conference round trips.
void roundTrips(const DrivenClient& client, std::vector<double>& into)
{
    std::map<std::string, std::vector<double>> pending;
    for (const auto& line : client.trace()) {
        const std::string kind = line.value("kind", ""), name = line.value("name", "");
        if (name != "getUserList" && name != "getAllUserList")
            continue;
        if (kind == "call")
            pending[name].push_back(line.value("t", 0.0));
        else if (kind == "result" && !pending[name].empty()) {
            into.push_back(line.value("t", 0.0) - pending[name].front());
            pending[name].erase(pending[name].begin());
        }
    }
}

} // namespace

int main()
{
    using namespace std::chrono;
    quillo::test::Deployment world;
    for (const char* name : { "benchuser", "anna", "berta" })
        world.registerUser(name);

    std::vector<double> signIn;
    for (int run = 0; run < kRuns; ++run) {
        DrivenClient client(world, "run" + std::to_string(run),
            "wait-text \"Internet connection OK\" 30000\ntype username_txt benchuser\ntype password_txt pw-benchuser\n"
            "tap login_btn\nwait-shown chat_board 30000\n");
        const auto outcome = client.wait(seconds(60));
        if (auto t = waited(outcome.output, "wait-shown chat_board"); t && outcome.exitCode == 0)
            signIn.push_back(*t);
        else
            std::fprintf(stderr, "bench_drive: sign-in run %d failed:\n%s\n", run, outcome.output.c_str());
    }
    std::vector<double> login;
    const quillo::test::HttpClient http(world.serviceUrl());
    for (int run = 0; run < kRuns; ++run) {
        const auto start = steady_clock::now();
        const auto reply
            = http.post("api/login", { { "pseudo", "benchuser" }, { "pass", "pw-benchuser" }, { "peerID", "bench" } });
        if (reply.form("status") == "ok")
            login.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }

    std::string annaScript = quillo::test::signInSteps("anna") + "wait-text \"online: 2\" 30000\n";
    std::string bertaScript = quillo::test::signInSteps("berta") + "wait-text \"online: 2\" 30000\n";
    for (int i = 1; i <= kRuns; ++i) {
        annaScript += "type inputField \"" + numbered("ping", i) + "\"\ntap send_btn\nwait-text \"berta: " + numbered("pong", i)
            + "\" 10000\n";
        bertaScript += "wait-text \"anna: " + numbered("ping", i) + "\" 30000\ntype inputField \"" + numbered("pong", i)
            + "\"\ntap send_btn\n";
    }
    bertaScript += "sleep 500\n";
    DrivenClient anna(world, "anna", annaScript);
    DrivenClient berta(world, "berta", bertaScript);
    const auto annaDone = anna.wait(seconds(120));
    const auto bertaDone = berta.wait(seconds(120));
    if (annaDone.exitCode != 0 || bertaDone.exitCode != 0)
        std::fprintf(stderr, "bench_drive: chat failed:\n%s\n%s\n", annaDone.output.c_str(), bertaDone.output.c_str());
    const auto annaSent = times(anna, "call", "send_public"), annaHeard = times(anna, "callback", "receivePublicMsg");
    const auto bertaSent = times(berta, "call", "send_public"), bertaHeard = times(berta, "callback", "receivePublicMsg");
    std::vector<double> oneWay;
    for (int i = 1; i <= kRuns; ++i) {
        const std::string ping = numbered("ping", i), pong = numbered("pong", i);
        if (!annaSent.count(ping) || !annaHeard.count(pong) || !bertaHeard.count(ping) || !bertaSent.count(pong))
            continue;
        const double there = annaHeard.at(pong) - annaSent.at(ping);
        const double answering = bertaSent.at(pong) - bertaHeard.at(ping);
        oneWay.push_back((there - answering) / 2);
    }
    std::vector<double> conference;
    roundTrips(anna, conference);
    roundTrips(berta, conference);

    std::printf("sign-in runs %zu of %d, bare logins %zu, chat exchanges %zu of %d, conference round trips %zu\n", signIn.size(),
        kRuns, login.size(), oneWay.size(), kRuns, conference.size());
    figures("drive_signin", signIn);
    figures("service_login_roundtrip", login);
    figures("drive_chat_one_way", oneWay);
    figures("conference_roundtrip", conference);
    const double loginBase = percentile(login, 0.5), conferenceBase = percentile(conference, 0.5);
    std::printf("figure drive_signin_over_login_roundtrip %.1f x\n", loginBase > 0 ? percentile(signIn, 0.5) / loginBase : 0.0);
    std::printf("figure drive_chat_one_way_over_conference_roundtrip %.1f x\n",
        conferenceBase > 0 ? percentile(oneWay, 0.5) / conferenceBase : 0.0);
    return signIn.empty() || oneWay.empty() ? 1 : 0;
}
