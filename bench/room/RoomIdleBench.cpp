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
#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "platform/Network.h"
#include "qt/QtPlatform.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "shell/QuilloApp.h"
#include "support/client/UiDriver.h"
#include "support/qt/QtWait.h"
#include "support/servers/RoomServers.h"
#include "webservice/QuilloLoginScreen.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace quillo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleWindow = 5s;
constexpr int kLoginRuns = 5;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Percent of one core this process used while `run` ran for `window`.
template <typename F> double cpuPercent(std::chrono::milliseconds window, F&& run)
{
    const double before = cpuSeconds();
    const auto started = Clock::now();
    run(window);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    return 100 * (cpuSeconds() - before) / wall;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Client {
    Client(const std::string& service, const QString& settings)
        : stage(std::make_shared<Stage>(480, 800))
        , window(std::make_unique<QtStageWindow>(stage))
        , ui(*stage)
    {
        window->resize(480, 800);
        window->show();
        stage->resize(480, 800);
        QtPlatform::Options options;
        options.settingsFolder = settings;
        options.media = { "synthetic", "synthetic" };
        platform = std::make_unique<QtPlatform>(*stage, timers, options);
        QuilloApp::Options appOptions;
        appOptions.serviceBase = service;
        app = std::make_unique<QuilloApp>(platform->platform(), appOptions);
        app->start();
    }
    bool formReady() const { return app->login() && app->login()->visible() && ui.isShown("login_btn"); }
    bool inRoom() const
    {
        const RoomView* view = app->roomView();
        return view && view->chatBoard() && view->chatBoard()->stage() && app->roomConnection().connected();
    }
    // Milliseconds from the tap to the room view, or -1.
    double logIn(const std::string& name)
    {
        if (!test::runEventLoopUntil([&] { return formReady(); }, 20s, 1ms))
            return -1;
        ui.type("username_txt", name);
        ui.type("password_txt", "pw-" + name);
        const auto tapped = Clock::now();
        ui.tap("login_btn");
        if (!test::runEventLoopUntil([&] { return inRoom(); }, 20s, 1ms))
            return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - tapped).count();
    }

    std::shared_ptr<Stage> stage;
    QtTimers timers;
    std::unique_ptr<QtStageWindow> window;
    test::UiDriver ui;
    std::unique_ptr<QtPlatform> platform;
    std::unique_ptr<QuilloApp> app;
};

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
    const double bare = cpuPercent(kIdleWindow, [](auto window) { test::spinFor(window); });

    Client anna(servers.web->url(), dir.path() + "/anna");
    // The login form shown and left alone.
    if (!test::runEventLoopUntil([&] { return anna.formReady(); }, 20s, 1ms)) {
        std::fprintf(stderr, "bench_room_idle: the login form never showed\n");
        return 1;
    }
    test::spinFor(1s);
    const std::uint64_t formPaintsBefore = anna.window->paintCount();
    const double loginForm = cpuPercent(kIdleWindow, [](auto window) { test::spinFor(window); });
    const double formPaints
        = static_cast<double>(anna.window->paintCount() - formPaintsBefore) / std::chrono::duration<double>(kIdleWindow).count();

    std::vector<double> logins;
    for (int run = 0; run < kLoginRuns; ++run) {
        double ms = anna.logIn("anna");
        if (ms < 0) {
            std::fprintf(stderr, "bench_room_idle: run %d never reached the room\n", run);
            return 1;
        }
        logins.push_back(ms);
        if (run + 1 < kLoginRuns)
            anna.platform->network().dispatchEvent(Event(Network::NETWORK_CHANGE)); // back to the login
    }
    test::spinFor(1s); // the room settles at 1 fps
    const double idle = cpuPercent(kIdleWindow, [](auto window) { test::spinFor(window); });

    // The own camera published, as in a call.
    auto cam = anna.platform->platform().media.camera();
    auto mic = anna.platform->platform().media.microphone();
    anna.app->roomView()->controller()->dispatchEvent(QuilloEvent(
        QuilloEvent::PUBLISH_STREAM, Record { { "cam", cam ? Value(cam) : Value() }, { "mic", mic ? Value(mic) : Value() } }));
    test::spinFor(1s);
    const double cameraOn = cpuPercent(kIdleWindow, [](auto window) { test::spinFor(window); });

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
    anna.app.reset();
    return 0;
}
