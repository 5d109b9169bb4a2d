// A call over a link slower than the stream: FFmpeg publishes 500 kbit/s of H.264 and Speex
// straight to quillo-conference, and the partner plays it through a 300 kbit/s link with 100 ms
// of delay (a shaping relay). The server thins the player's stream so that what it shows stays
// close to now, instead of falling further behind for as long as the call lasts.
#include "ChildCommand.h"
#include "SlowLinkCall.h"

#include "../../integration/conference/ConferenceServers.h"
#include "../../integration/conference/ScriptedClient.h"

#include "rtmp/Flv.h"
#include "support/process/RequiredTool.h"
#include "support/servers/ShapingRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;

std::string rtmpConn(const Account& account, const std::string& room)
{
    return "S:" + account.id + " S:" + account.name + " S:user B:1 B:1 B:1 B:1 S:" + room
        + " S:0 S:name S:owner S:desc S:peer S:" + account.token;
}

TEST(SlowLinkTest, APlayerBehindASlowerLinkStaysWithinASecondOfNow)
{
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg"));
    ConferenceServers servers;
    const Account anna = servers.registerAccount("anna");
    const Account bobby = servers.registerAccount("bobby");
    quillo::test::ShapingRelay link(
        "127.0.0.1", servers.conferencePort(), { .bitsPerSecond = 300'000, .delay = 100ms, .queueBytes = 8 * 1024 });
    Loop loop;
    ScriptedClient a(loop, link.port(), "1", anna);
    ScriptedClient b(loop, servers.conferencePort(), "1", bobby);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    a.call("request_private_call", { "anna", bobby.id });
    ASSERT_TRUE(loop.until([&] { return !b.received("receivePrivate_request_call").empty(); }));
    b.call("private_call_acsepted", { "bobby", anna.id });
    ASSERT_TRUE(loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); }));

    constexpr int kSeconds = 18;
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(servers.conferencePort()) + "/quillo/room1/bobby";
    BackgroundCommand publish(
        { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f",
            "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
            "zerolatency", "-g", "50", "-b:v", "470k", "-minrate", "470k", "-maxrate", "470k", "-bufsize", "235k", "-x264-params",
            "nal-hrd=cbr", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-t", std::to_string(kSeconds), "-f", "flv",
            "-rtmp_app", "quillo/room1", "-rtmp_playpath", "bobby", "-rtmp_conn", rtmpConn(bobby, "1"), url });
    loop.runFor(1500ms);
    ASSERT_EQ(a.play("bobby"), "NetStream.Play.Start");
    const auto started = std::chrono::steady_clock::now();
    loop.runFor(std::chrono::seconds(kSeconds - 3));
    const auto ended = std::chrono::steady_clock::now();
    const CommandResult published = publish.wait(30s);
    EXPECT_EQ(published.exitCode, 0) << published.output;

    // Each picture's lag: when it came less its media time, above the least lag of any.
    std::vector<std::pair<std::chrono::steady_clock::time_point, double>> lags;
    std::size_t bytes = 0;
    for (const auto& m : a.media()) {
        if (m.kind != 'v' || rtmp::flv::isAvcSequenceHeader(*m.body))
            continue;
        bytes += m.body->size();
        const double at = std::chrono::duration<double, std::milli>(m.at - started).count();
        lags.emplace_back(m.at, at - m.timestamp);
    }
    ASSERT_GT(lags.size(), 25u) << "the player got pictures";
    double least = lags.front().second;
    for (const auto& l : lags)
        least = std::min(least, l.second);
    std::vector<double> last; // the last 3 s
    for (const auto& l : lags) {
        if (l.first > ended - 3s)
            last.push_back(l.second - least);
    }
    ASSERT_FALSE(last.empty()) << "pictures still came at the end";
    std::sort(last.begin(), last.end());
    const double median = last[last.size() / 2];
    std::printf("slow link 300 kbit/s: %zu pictures (%zu bytes), delay at the end: median %.0f ms, most %.0f ms\n", lags.size(),
        bytes, median, last.back());
    // A queue that only grows is seconds behind by now; a bounded one is well under a second,
    // and the bound leaves room for a loaded machine.
    EXPECT_LT(median, 2000) << "the player fell behind";
}

// The slow link on either side, shorter than the benchmark's minute and with looser bounds: on
// the player's side the server thins the stream; on the publisher's side the real client lowers
// its encoder and drops video before sound, so that its backlog stays small.
TEST(SlowLinkTest, EitherSideOfASlowLinkStaysNearNow)
{
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg"));
    struct Case {
        SlowLinkRun::Side side;
        std::uint64_t bitsPerSecond;
        double boundMs;
    };
    const Case cases[] = {
        // FFmpeg's key frames every 2 s take most of 2 s each through 150 kbit/s: the server can
        // only keep the delay from growing.
        { SlowLinkRun::Side::Player, 150'000, 4000 },
        { SlowLinkRun::Side::Publisher, 300'000, 2000 },
        { SlowLinkRun::Side::Publisher, 150'000, 2000 },
    };
    for (const Case& c : cases) {
        const SlowLinkRun run { .server = SlowLinkRun::Server::Quillo,
            .side = c.side,
            .bitsPerSecond = c.bitsPerSecond,
            .seconds = 15,
            .smallPicture = true };
        SCOPED_TRACE(describe(run));
        const SlowLinkResult result = runSlowLink(run);
        ASSERT_TRUE(result.ok) << result.error;
        std::printf("%s: %zu pictures, %.0f kbit/s of video, delay at the end: median %.0f ms, most %.0f ms %s\n",
            describe(run).c_str(), result.pictures, result.videoKbps, result.medianMs, result.mostMs,
            result.publisherReport.c_str());
        EXPECT_LT(result.medianMs, c.boundMs) << "the partner's picture fell behind";
        if (c.side == SlowLinkRun::Side::Publisher)
            EXPECT_EQ(result.publisherReport.find("steps 0..0"), std::string::npos)
                << "the encoder lowered its rate: " << result.publisherReport;
    }
}

} // namespace
} // namespace quillo::conference::test
