/*
 * Sends synthetic pictures and sound through the encoding side, alone and joined to a MediaPlayer,
 * and checks order, timestamps and content of what comes out. Publisher and player hand their
 * results to a TaskQueue, so sinks are called only while the test runs that loop. StreamEncoder is
 * also called directly where exact timestamps matter. The last two tests cover the end of a
 * pipeline, from outside with a result still queued and from within its own sink.
 */
#include "MediaTestStream.h"
#include "SoundAnalysis.h"
#include "media/FrameStamp.h"
#include "media/MediaClock.h"
#include "media/MediaPlayer.h"
#include "media/MediaPublisher.h"
#include "media/SyntheticCamera.h"
#include "media/SyntheticMicrophone.h"
#include "media/TaskQueue.h"
#include "rtmp/Flv.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace quillo::media {
namespace {

using namespace std::chrono_literals;

// One second of camera and microphone pushed at their real pace (12 pictures, 50 blocks of 20 ms).
void feedOneSecond(MediaPublisher& publisher, TaskQueue& loop, MicrophoneSettings settings = {})
{
    SyntheticCamera camera;
    SyntheticMicrophone microphone;
    const std::int64_t start = nowUs();
    int pictures = 0;
    for (int block = 0; block < 50; ++block) {
        const std::int64_t at = start + block * 20'000;
        // Picture k is due at k * 1'000'000 / 12 µs and goes out with the first block at or after
        // that. Picture 1 is due at 83'333 and goes with block 5 (100'000); picture 11 goes with
        // block 46, and picture 12 would need block 50, so exactly 12 are sent.
        if (pictures * 1'000'000 / 12 <= block * 20'000) {
            publisher.pushVideo(camera.nextFrame(at));
            ++pictures;
        }
        publisher.pushAudio(microphone.read(320), at, settings);
        // Reads the capture time as a steady-clock time, so nowUs() must count on that clock or
        // the pace is lost. Sleeping until a fixed time also keeps small delays from adding up.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(at + 20'000)));
        loop.runPending();
    }
}

TEST(MediaPublisher, SendsMetadataAndSequenceHeaderFirstThenMonotonicPackets)
{
    TaskQueue loop;
    std::vector<FlvTag> tags;
    {
        MediaPublisher publisher({}, nowUs(), loop.poster(), [&](FlvTag tag) { tags.push_back(std::move(tag)); });
        feedOneSecond(publisher, loop);
        // One metadata tag, one sequence header, 12 pictures and 50 sound blocks make 64 tags.
        loop.runUntil([&] { return tags.size() >= 2 + 12 + 50; }, 5s);
    }
    ASSERT_GE(tags.size(), 2u + 12u + 50u);
    EXPECT_EQ(tags[0].kind, FlvTag::Kind::Data);
    ASSERT_EQ(tags[1].kind, FlvTag::Kind::Video);
    EXPECT_TRUE(rtmp::flv::isAvcSequenceHeader(tags[1].body));

    int audio = 0, video = 0;
    bool firstPictureKey = false;
    std::map<FlvTag::Kind, std::int64_t> lastOfTrack;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        EXPECT_GE(tags[i].timestampMs, tags[i - 1].timestampMs) << "tag " << i;
        // The sequence header at index 1 stays out of the per-track check, since the first picture
        // may carry the same time. Starting each track at -1 lets its first tag have time 0.
        if (i > 1) {
            auto [last, first] = lastOfTrack.try_emplace(tags[i].kind, -1);
            EXPECT_GT(std::int64_t(tags[i].timestampMs), last->second) << "tag " << i << " repeats its track's time";
            last->second = tags[i].timestampMs;
        }
        if (tags[i].kind == FlvTag::Kind::Audio) {
            EXPECT_EQ(tags[i].body[0], std::byte { rtmp::flv::kSpeexFlags });
            ++audio;
        } else if (i > 1 && tags[i].kind == FlvTag::Kind::Video) {
            if (video++ == 0)
                firstPictureKey = rtmp::flv::isKeyframe(tags[i].body);
        }
    }
    EXPECT_EQ(audio, 50);
    EXPECT_EQ(video, 12);
    EXPECT_TRUE(firstPictureKey);
    // The last block is captured 980 ms after the start, which leaves a small margin but no room
    // for timestamps that drift.
    EXPECT_LE(tags.back().timestampMs, 1100u);
}

TEST(StreamEncoder, SoundThatTrailsAPictureGoesOutAtThePicturesTime)
{
    ProblemLog log;
    // With a start time of 0 a timestamp is simply the capture time in milliseconds: 100'000 µs
    // becomes 100.
    StreamEncoder encoder({}, 0, nullptr, log);
    SyntheticCamera camera;
    SyntheticMicrophone microphone;
    MicrophoneSettings settings;
    settings.echoSuppression = false;
    std::vector<std::pair<FlvTag::Kind, std::uint32_t>> sent;
    auto note = [&](const std::vector<FlvTag>& tags) {
        for (const FlvTag& tag : tags)
            sent.emplace_back(tag.kind, tag.timestampMs);
    };
    note(encoder.video(*camera.nextFrame(100'000)));
    // At 90 ms it would step back behind the picture, so it is raised to 100; the two tracks may
    // share a time.
    note(encoder.audio(microphone.read(320), 90'000, settings)); // captured before the picture
    note(encoder.audio(microphone.read(320), 110'000, settings)); // its successor lies after it
    // Its own time is 100, but sound has already gone out at 110, so it is raised to 110.
    note(encoder.video(*camera.nextFrame(100'000))); // a picture in the same millisecond
    note(encoder.audio(microphone.read(320), 130'000, settings));
    using K = FlvTag::Kind;
    EXPECT_EQ(sent,
        (std::vector<std::pair<K, std::uint32_t>> {
            { K::Video, 100 }, { K::Audio, 100 }, { K::Audio, 110 }, { K::Video, 110 }, { K::Audio, 130 } }));
}

TEST(MediaPublisher, SilenceLevelHoldsBackQuietSound)
{
    struct Case {
        double silenceLevel;
        double gain;
        bool sent;
    };
    // The tone peaks at 30 % of full scale.
    const std::vector<Case> cases { { 0, 50, true }, { 20, 50, true }, { 40, 50, false }, { 20, 0, false } };
    // The last case shows that gain counts before the level is compared: the tone's 30 % would
    // pass a level of 20, but gain 0 leaves nothing to pass.
    for (const Case& c : cases) {
        TaskQueue loop;
        int audio = 0;
        StreamEncoder::Settings settings;
        settings.video = false;
        // Counts sound only, because the metadata tag reaches the same sink even when everything
        // is quiet.
        MediaPublisher publisher(settings, nowUs(), loop.poster(), [&](FlvTag tag) { audio += tag.kind == FlvTag::Kind::Audio; });
        SyntheticMicrophone microphone;
        MicrophoneSettings mic;
        mic.silenceLevel = c.silenceLevel;
        mic.gain = c.gain;
        mic.echoSuppression = false;
        for (int block = 0; block < 10; ++block)
            publisher.pushAudio(microphone.read(320), nowUs(), mic);
        // Where nothing may be sent this runs for the full second, so a late tag would still be
        // counted.
        loop.runUntil([&] { return audio >= 10; }, 1s);
        EXPECT_EQ(audio, c.sent ? 10 : 0) << "silence level " << c.silenceLevel << ", gain " << c.gain;
    }
}

TEST(MediaPipeline, PlayerShowsIncreasingPicturesAndPlaysTheTone)
{
    TaskQueue loop;
    std::vector<std::uint32_t> counters;
    std::vector<std::int16_t> sound;
    MediaPlayer player(
        loop.poster(),
        [&](std::shared_ptr<const VideoFrame> picture) {
            // A picture whose stamp can't be read is not counted, so the 12 counters expected
            // below also prove that the stamp survives encoding and decoding.
            if (auto stamp = readStamp(*picture))
                counters.push_back(stamp->counter);
        },
        [&](std::vector<std::int16_t> samples) { sound.insert(sound.end(), samples.begin(), samples.end()); });
    MicrophoneSettings mic;
    mic.echoSuppression = false;
    {
        // The player is declared outside this scope and so outlives the publisher, whose sink
        // pushes straight into it.
        MediaPublisher publisher({}, nowUs(), loop.poster(), [&](FlvTag tag) { player.push(std::move(tag)); });
        feedOneSecond(publisher, loop, mic);
        loop.runUntil([&] { return counters.size() >= 12 && sound.size() >= 50 * 320; }, 5s);
    }
    ASSERT_EQ(counters.size(), 12u);
    for (std::uint32_t n = 0; n < counters.size(); ++n)
        EXPECT_EQ(counters[n], n);
    ASSERT_TRUE(player.latestFrame());
    EXPECT_EQ(player.latestFrame()->width, 320);
    ASSERT_EQ(sound.size(), 50u * 320u);
    // Leaves out the first 3200 samples, ten blocks or 200 ms, before measuring. The 1000 Hz tone
    // must then have 100 times (20 dB) the power found at 600 and at 1800 Hz.
    std::span<const std::int16_t> settled(sound.data() + 3200, sound.size() - 3200);
    EXPECT_GT(test::powerAt(settled, 1000), 100 * test::powerAt(settled, 600));
    EXPECT_GT(test::powerAt(settled, 1000), 100 * test::powerAt(settled, 1800));
}

TEST(MediaPipeline, NothingArrivesAfterThePlayerIsGone)
{
    TaskQueue loop;
    int pictures = 0;
    auto player = std::make_unique<MediaPlayer>(
        loop.poster(), [&](auto) { ++pictures; }, [](auto) {});
    test::EncodedStream stream;
    player->push(stream.header());
    player->push(stream.next());
    // Wait until the picture is posted, then drop the player before the loop runs it.
    std::this_thread::sleep_for(300ms);
    // The order matters: the picture's task is already in the queue, and running it after this
    // reset must not reach the callback.
    player.reset();
    loop.runPending();
    EXPECT_EQ(pictures, 0);
}

TEST(MediaPipeline, ASinkMayEndItsOwnPipeline)
{
    TaskQueue loop;
    int tags = 0;
    std::unique_ptr<MediaPublisher> publisher;
    // The sink destroys the publisher that is calling it. This needs the first tag to come through
    // the loop: inside make_unique the variable is still empty, and a reset there would end
    // nothing.
    publisher = std::make_unique<MediaPublisher>(StreamEncoder::Settings {}, nowUs(), loop.poster(), [&](FlvTag) {
        ++tags;
        publisher.reset(); // the stream closes on its first tag
    });
    loop.runUntil([&] { return !publisher; }, 5s);
    // Keeps the loop going so that tags posted before the end would be noticed.
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(tags, 1) << "the metadata, and nothing after the end";

    int pictures = 0;
    std::unique_ptr<MediaPlayer> player;
    player = std::make_unique<MediaPlayer>(
        loop.poster(),
        [&](auto) {
            ++pictures;
            player.reset();
        },
        [](auto) {});
    test::EncodedStream stream;
    player->push(stream.header());
    player->push(stream.next());
    // A second picture gives the player more to deliver after the first callback has destroyed it;
    // the count must still stay at 1.
    player->push(stream.next());
    loop.runUntil([&] { return !player; }, 5s);
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(pictures, 1);
}

} // namespace
} // namespace quillo::media
