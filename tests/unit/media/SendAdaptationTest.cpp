#include "media/SendAdaptation.h"
#include "media/StreamEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::media {
namespace {

constexpr std::int64_t kTickMs = 200;

// Feeds samples of a connection that delivers `bytesPerSecond` and holds `backlogMs` of it
// unacknowledged, for `ms`, while 500 kbit/s of video and 28 kbit/s of sound are sent; counts
// the changes.
struct Feeder {
    SendAdaptation& adaptation;
    std::int64_t now = 0;
    std::uint64_t delivered = 100'000;
    std::uint64_t video = 0;
    std::uint64_t audio = 0;
    int lowered = 0;
    int raised = 0;
    int keyFrameRequests = 0;

    void hold(double bytesPerSecond, double backlogMs, std::int64_t ms, std::uint64_t ackOffset = 0)
    {
        for (std::int64_t t = 0; t < ms; t += kTickMs) {
            now += kTickMs;
            delivered += static_cast<std::uint64_t>(bytesPerSecond * kTickMs / 1000);
            video += static_cast<std::uint64_t>(62'500.0 * kTickMs / 1000); // 500 kbit/s made
            audio += static_cast<std::uint64_t>(3500.0 * kTickMs / 1000);
            const auto backlog = static_cast<std::uint64_t>(bytesPerSecond * backlogMs / 1000);
            SendAdaptation::Sample sample;
            sample.nowMs = now;
            sample.sentBytes = delivered + backlog + 4000; // the connect's own bytes, long acknowledged
            sample.acknowledgedBytes = delivered + 4000 - ackOffset;
            sample.acknowledges = true;
            sample.videoBytes = video;
            sample.audioBytes = audio;
            switch (adaptation.observe(sample)) {
            case SendAdaptation::Change::Lowered:
                ++lowered;
                break;
            case SendAdaptation::Change::Raised:
                ++raised;
                break;
            case SendAdaptation::Change::None:
                break;
            }
            keyFrameRequests += adaptation.takeKeyFrameRequest() ? 1 : 0;
        }
    }
};

TEST(SendAdaptation, BacklogDecidesTheStep)
{
    struct Phase {
        double backlogMs;
        std::int64_t ms;
    };
    struct Case {
        std::string name;
        double bytesPerSecond;
        std::vector<Phase> phases;
        int step; // after the phases
        int lowered;
        int raised;
    };
    std::vector<Case> cases {
        { "an empty pipe stays at the best", 60'000, { { 0, 20'000 } }, 0, 0, 0 },
        { "a backlog under the bound changes nothing", 60'000, { { 300, 20'000 } }, 0, 0, 0 },
        { "one key frame's burst is not a trend", 60'000, { { 0, 2000 }, { 900, 200 }, { 0, 2000 } }, 0, 0, 0 },
        // 60 kB/s delivered while 500 kbit/s of video was made: the first rung down fits.
        { "a growing backlog lowers one rung", 60'000, { { 0, 2000 }, { 600, 600 } }, 1, 1, 0 },
        // 144 kbit/s: on to the first rung whose video and sound fit.
        { "a slow link goes down several rungs at once", 18'000, { { 0, 2000 }, { 900, 600 } }, 5, 1, 0 },
        { "the hold lets one change show before the next", 18'000, { { 0, 2000 }, { 900, 1200 } }, 5, 1, 0 },
        { "still behind after the hold: one more", 18'000, { { 0, 2000 }, { 900, 2400 } }, 6, 2, 0 },
        { "a calm spell raises one rung", 18'000, { { 0, 2000 }, { 900, 600 }, { 50, 4200 } }, 4, 1, 1 },
        { "a calm spell too short raises nothing", 18'000, { { 0, 2000 }, { 900, 600 }, { 50, 3000 } }, 5, 1, 0 },
        { "a backlog between calm and the bound holds the rung", 18'000, { { 0, 2000 }, { 900, 600 }, { 250, 20'000 } }, 5, 1,
            0 },
        { "a failed probe doubles the next wait", 18'000,
            { { 0, 2000 }, { 900, 600 }, { 50, 4200 }, { 900, 2000 }, { 50, 7000 } }, 5, 2, 1 },
        { "and the doubled wait then raises", 18'000, { { 0, 2000 }, { 900, 600 }, { 50, 4200 }, { 900, 2000 }, { 50, 9000 } }, 4,
            2, 2 },
        { "a dead link ends with sound only", 1000, { { 0, 2000 }, { 5000, 30'000 } }, SendAdaptation::lowestStep(), 0, 0 },
    };
    // Behind (not so far that video is dropped), then draining on the rung it went down to: 20 ms
    // less at every look, for 3 s past the hold.
    Case draining { "a backlog that drains is let be", 18'000, { { 0, 2000 }, { 650, 600 } }, 5, 1, 0 };
    for (double ms = 640; ms > 400; ms -= 15)
        draining.phases.push_back({ ms, kTickMs });
    cases.push_back(draining);
    // The same drain while video is still being dropped past the hold: the drop, not the rung,
    // makes it drain.
    Case dropped { "video still dropped after each hold lowers again", 18'000, { { 0, 2000 }, { 900, 600 } }, 7, 3, 0 };
    for (double ms = 690; ms > 400; ms -= 20)
        dropped.phases.push_back({ ms, kTickMs });
    cases.push_back(dropped);
    // Down a rung, then a key frame's burst each second on an otherwise empty pipe.
    Case bursts { "key frames' bursts do not spoil a calm spell", 18'000, { { 0, 2000 }, { 900, 600 } }, 4, 1, 1 };
    for (int second = 0; second < 5; ++second) {
        bursts.phases.push_back({ 600, kTickMs });
        bursts.phases.push_back({ 0, 800 });
    }
    cases.push_back(bursts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendAdaptation adaptation;
        Feeder feeder { adaptation };
        for (const Phase& phase : c.phases)
            feeder.hold(c.bytesPerSecond, phase.backlogMs, phase.ms);
        EXPECT_EQ(adaptation.step(), c.step);
        if (c.lowered > 0)
            EXPECT_EQ(feeder.lowered, c.lowered);
        EXPECT_EQ(feeder.raised, c.raised);
    }
}

TEST(SendAdaptation, TheLinksOwnRoundTripIsNoBacklog)
{
    // Behind once, then 200 ms in flight for good: what a 200-ms round trip keeps on the way.
    SendAdaptation adaptation;
    Feeder feeder { adaptation };
    feeder.hold(18'000, 0, 2000);
    feeder.hold(18'000, 900, 600);
    ASSERT_EQ(adaptation.step(), 5);
    feeder.hold(18'000, 200, 28'000);
    EXPECT_EQ(feeder.raised, 0) << "within the window the empty start is the path's least";
    feeder.hold(18'000, 200, 10'000);
    EXPECT_NEAR(adaptation.pathMs(), 200, 1);
    EXPECT_NEAR(adaptation.backlogMs(), 200, 1);
    EXPECT_GE(feeder.raised, 1) << "once the window has moved on, the round trip counts as the path's";
    EXPECT_EQ(feeder.lowered, 1);
}

TEST(SendAdaptation, TheLadderLowersRateThenFrameRateThenSizeThenVideo)
{
    SendAdaptation adaptation(400'000);
    Feeder feeder { adaptation };
    feeder.hold(50'000, 0, 2000);
    feeder.hold(50'000, 2000, 600); // leaves the best: 400 kbit/s becomes the base
    std::vector<VideoLevel> levels;
    for (int step = 0; step <= SendAdaptation::lowestStep(); ++step)
        levels.push_back(adaptation.levelFor(step));
    EXPECT_EQ(levels[0].bitsPerSecond, 400'000) << "the camera's own cap at the best";
    for (std::size_t i = 1; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        const VideoLevel& a = levels[i - 1];
        const VideoLevel& b = levels[i];
        // Each rung gives up something, and never takes back what a higher one gave up.
        EXPECT_TRUE(b.bitsPerSecond < a.bitsPerSecond || b.frameRateScale < a.frameRateScale || b.sizeDivisor > a.sizeDivisor
            || !b.video);
        EXPECT_LE(b.frameRateScale, a.frameRateScale);
        EXPECT_GE(b.sizeDivisor, a.sizeDivisor);
        // The frame rate only falls once the rate has fallen to a third, the size after the frame rate.
        if (b.frameRateScale < 1)
            EXPECT_LE(a.bitsPerSecond, 400'000 * 0.4);
        if (b.sizeDivisor > 1)
            EXPECT_LT(a.frameRateScale, 1);
    }
    EXPECT_FALSE(levels.back().video);
    EXPECT_TRUE(levels[levels.size() - 2].video);

    // The encoder's settings at a rung: even sides, a share of the frame rate, the cap.
    H264Encoder::Settings camera { 640, 480, 15, 80, 0, "veryfast" };
    const H264Encoder::Settings half = StreamEncoder::settingsAt(camera, levels[5]);
    EXPECT_EQ(half.width, 320);
    EXPECT_EQ(half.height, 240);
    EXPECT_DOUBLE_EQ(half.fps, 7.5);
    EXPECT_EQ(half.bandwidth, levels[5].bitsPerSecond / 8);
    const H264Encoder::Settings best = StreamEncoder::settingsAt(camera, VideoLevel {});
    EXPECT_EQ(best.width, 640);
    EXPECT_EQ(best.bandwidth, 0) << "the camera's quality decides at the best";
}

TEST(SendAdaptation, VideoGoesBeforeSoundAndResumesWithAKeyFrame)
{
    struct Case {
        double backlogMs;
        bool dropVideo;
        bool dropAudio;
    };
    const std::vector<Case> cases {
        { 0, false, false },
        { 650, false, false },
        { 800, true, false },
        { 1900, true, false },
        { 2600, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backlogMs);
        SendAdaptation adaptation;
        Feeder feeder { adaptation };
        feeder.hold(20'000, 0, 1000);
        feeder.hold(20'000, c.backlogMs, kTickMs);
        EXPECT_EQ(adaptation.dropVideo(), c.dropVideo);
        EXPECT_EQ(adaptation.dropAudio(), c.dropAudio);
        EXPECT_EQ(feeder.keyFrameRequests, 0);
    }

    SendAdaptation adaptation;
    Feeder feeder { adaptation };
    feeder.hold(20'000, 0, 1000);
    feeder.hold(20'000, 1000, 1000);
    ASSERT_TRUE(adaptation.dropVideo());
    feeder.hold(20'000, 500, 1000);
    EXPECT_TRUE(adaptation.dropVideo()) << "still dropping until the backlog is well down";
    EXPECT_EQ(feeder.keyFrameRequests, 0);
    feeder.hold(20'000, 100, 1000);
    EXPECT_FALSE(adaptation.dropVideo());
    EXPECT_EQ(feeder.keyFrameRequests, 1) << "one key frame, asked for once, so that the picture comes back at once";
}

TEST(SendAdaptation, ThePeersCountingOffsetIsNotABacklog)
{
    // One server counts the handshake among the bytes it acknowledges, another does not: an
    // idle link shows no backlog either way.
    for (std::uint64_t offset : { std::uint64_t(0), std::uint64_t(3073) }) {
        SCOPED_TRACE(offset);
        SendAdaptation adaptation;
        Feeder feeder { adaptation };
        feeder.hold(20'000, 0, 10'000, offset);
        EXPECT_EQ(adaptation.backlogBytes(), 0u);
        feeder.hold(20'000, 1000, 400, offset);
        EXPECT_EQ(adaptation.backlogBytes(), 20'000u);
        EXPECT_NEAR(adaptation.backlogMs(), 1000, 1);
    }
}

// The whole loop against a model link: a queue drained at the link's rate, fed with what the
// ladder's rung makes (the best making 500 kbit/s of video) and 28 kbit/s of sound, less what
// the drop bounds hold back. Once it settles the backlog stays under a second on a slow link and
// the best rung is kept on a fast one.
TEST(SendAdaptation, SettlesOnAModelLink)
{
    struct Case {
        double linkBitsPerSecond;
        int leastStep;
        int mostStep;
    };
    for (const Case& c : { Case { 2'000'000, 0, 0 }, Case { 300'000, 1, 4 }, Case { 150'000, 3, 6 } }) {
        SCOPED_TRACE(c.linkBitsPerSecond);
        SendAdaptation adaptation;
        double queue = 0;
        std::uint64_t sent = 5000, acknowledged = 5000, video = 0, audio = 0;
        std::vector<double> backlogMs;
        for (std::int64_t now = 0; now < 60'000; now += 20) {
            const VideoLevel level = adaptation.level();
            const double videoBits = !level.video ? 0 : adaptation.step() == 0 ? 500'000 : level.bitsPerSecond;
            const double videoBytes = adaptation.dropVideo() ? 0 : videoBits / 8 * 0.02;
            const double audioBytes = adaptation.dropAudio() ? 0 : 28'000 / 8 * 0.02;
            queue += videoBytes + audioBytes;
            sent += static_cast<std::uint64_t>(videoBytes + audioBytes);
            video += static_cast<std::uint64_t>(videoBytes);
            audio += static_cast<std::uint64_t>(audioBytes);
            const double drained = std::min(queue, c.linkBitsPerSecond / 8 * 0.02);
            queue -= drained;
            acknowledged = sent - static_cast<std::uint64_t>(queue);
            if (now % kTickMs == 0) {
                SendAdaptation::Sample sample { now, 0, sent, acknowledged / 2048 * 2048, true, video, audio };
                adaptation.observe(sample);
                if (now >= 50'000)
                    backlogMs.push_back(queue * 8 * 1000 / c.linkBitsPerSecond);
            }
        }
        std::sort(backlogMs.begin(), backlogMs.end());
        EXPECT_LT(backlogMs[backlogMs.size() / 2], 1000) << "the median delay of the last 10 s";
        EXPECT_LT(backlogMs.back(), 1500);
        EXPECT_GE(adaptation.step(), c.leastStep);
        EXPECT_LE(adaptation.step(), c.mostStep);
    }
}

} // namespace
} // namespace quillo::media
