// What one slow player is sent: the queue bounded by the media time it holds.
#include "conference/PlayerQueue.h"

#include "rtmp/Flv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::conference {
namespace {

const std::vector<std::byte> kSps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } };
const std::vector<std::byte> kPps { std::byte { 0x68 }, std::byte { 0xce } };
const std::vector<std::byte> kNal { std::byte { 0x65 }, std::byte { 0x88 } };

rtmp::SharedBytes videoBody(bool key)
{
    // A named object, because the span below points at it and needs an address that lasts through
    // the call.
    const rtmp::ByteSpan nal(kNal);
    return rtmp::makeShared(rtmp::flv::makeAvcNaluPacket(key, 0, std::span(&nal, 1)));
}

// One step of a script: push a message, or pop what the connection takes.
//   K key frame, P other frame, H video sequence header, A audio, D metadata: push at `ts`;
//   p: pop `ts` messages.
struct Step {
    char op;
    std::uint32_t ts;
};

// Pushes `op` every `every` ms from `from` to `to` inclusive.
std::vector<Step> every(char op, std::uint32_t from, std::uint32_t to, std::uint32_t every = 20)
{
    // Both ends are included: from 20 to 140 gives seven steps, and from 0 to 0 gives one. The
    // interval must be above zero, or the loop would not end.
    std::vector<Step> steps;
    for (std::uint32_t t = from; t <= to; t += every)
        steps.push_back({ op, t });
    return steps;
}
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Case {
    std::string name;
    std::vector<Step> steps;
    // What the player gets when it drains the queue at the end, as "<op><ts>" words.
    std::string drained;
    // Frames lost by the end of the script, whether taken out of the queue or refused on arrival.
    std::uint64_t videoDropped;
    std::uint64_t audioDropped;
    bool cut = false;
};

// Small bounds, so that each case is a few lines.
constexpr PlayerQueueLimits kLimits {
    .videoDelayMs = 100, .resumeDelayMs = 50, .audioDelayMs = 300, .cutAfterMs = 1000, .maxStepMs = 200, .maxBytes = 64 * 1024
};

std::string word(const PlayerQueue::Item& item)
{
    // The header is tested before the key flag, so a sequence header reads as H whatever that flag
    // says.
    char op = 'D';
    if (item.kind == PlayerQueue::Kind::Audio)
        op = 'A';
    else if (item.kind == PlayerQueue::Kind::Video)
        op = item.header ? 'H' : item.keyframe ? 'K' : 'P';
    return op + std::to_string(item.timestamp);
}

struct Outcome {
    std::string drained;
    bool cut = false;
    // The highest size seen after any step, to show that the queue stays bounded along the way and
    // not just at the end.
    std::size_t mostQueued = 0;
    bool waitingForKeyFrame = false; // before the final drain
    // Kept in the outcome so that the tests can still read its drop counters after the run.
    PlayerQueue queue;
};

void run(const std::vector<Step>& steps, Outcome& r)
{
    for (const Step& s : steps) {
        // A pop gives no verdict, so Keep stands for it.
        PlayerQueue::Verdict v = PlayerQueue::Verdict::Keep;
        switch (s.op) {
        case 'K':
        case 'P':
            v = r.queue.push(PlayerQueue::video(s.ts, videoBody(s.op == 'K')));
            break;
        case 'H':
            v = r.queue.push(PlayerQueue::video(s.ts,
                rtmp::makeShared(rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(kSps, kPps)))));
            break;
        case 'A':
            v = r.queue.push(PlayerQueue::audio(s.ts, rtmp::makeShared(rtmp::flv::makeSpeexPacket(kNal))));
            break;
        case 'D':
            v = r.queue.push(PlayerQueue::data(s.ts, rtmp::makeShared(rtmp::Bytes(8))));
            break;
        case 'p':
            // Popping an empty queue is harmless and yields nothing, so { 'p', 99 } serves as
            // "drain it all".
            for (std::uint32_t i = 0; i < s.ts; ++i)
                r.queue.pop();
            break;
        }
        r.mostQueued = std::max(r.mostQueued, r.queue.size());
        // A cut ends the script at once, without the final drain. That is why the cut case expects
        // an empty `drained`, although audio is still queued.
        if (v == PlayerQueue::Verdict::Cut) {
            r.cut = true;
            return;
        }
    }
    // Read before the drain, because emptying the queue is itself a way of catching up and could
    // change the answer.
    r.waitingForKeyFrame = r.queue.waitingForKeyFrame();
    while (auto item = r.queue.pop())
        r.drained += (r.drained.empty() ? "" : " ") + word(*item);
}

TEST(PlayerQueueTest, Table)
{
    // For the late key frame: A120 brings the backlog to 120 ms, over the bound of 100, so K0
    // goes. K140 arrives while still behind and is dropped as well. Three pops leave A120, and
    // K160 is then 40 ms ahead of it, within resumeDelayMs of 50, so video resumes. For the cut:
    // audio first exceeds its 300 ms at A320, and 1000 ms later, at A1320, the player is cut with
    // A0 to A1000 dropped, 51 frames.
    const std::vector<Case> cases {
        { "a player that keeps up loses nothing", { { 'K', 0 }, { 'A', 10 }, { 'p', 2 }, { 'P', 40 }, { 'A', 50 }, { 'P', 80 } },
            "P40 A50 P80", 0, 0 },
        { "past the video bound queued video goes, then non-key frames are skipped up to a key frame",
            join({ every('K', 0, 0), every('P', 20, 140), { { 'p', 99 }, { 'P', 160 }, { 'K', 180 }, { 'P', 200 } } }),
            "K180 P200", 9, 0 },
        { "audio goes first: video is dropped, audio kept",
            { { 'A', 0 }, { 'K', 0 }, { 'A', 20 }, { 'P', 20 }, { 'A', 40 }, { 'P', 40 }, { 'A', 60 }, { 'P', 60 }, { 'A', 80 },
                { 'P', 80 }, { 'A', 100 }, { 'P', 100 }, { 'A', 120 }, { 'P', 120 } },
            "A0 A20 A40 A60 A80 A100 A120", 7, 0 },
        { "audio is dropped only past the larger bound, oldest first", every('A', 0, 400),
            "A100 A120 A140 A160 A180 A200 A220 A240 A260 A280 A300 A320 A340 A360 A380 A400", 0, 5 },
        { "a key frame while still behind is dropped: video resumes once caught up",
            { { 'A', 0 }, { 'K', 0 }, { 'A', 40 }, { 'A', 80 }, { 'A', 120 }, { 'K', 140 }, { 'p', 3 }, { 'K', 160 } },
            "A120 K160", 2, 0 },
        { "codec headers and metadata are never dropped",
            join({ { { 'H', 0 }, { 'D', 0 } }, every('K', 0, 0), every('P', 20, 120) }), "H0 D0", 7, 0 },
        { "a publisher that sends only non-key frames: bounded, nothing resumes", every('P', 0, 300), "", 16, 0 },
        { "timestamps that go back (a new publisher from 0) fake no backlog",
            { { 'K', 5000 }, { 'P', 5020 }, { 'P', 5040 }, { 'H', 0 }, { 'K', 0 }, { 'P', 20 }, { 'P', 40 } },
            "K5000 P5020 P5040 H0 K0 P20 P40", 0, 0 },
        { "timestamps that leap far ahead fake no backlog",
            { { 'K', 0 }, { 'P', 20 }, { 'P', 4'000'000'000u }, { 'P', 4'000'000'020u }, { 'A', 4'000'000'030u } },
            "K0 P20 P4000000000 P4000000020 A4000000030", 0, 0 },
        { "audio and video a little out of order move the clock once",
            { { 'A', 100 }, { 'K', 90 }, { 'A', 120 }, { 'P', 110 }, { 'A', 140 }, { 'P', 130 }, { 'A', 160 }, { 'P', 150 },
                { 'A', 180 }, { 'P', 170 } },
            "A100 K90 A120 P110 A140 P130 A160 P150 A180 P170", 0, 0 },
        { "a player that stops reading is cut once it is behind the audio bound for cutAfter",
            join({ every('K', 0, 0), every('A', 0, 2000) }), "", 1, 51, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r { .queue = PlayerQueue(kLimits) };
        run(c.steps, r);
        EXPECT_EQ(r.drained, c.drained);
        // What the player drained is not counted as dropped; only frames it never got are.
        EXPECT_EQ(r.queue.takeVideoDropped(), c.videoDropped);
        EXPECT_EQ(r.queue.takeAudioDropped(), c.audioDropped);
        EXPECT_EQ(r.cut, c.cut);
        // Never more than the audio bound's worth of 20-ms frames, plus a few headers.
        EXPECT_LE(r.mostQueued, 300u / 20 + 4);
    }
}

// The moment to ask the publisher for a key frame: video was dropped and the queue has caught up.
TEST(PlayerQueueTest, WaitingForAKeyFrameIsCaughtUpAfterADrop)
{
    struct Case {
        std::string name;
        std::vector<Step> steps;
        bool waiting;
    };
    // The last audio and video frames pass the 100 ms bound, so all seven video frames are dropped
    // and A0 to A120 stay. That is 120 ms of sound, more than resumeDelayMs, so a key frame asked
    // for now would be dropped on arrival.
    const auto behind = std::vector<Step> { { 'A', 0 }, { 'K', 0 }, { 'A', 20 }, { 'P', 20 }, { 'A', 40 }, { 'P', 40 },
        { 'A', 60 }, { 'P', 60 }, { 'A', 80 }, { 'P', 80 }, { 'A', 100 }, { 'P', 100 }, { 'A', 120 }, { 'P', 120 } };
    const std::vector<Case> cases {
        { "a player that keeps up waits for nothing", { { 'K', 0 }, { 'P', 20 }, { 'p', 2 } }, false },
        { "behind, its video dropped, sound still queued: not yet", behind, false },
        { "caught up after the drop: now", join({ behind, { { 'p', 99 } } }), true },
        { "the key frame came: no more", join({ behind, { { 'p', 99 }, { 'K', 140 } } }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r { .queue = PlayerQueue(kLimits) };
        // The flag compared below is taken at the end of the script: popping everything turns it
        // on, and accepting K140 turns it off again.
        run(c.steps, r);
        EXPECT_EQ(r.waitingForKeyFrame, c.waiting);
    }
}

TEST(PlayerQueueTest, TimestampsThatNeverMoveAreBoundedByBytes)
{
    // Measured rather than written as a number, so that the bound fits exactly three frames
    // whatever the packet's overhead is.
    const std::size_t body = rtmp::flv::makeSpeexPacket(kNal).size();
    // All timestamps here are 0, so the backlog in time stays at nothing and only the byte bound
    // can act.
    PlayerQueue queue(PlayerQueueLimits { .maxBytes = 3 * body });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            queue.push(PlayerQueue::audio(0, rtmp::makeShared(rtmp::flv::makeSpeexPacket(kNal)))), PlayerQueue::Verdict::Keep);
    // Video gives way first...
    EXPECT_EQ(queue.push(PlayerQueue::video(0, videoBody(true))), PlayerQueue::Verdict::Keep);
    // The verdict was Keep although the frame was dropped: losing video does not end the player.
    EXPECT_EQ(queue.takeVideoDropped(), 1u);
    // ...and audio that does not fit ends the player.
    EXPECT_EQ(queue.push(PlayerQueue::audio(0, rtmp::makeShared(rtmp::flv::makeSpeexPacket(kNal)))), PlayerQueue::Verdict::Cut);
    EXPECT_STREQ(queue.cutReason(), "more queued than the byte bound");
    // The frame that caused the cut was not queued, and the three before it are still there.
    EXPECT_EQ(queue.bytes(), 3 * body);
}

TEST(PlayerQueueTest, CatchingUpEndsTheWayToTheCut)
{
    // Behind the audio bound for most of cutAfter, then drained: the count starts again.
    PlayerQueue queue(kLimits);
    // Shared by both loops, so the timeline runs on after the drain instead of starting again at
    // 0.
    std::uint32_t t = 0;
    // Behind from 320 on, so by 900 the player has been behind for 580 of the 1000 ms.
    for (; t <= 900; t += 20)
        ASSERT_EQ(
            queue.push(PlayerQueue::audio(t, rtmp::makeShared(rtmp::flv::makeSpeexPacket(kNal)))), PlayerQueue::Verdict::Keep);
    while (queue.pop()) { }
    // Resumes at 920 and is behind again from 1240, which makes 760 ms by 2000. Had the drain not
    // restarted the count, the cut would have come at 1320.
    for (; t <= 2000; t += 20) {
        ASSERT_EQ(
            queue.push(PlayerQueue::audio(t, rtmp::makeShared(rtmp::flv::makeSpeexPacket(kNal)))), PlayerQueue::Verdict::Keep)
            << "at " << t;
    }
    // Shows that the audio bound really was passed; otherwise the absence of a cut would prove
    // nothing.
    EXPECT_GT(queue.takeAudioDropped(), 0u);
}

} // namespace
} // namespace quillo::conference
