// The client in a room, in-process on the Qt platform (offscreen) against the real quillo-web
// and quillo-conference on loopback:
//  - the CPU an idle client uses at the login form (nothing typed, nothing moving), sitting in
//    the room at 1 fps, and with its camera published, each next to the bare Qt event loop
//    measured in the same run for the same time, and the paints a second at the login form;
//  - the time from the login tap to the room view shown, next to the probe's sign-in and
//    connect (the same two requests without a screen) in the same run.
//
//   figure login_form_idle_cpu <percent of a core> %
//   figure login_form_paints_per_s <paints> /s
//   figure room_idle_cpu <percent of a core> %
//   figure bare_event_loop_cpu <percent> %
//   figure room_camera_on_cpu <percent> %
//   figure login_to_room_median <ms> ms
//   figure probe_login_connect_median <ms> ms

#include "app/ProbeConference.h"
#include "model/QuilloEvent.h"
#include "platform/Network.h"
#include "qt/QtStageWindow.h"
#include "shell/QuilloApp.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtWait.h"

#include "ProcessCpu.h"
#include "support/servers/RoomServers.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace quillo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleWindow = 5s;
constexpr int kLoginRuns = 5;

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the login tap to the room view, or -1.
double logInTimed(test::AppClient& client, const std::string& name)
{
    if (!test::runEventLoopUntil([&] { return client.formReady(); }, 20s, 1ms))
        return -1;
    client.ui.type("username_txt", name);
    client.ui.type("password_txt", "pw-" + name);
    const auto tapped = Clock::now();
    client.ui.tap("login_btn");
    if (!test::runEventLoopUntil([&] { return client.inRoom(); }, 20s, 1ms))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - tapped).count();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir dir;
    test::RoomServers servers;
    for (const char* name : { "anna", "probe" })
        servers.registerUser(name);

    // The bare event loop: nothing but Qt waiting.
    const double bare = bench::cpuPercentWhileSpinning(kIdleWindow);

    test::AppClient anna({ .service = servers.web->url(), .settingsFolder = dir.path() + "/anna" });
    // The login form shown and left alone.
    if (!test::runEventLoopUntil([&] { return anna.formReady(); }, 20s, 1ms)) {
        std::fprintf(stderr, "bench_room_idle: the login form never showed\n");
        return 1;
    }
    test::spinFor(1s);
    const std::uint64_t formPaintsBefore = anna.window().paintCount();
    const double loginForm = bench::cpuPercentWhileSpinning(kIdleWindow);
    const double formPaints
        = static_cast<double>(anna.window().paintCount() - formPaintsBefore) / std::chrono::duration<double>(kIdleWindow).count();

    std::vector<double> logins;
    for (int run = 0; run < kLoginRuns; ++run) {
        double ms = logInTimed(anna, "anna");
        if (ms < 0) {
            std::fprintf(stderr, "bench_room_idle: run %d never reached the room\n", run);
            return 1;
        }
        logins.push_back(ms);
        if (run + 1 < kLoginRuns)
            anna.platform().network().dispatchEvent(Event(Network::NETWORK_CHANGE)); // back to the login
    }
    test::spinFor(1s); // the room settles at 1 fps
    const double idle = bench::cpuPercentWhileSpinning(kIdleWindow);

    // The own camera published, as in a call.
    auto cam = anna.platform().platform().media.camera();
    auto mic = anna.platform().platform().media.microphone();
    anna.app().roomView()->controller()->dispatchEvent(QuilloEvent(
        QuilloEvent::PUBLISH_STREAM, Record { { "cam", cam ? Value(cam) : Value() }, { "mic", mic ? Value(mic) : Value() } }));
    test::spinFor(1s);
    const double cameraOn = bench::cpuPercentWhileSpinning(kIdleWindow);

    std::vector<double> probes;
    for (int run = 0; run < kLoginRuns; ++run) {
        ProbeOptions options;
        options.service = servers.web->url();
        options.user = "probe";
        options.password = "pw-probe";
        std::ostringstream out, err;
        const auto started = Clock::now();
        if (probeConference(options, out, err) == ProbeListed)
            probes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }

    std::printf("figure bare_event_loop_cpu %.3f %%\n", bare);
    std::printf("figure login_form_idle_cpu %.3f %%\n", loginForm);
    std::printf("figure login_form_paints_per_s %.1f /s\n", formPaints);
    std::printf("figure room_idle_cpu %.3f %%\n", idle);
    std::printf("figure room_camera_on_cpu %.3f %%\n", cameraOn);
    std::printf("figure login_to_room_median %.1f ms\n", median(logins));
    std::printf("figure probe_login_connect_median %.1f ms\n", median(probes));
    std::printf("figure login_to_room_vs_probe %.2f x\n", median(logins) / median(probes));
    std::fflush(stdout);
    return 0;
}
