// From process start to a usable login form: starts quillo-web once, then runs the client
// offscreen with --exit-when-ready again and again and times each run from fork() to its
// "login form ready" line. `quillo --help` (a process start that loads the same libraries and
// stops before any window) is measured in the same run as the baseline.
//
//   figure startup_login_form_median <ms> ms
//   figure startup_help_median <ms> ms
//   figure startup_login_form_vs_help <ratio> x

#include "support/process/ChildProcess.h"
#include "support/servers/ServerProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;
constexpr auto kRunTimeout = std::chrono::seconds(20);

// Runs the client with `arguments` until it prints `marker` (or, with no marker, closes its output);
// returns the milliseconds from fork(), or nothing when it failed or took too long.
std::optional<double> timeRun(const std::vector<std::string>& arguments, const std::string& marker)
{
    using quillo::test::Stream;
    std::vector<std::string> argv { QUILLO_CLIENT_BINARY };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto started = Clock::now();
    std::optional<quillo::test::ChildProcess> client;
    try {
        client.emplace(argv,
            quillo::test::ChildOptions {
                .out = Stream::pipe(), .err = Stream::null(), .environment = { { "QT_QPA_PLATFORM", "offscreen" } } });
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    std::string seen;
    std::optional<double> elapsed;
    for (;;) {
        auto left = kRunTimeout - (Clock::now() - started);
        if (left <= Clock::duration::zero())
            break;
        pollfd fd { client->stdoutFd(), POLLIN, 0 };
        int ready = poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
        if (ready <= 0)
            break;
        char buffer[4096];
        ssize_t n = read(client->stdoutFd(), buffer, sizeof buffer);
        if (n <= 0) { // the client closed its output: it ended
            if (marker.empty())
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
        if (!marker.empty() && seen.find(marker) != std::string::npos) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
    }
    client->stop(kRunTimeout);
    return elapsed;
}

std::optional<double> median(const std::vector<std::string>& arguments, const std::string& marker)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        if (auto ms = timeRun(arguments, marker))
            times.push_back(*ms);
    }
    if (times.size() < kRuns / 2 + 1)
        return std::nullopt;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    auto dir = std::filesystem::temp_directory_path() / ("quillo-bench-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    {
        quillo::test::ServerProcess web(QUILLO_WEB_BINARY,
            { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "q.db").string(), "--secret-file",
                (dir / "secret").string(), "--log-level", "warn" });
        auto settings = (dir / "settings").string();
        auto login = median({ "--service", web.url(), "--settings-dir", settings, "--camera", "synthetic", "--microphone",
                                "synthetic", "--exit-when-ready" },
            "login form ready");
        auto help = median({ "--help" }, "Usage:");
        if (!login || !help) {
            std::fprintf(stderr, "bench_startup: the client did not start (login %s, help %s)\n", login ? "ok" : "failed",
                help ? "ok" : "failed");
            status = 1;
        } else {
            std::printf("figure startup_login_form_median %.1f ms\n", *login);
            std::printf("figure startup_help_median %.1f ms\n", *help);
            std::printf("figure startup_login_form_vs_help %.2f x\n", *login / *help);
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
