// A private call between two participants controllers through the real quillo-conference on
// loopback, the synthetic camera on both ends: call setup time (the request sent → the first
// partner picture on both screens) and glass-to-glass latency (a picture's capture time, read
// from its stamp, against the moment the partner window has it to show), p50 and p95. Beside
// it, in the same run, the same camera published to nginx-rtmp and played back from it.
// QUILLO_BENCH_SECONDS sets how long each side is sampled (10 s by default).
//
// Prints `figure <name> <value> <unit>` lines.

#include "RoomClient.h"
#include "conference/ChildServer.h"

#include "common/SecretFile.h"
#include "common/Token.h"
#include "media/FrameStamp.h"
#include "media/MediaClock.h"
#include "platform/DeviceSettings.h"
#include "platform/StatusEvent.h"
#include "support/process/ChildProcess.h"
#include "support/servers/ServerProcess.h"

#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace quillo;
using test::freePort;
using test::RoomClient;

// Measures picture latency along two routes, one after the other, and prints them side by side.
// callThroughConference brings two clients together in a room, places a call between them and
// watches both partner windows; throughNginx publishes one stream to a local nginx and plays it
// back over a second connection. Both hand sampleLatency functions that return the current
// picture, so the two routes are sampled by the same code. main shares one platform between them
// and stops the conference server before nginx starts. A failed call makes the exit status
// non-zero; a missing nginx only leaves its figures out.
constexpr const char* kNginxModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

// Samples every new picture of `sources` for `seconds`: now − its stamp's capture time.
std::vector<double> sampleLatency(const std::vector<std::function<std::shared_ptr<const VideoFrame>()>>& sources, double seconds)
{
    std::vector<double> latencies;
    // One remembered picture per source, so that sources don't mask each other's changes. The
    // shared pointer keeps the old picture alive, so a new one can't appear at the same address
    // and pass for a repeat.
    std::vector<std::shared_ptr<const VideoFrame>> last(sources.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    test::runEventLoopUntil(
        [&] {
            for (std::size_t i = 0; i < sources.size(); ++i) {
                auto frame = sources[i]();
                if (!frame || frame == last[i])
                    continue;
                last[i] = frame;
                if (auto stamp = media::readStamp(*frame))
                    latencies.push_back(static_cast<double>(media::nowUs() / 1000 - stamp->captureTimeMs));
            }
            // This ends the sampling; the timeout below is 5 s longer and matters only if the
            // predicate is not reached in time.
            return std::chrono::steady_clock::now() >= end;
        },
        std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000), 1ms);
    return latencies;
}

struct CallResult {
    // Stays −1 until both ends have shown a picture; main takes a negative value as a failed call.
    double setupMs { -1 };
    std::vector<double> latencies;
};

// On failure it returns the result as it stands: without a meeting or without pictures, setupMs is
// still −1 and latencies is empty, and main turns that into exit status 1.
CallResult callThroughConference(
    Platform& platform, const std::string& rtmp, const std::vector<unsigned char>& secret, double seconds)
{
    CallResult result;
    const RoomRecord room { { "id", "3" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "bench" },
        { "description", "a call" } };
    const auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
    auto make = [&](const std::string& id, const std::string& name) {
        auto user = std::make_shared<QuilloUser>(id, name);
        // The two-digit id completes the address, so the clients differ: "02:00:00:00:00:31" and
        // "02:00:00:00:00:32".
        user->PeerID = "02:00:00:00:00:" + id;
        user->token = makeToken(secret, id, name, expiry);
        return std::make_unique<RoomClient>(platform, user, room, rtmp);
    };
    auto anna = make("31", "anna");
    auto bob = make("32", "bobby");
    // Being connected is not enough: both lists must hold two users, so that each controller knows
    // the other before the call is placed.
    if (!test::runEventLoopUntil(
            [&] {
                return anna->complete() && bob->complete() && anna->controller->userList()->size() == 2
                    && bob->controller->userList()->size() == 2;
            },
            20s, 1ms)) {
        std::fprintf(stderr, "participants_call_bench: the two clients did not meet in the room\n");
        return result;
    }
    // Pressed before the clock starts, each in the client's own window, so that the press itself
    // is not part of the set-up time.
    anna->controller->window("anna")->onCameraButton();
    bob->controller->window("bobby")->onCameraButton();
    test::spinFor(200ms);

    // Anna's menu bar places the call; bobby's controller rings and he accepts at once.
    auto accept = bob->controller->on<QuilloEvent>(QuilloEvent::ADD_TO_STAGE, [&](const QuilloEvent& e) {
        // Only the arrival of the call window counts; the event for another object is ignored.
        if (e.data().as<DisplayObject>() == bob->controller->callWindow())
            QTimer::singleShot(0, [&] {
                // The zero timer runs this on a later loop turn, after the ADD_TO_STAGE dispatch
                // has returned. Window and button are looked up afresh, since either may be
                // missing by then.
                if (auto window = bob->controller->callWindow())
                    if (auto button = window->find("call_win_panel.call_acsepted_btn"))
                        button->dispatchEvent(PointerEvent(DisplayEventType::CLICK, {}));
            });
    });
    // From here the set-up time includes the presence report, the request, the ringing, the
    // acceptance and the first pictures in both directions.
    const auto start = std::chrono::steady_clock::now();
    // Set before the report, which is handed this same user object.
    anna->user->onlineStatus = false;
    reportPresence(&anna->connection(), *anna->user, PresenceCall::ChangeProfilGlobal);
    // The caller is given by name and the called user by id, here "anna" and "32".
    anna->connection().call("request_private_call", std::nullopt, { "anna", bob->user->id });
    auto pictureAt = [](RoomClient& client, const char* partner) -> std::shared_ptr<const VideoFrame> {
        // The partner's window may not exist; the null result then reads as "no picture yet" both
        // in the wait and in the sampling.
        auto window = client.controller->window(partner);
        return window ? window->picture().currentFrame() : nullptr;
    };
    // Both ends must show a picture with a readable stamp, so the slower one decides: ready after
    // 400 ms and 650 ms, the set-up time is about 650 ms.
    if (!test::runEventLoopUntil(
            [&] {
                auto a = pictureAt(*anna, "bobby");
                auto b = pictureAt(*bob, "anna");
                return a && b && media::readStamp(*a) && media::readStamp(*b);
            },
            30s, 1ms)) {
        std::fprintf(stderr, "participants_call_bench: the call showed no pictures\n");
        return result;
    }
    // Taken before the settling second, which would otherwise be added to the figure.
    result.setupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    test::spinFor(1s);
    // The pictures of both directions are pooled, so the percentiles describe the call as a whole
    // and not one end of it.
    result.latencies
        = sampleLatency({ [&] { return pictureAt(*anna, "bobby"); }, [&] { return pictureAt(*bob, "anna"); } }, seconds);
    anna->controller->dispatchEvent(
        QuilloEvent(QuilloEvent::TELEPHON_CLOSE, Record { { "username", "bobby" }, { "fromUser", "anna" } }));
    // The hang-up needs loop time to be handled before the clients are destroyed on return.
    test::spinFor(300ms);
    return result;
}

// Returns no samples when nginx or its module is missing or the connections don't open, and main
// then prints no nginx figures. Publisher and player are separate connections, so the pictures do
// travel through the server.
std::vector<double> throughNginx(Platform& platform, const std::filesystem::path& dir, double seconds)
{
    if (!std::filesystem::exists(kNginxModule) || quillo::test::findExecutable("nginx").empty()) {
        std::fprintf(stderr, "participants_call_bench: nginx with the rtmp module is not installed\n");
        return {};
    }
    const std::uint16_t port = freePort();
    {
        // The inner scope closes the file, which flushes the configuration to disk before nginx is
        // started to read it.
        std::ofstream conf(dir / "nginx.conf");
        // Without daemon and master process, nginx stays the one foreground process that was
        // started as the child, rather than detaching from it.
        conf << "load_module " << kNginxModule << ";\n"
             << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << (dir / "nginx-error.log").string() << " error;\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "events { worker_connections 64; }\n"
             << "rtmp { server { listen 127.0.0.1:" << port << "; application live { live on; } } }\n";
    }
    conference::bench::ChildServer nginx({ "nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string() }, port);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    auto out = platform.conference.createConnection();
    auto in = platform.conference.createConnection();
    int open = 0;
    std::vector<Subscription> subscriptions;
    for (auto& connection : { out, in }) {
        // Subscribed before connect is called, so the success status can't be missed.
        subscriptions.push_back(connection->on<StatusEvent>(StatusEvent::NET_STATUS, [&open](const StatusEvent& e) {
            if (e.code() == "NetConnection.Connect.Success")
                ++open;
        }));
        connection->connect(url, {});
    }
    if (!test::runEventLoopUntil([&] { return open == 2; }, 10s, 1ms)) {
        std::fprintf(stderr, "participants_call_bench: could not connect to nginx-rtmp\n");
        return {};
    }
    auto camera = platform.media.camera();
    applyRoomSettings(*camera);
    auto published = out->createStream();
    published->attachCamera(camera);
    published->attachAudio(platform.media.microphone());
    published->publish("anna", "live");
    // The publisher gets a head start so that the stream is there when it is played; the second
    // after play keeps the start-up out of the samples.
    test::spinFor(300ms);
    auto played = in->createStream();
    played->play("anna");
    test::spinFor(1s);
    auto latencies = sampleLatency({ [&] { return played->latestFrame(); } }, seconds);
    // Streams close before their connections, and the loop then runs briefly while nginx is still
    // up, as it is destroyed only on return.
    played->close();
    published->close();
    out->close();
    in->close();
    test::spinFor(200ms);
    return latencies;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, because Qt chooses its platform plugin
    // then; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const char* configured = std::getenv("QUILLO_BENCH_SECONDS");
    const double seconds = configured ? std::max(2.0, std::atof(configured)) : 10.0;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/quillo-call-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // The server is given the same file, so it can check the tokens that the clients' side makes
    // from this secret.
    const std::vector<unsigned char> secret = loadOrCreateSecret(dir / "secret");
    int status = 0;
    {
        test::SharedPlatform shared;
        CallResult call;
        {
            // Port 0 lets the system pick a free port, and url() tells which one. The inner scope
            // stops this server before the nginx route runs, so the two don't compete for the CPU.
            test::ServerProcess conference(QUILLO_CONFERENCE_BINARY,
                { "--listen", "127.0.0.1:0", "--secret-file", (dir / "secret").string(), "--log-level", "warn" });
            std::string rtmp = conference.url();
            while (rtmp.ends_with('/'))
                rtmp.pop_back();
            call = callThroughConference(shared.platform(), rtmp, secret, seconds);
        }
        const std::vector<double> nginx = throughNginx(shared.platform(), dir, seconds);

        std::printf(
            "a private call of %.0f s through quillo-conference (both directions), and one direction through nginx-rtmp\n",
            seconds);
        std::printf("figure call_setup_to_first_partner_pictures %.1f ms\n", call.setupMs);
        std::printf("figure call_pictures_shown %zu count\n", call.latencies.size());
        std::printf("figure call_glass_to_glass_p50 %.1f ms\n", percentile(call.latencies, 0.50));
        std::printf("figure call_glass_to_glass_p95 %.1f ms\n", percentile(call.latencies, 0.95));
        if (!nginx.empty()) {
            std::printf("figure nginx_rtmp_pictures_shown %zu count\n", nginx.size());
            std::printf("figure nginx_rtmp_glass_to_glass_p50 %.1f ms\n", percentile(nginx, 0.50));
            std::printf("figure nginx_rtmp_glass_to_glass_p95 %.1f ms\n", percentile(nginx, 0.95));
            const double theirs = percentile(nginx, 0.50);
            // The median can be 0, and the ratio would then divide by it.
            if (theirs > 0)
                std::printf("figure call_over_nginx_rtmp_glass_to_glass_p50 %.2f x\n", percentile(call.latencies, 0.50) / theirs);
        }
        // Only recorded here and not returned at once, so that the temporary directory is still
        // removed.
        if (call.setupMs < 0 || call.latencies.empty())
            status = 1;
    }
    // With an error code remove_all reports failure without throwing, so a leftover directory
    // can't change the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
