// From the driver, on loopback: how long a user waits from tapping login until the signed-in
// screen replaces the loading window, measured inside the client by its script ("wait-gone … (in T ms)"), over kRuns
// client processes; next to it, the bare login round trip to the same service (a form POST
// from a minimal HTTP client), so the figure reads as a multiple of what the network costs.
//
// Prints: figure drive_signin_p50|p95 ms, figure service_login_roundtrip_p50|p95 ms,
//         figure drive_signin_over_roundtrip x
#include "e2e/E2eDeployment.h"
#include "support/servers/HttpClient.h"

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 50;

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// The T of "drive: ok N wait-gone loading_window … (in T ms)": from the tap on login until the
// service's answer took the loading window away.
std::optional<double> signInTime(const std::string& output)
{
    const auto line = output.find("wait-gone loading_window");
    const auto in = line == std::string::npos ? line : output.find("(in ", line);
    if (in == std::string::npos)
        return std::nullopt;
    return std::stod(output.substr(in + 4));
}

} // namespace

int main()
{
    using namespace std::chrono;
    quillo::test::Deployment world;
    world.registerUser("benchuser");

    std::vector<double> signIn;
    for (int run = 0; run < kRuns; ++run) {
        quillo::test::DrivenClient client(world, "run" + std::to_string(run), quillo::test::signInSteps("benchuser"));
        const auto outcome = client.wait(seconds(60));
        if (auto t = signInTime(outcome.output); t && outcome.exitCode == 0)
            signIn.push_back(*t);
        else
            std::fprintf(stderr, "bench_drive: run %d failed:\n%s\n", run, outcome.output.c_str());
    }

    std::vector<double> roundTrip;
    const quillo::test::HttpClient http(world.serviceUrl());
    for (int run = 0; run < kRuns; ++run) {
        const auto start = steady_clock::now();
        const auto reply = http.post("api/login", { { "pseudo", "benchuser" }, { "pass", "pw-benchuser" }, { "peerID", "bench" } });
        if (reply.form("status") == "ok")
            roundTrip.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }

    std::printf("runs %zu of %d signed in, %zu of %d bare logins\n", signIn.size(), kRuns, roundTrip.size(), kRuns);
    std::printf("figure drive_signin_p50 %.1f ms\n", percentile(signIn, 0.5));
    std::printf("figure drive_signin_p95 %.1f ms\n", percentile(signIn, 0.95));
    std::printf("figure service_login_roundtrip_p50 %.2f ms\n", percentile(roundTrip, 0.5));
    std::printf("figure service_login_roundtrip_p95 %.2f ms\n", percentile(roundTrip, 0.95));
    const double base = percentile(roundTrip, 0.5);
    std::printf("figure drive_signin_over_roundtrip %.1f x\n", base > 0 ? percentile(signIn, 0.5) / base : 0.0);
    return signIn.empty() || roundTrip.empty() ? 1 : 0;
}
