// Live video on the window, in-process on the Qt platform (offscreen) against the real
// quillo-web and quillo-conference on loopback, in one run:
//  - the CPU of an idle client in a room with no picture shown (its camera off, nobody in a
//    call), next to the bare Qt event loop measured for the same time: what a still room costs;
//  - a call between two clients with both cameras on: the distinct pictures of the partner
//    that the callee's window painted each second, next to the pictures it received and the
//    caller's camera rate, and the CPU of the process (both clients) meanwhile.
//
//   figure paint_bare_event_loop_cpu <percent of a core> %
//   figure paint_idle_room_no_picture_cpu <percent> %
//   figure call_camera_rate <pictures/s> fps
//   figure call_received_rate <pictures/s> fps
//   figure call_painted_rate <pictures/s> fps
//   figure call_painted_vs_camera <ratio> x
//   figure call_two_clients_cpu <percent> %

#include "display/Stage.h"
#include "display/VideoSurface.h"
#include "qt/QtStageWindow.h"
#include "support/client/UiDriver.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtWait.h"

#include "ProcessCpu.h"
#include "support/servers/RoomServers.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace quillo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWindow = 5s;

bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return test::runEventLoopUntil(done, limit, 1ms);
}

bool enterRoom(test::AppClient& client, const std::string& name)
{
    if (!until([&] { return client.formReady(); }))
        return false;
    client.fillIn(name);
    return until([&] { return client.ui.isShown("chat_board"); });
}

// A press that rests as a finger does, so that a touch list takes the row.
void hold(test::UiDriver& ui, const std::function<Point()>& press)
{
    const Point at = press();
    test::spinFor(300ms);
    ui.release(at);
}

VideoSurface* showingPicture(const Container& clip)
{
    for (const auto& child : clip.children()) {
        if (auto* video = dynamic_cast<VideoSurface*>(child.get()); video && video->currentFrame())
            return video;
        if (const auto* inner = Container::from(child.get()))
            if (auto* found = showingPicture(*inner))
                return found;
    }
    return nullptr;
}

// The video surface inside the window named `who` that shows a picture, or null.
VideoSurface* pictureOf(const test::UiDriver& ui, const std::string& who)
{
    auto window = ui.find(who);
    auto* clip = window ? Container::from(window.get()) : nullptr;
    return clip ? showingPicture(*clip) : nullptr;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_call_paint: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir dir;
    test::RoomServers servers;
    for (const char* name : { "anna", "berta" })
        servers.registerUser(name);

    const double bare = bench::cpuPercentWhileSpinning(kWindow);

    // One client alone in its room, its camera off: nothing live on the screen.
    test::AppClient anna({ .service = servers.web->url(), .settingsFolder = dir.path() + "/anna" });
    if (!enterRoom(anna, "anna"))
        return fail("anna never reached the room");
    test::spinFor(1s); // the room settles at its idle frame rate
    const double still = bench::cpuPercentWhileSpinning(kWindow);

    // The call: both cameras on, anna calls berta from the people panel, berta accepts.
    test::AppClient berta({ .service = servers.web->url(), .settingsFolder = dir.path() + "/berta" });
    if (!enterRoom(berta, "berta") || !until([&] { return anna.ui.showsTextContaining("online: 2"); }))
        return fail("berta never joined anna");
    anna.ui.tap("anna.camera_btn");
    berta.ui.tap("berta.camera_btn");
    anna.ui.tap("room_users_btn");
    if (!until([&] { return anna.ui.findText("berta") != nullptr; }))
        return fail("the people panel never listed berta");
    test::spinFor(1s); // a list takes no tap while its scroll bar still fades
    hold(anna.ui, [&] { return anna.ui.pressText("berta"); });
    if (!until([&] { return anna.ui.isShown("anruff_btn"); }))
        return fail("no call button");
    anna.ui.tap("anruff_btn");
    if (!until([&] { return berta.ui.isShown("call_acsepted_btn"); }))
        return fail("berta was never rung");
    berta.ui.tap("call_acsepted_btn");
    if (!until([&] { return pictureOf(berta.ui, "anna") != nullptr; }, 30s))
        return fail("berta never showed anna's picture");
    test::spinFor(2s); // the stream runs

    // Nobody touches either screen while it is measured.
    VideoSurface* partner = pictureOf(berta.ui, "anna");
    const auto received0 = partner->receivedPictures();
    const auto painted0 = partner->paintedPictures();
    const auto started = Clock::now();
    const double callCpu = bench::cpuPercentWhileSpinning(kWindow);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    partner = pictureOf(berta.ui, "anna");
    if (!partner)
        return fail("anna's picture went during the measurement");
    const double received = (partner->receivedPictures() - received0) / seconds;
    const double painted = (partner->paintedPictures() - painted0) / seconds;
    auto camera = anna.platform().platform().media.camera();
    const double cameraRate = camera ? camera->fps() : 0;

    std::printf("figure paint_bare_event_loop_cpu %.3f %%\n", bare);
    std::printf("figure paint_idle_room_no_picture_cpu %.3f %%\n", still);
    std::printf("figure call_camera_rate %.1f fps\n", cameraRate);
    std::printf("figure call_received_rate %.1f fps\n", received);
    std::printf("figure call_painted_rate %.1f fps\n", painted);
    std::printf("figure call_painted_vs_camera %.2f x\n", cameraRate > 0 ? painted / cameraRate : 0);
    std::printf("figure call_two_clients_cpu %.3f %%\n", callCpu);
    std::fflush(stdout);
    return 0;
}
