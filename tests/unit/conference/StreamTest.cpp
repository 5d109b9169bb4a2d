// Live streams through the application: who may publish and play, and how the relay treats late
// and slow players.
#include "AppFixture.h"

#include "rtmp/Flv.h"

#include <gmock/gmock.h>

namespace quillo::conference::test {
namespace {

using ::testing::ElementsAre;

// Drives live streams through the application's entry points with hand-made RTMP messages and
// reads the outcome from each client's recording peer. The helpers build video headers, frames,
// audio and metadata, and the fixture joins three clients and can set up a call between two of
// them. The tests rest on two mechanisms: a call makes partners who may play each other, and the
// relay decides per player what to forward from its queue size and from whether a key frame has
// been seen.
rtmp::Message media(std::uint8_t type, std::uint32_t ts, rtmp::Bytes body)
{
    rtmp::Message m;
    m.typeId = type;
    // Matches the stream id under which setUpCall publishes, so these messages belong to that
    // publication.
    m.streamId = 1;
    m.timestamp = ts;
    m.payload = rtmp::makeShared(std::move(body));
    return m;
}

const std::vector<std::byte> kSps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } };
const std::vector<std::byte> kPps { std::byte { 0x68 }, std::byte { 0xce } };
const std::vector<std::byte> kNal { std::byte { 0x65 }, std::byte { 0x88 } };

rtmp::Message videoHeader(std::uint32_t ts)
{
    return media(
        rtmp::MessageType::Video, ts, rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(kSps, kPps)));
}
rtmp::Message frame(std::uint32_t ts, bool key)
{
    const rtmp::ByteSpan nal(kNal);
    return media(rtmp::MessageType::Video, ts, rtmp::flv::makeAvcNaluPacket(key, 0, std::span(&nal, 1)));
}
rtmp::Message audio(std::uint32_t ts)
{
    return media(rtmp::MessageType::Audio, ts, rtmp::flv::makeSpeexPacket(kNal));
}

class StreamTest : public AppFixture {
protected:
    StreamTest()
        : AppFixture(ConferenceLimits { .videoDropBytes = 1000, .audioDropBytes = 5000 })
        , anna(join("1", "anna"))
        , bob(join("2", "bob"))
        , carl(join("3", "carl"))
    {
    }

    // anna calls bob, bob accepts, both publish.
    void setUpCall()
    {
        call(anna, "request_private_call", { "anna", "2" });
        call(bob, "private_call_acsepted", { "bob", "1" });
        call(anna, "start_private_call", { "anna", "2" });
        app.onPublish(anna.connection, { 1, "anna", "live" });
        app.onPublish(bob.connection, { 1, "bob", "live" });
    }
    void publishMetaData(Client& publisher)
    {
        const std::vector<rtmp::AmfValue> values { "@setDataFrame", "onMetaData",
            rtmp::AmfValue::makeEcmaArray(rtmp::flv::h264SpeexMetaData(320, 240, 12)) };
        app.onData(publisher.connection, media(rtmp::MessageType::DataAmf0, 0, {}), rtmp::AmfDocument::of(values));
    }

    // The clients are references to what join returns. The base class is built before them, so
    // join can already be used in the initializer list.
    Client& anna;
    Client& bob;
    Client& carl;
};

TEST_F(StreamTest, PublishOnlyUnderTheOwnName)
{
    app.onPublish(anna.connection, { 1, "bob", "live" });
    EXPECT_THAT(anna.peer->publishRejected, ElementsAre(1u));
    app.onPublish(anna.connection, { 1, "anna", "live" });
    EXPECT_THAT(anna.peer->publishAccepted, ElementsAre(1u));
}

// Carl is connected but takes no part in the call. The refusal has to reach him and also show up
// in the counter.
TEST_F(StreamTest, NonPartnerMayNotPlay)
{
    setUpCall();
    app.onPlay(carl.connection, { 1, "anna" });
    EXPECT_THAT(carl.peer->playRejected, ElementsAre(1u));
    EXPECT_EQ(app.counters().playsRefused, 1u);
}

TEST_F(StreamTest, PartnersMayPlayEachOther)
{
    setUpCall();
    app.onPlay(anna.connection, { 2, "bob" });
    app.onPlay(bob.connection, { 2, "anna" });
    EXPECT_THAT(anna.peer->playAccepted, ElementsAre(2u));
    EXPECT_THAT(bob.peer->playAccepted, ElementsAre(2u));
}

// Anna never asked carl for a call, so neither his acceptance nor his start may open her stream to
// him.
TEST_F(StreamTest, UnsolicitedAcceptOrStartMakesNoPartner)
{
    app.onPublish(anna.connection, { 1, "anna", "live" });
    call(carl, "private_call_acsepted", { "carl", "1" });
    call(carl, "start_private_call", { "carl", "1" });
    app.onPlay(carl.connection, { 1, "anna" });
    EXPECT_THAT(carl.peer->playRejected, ElementsAre(1u));
}

TEST_F(StreamTest, PartnershipEndsWithTheCall)
{
    const std::vector<std::string> enders { "stop_private_call", "call_stoped", "private_call_not_acsepted" };
    for (const std::string& ender : enders) {
        setUpCall();
        // playAccepted isn't cleared between rounds, so the ids move on: the first round plays
        // under 10 and 11, the second under 11 and 12.
        const std::uint32_t id = 10 + static_cast<std::uint32_t>(anna.peer->playAccepted.size());
        app.onPlay(anna.connection, { id, "bob" });
        ASSERT_FALSE(anna.peer->playAccepted.empty());
        // Drops what the play itself caused, so that the check below sees only the effect of
        // ending the call.
        anna.peer->events.clear();
        call(bob, ender, { "bob", "1" });
        EXPECT_THAT(anna.peer->kinds(), ElementsAre("stop")) << ender << ": the running play is stopped";
        app.onPlay(anna.connection, { id + 1, "bob" });
        EXPECT_FALSE(anna.peer->playRejected.empty()) << ender;
        anna.peer->playRejected.clear();
        // Ends both publications, because setUpCall publishes the same names on stream 1 again in
        // the next round.
        app.onDeleteStream(anna.connection, 1);
        app.onDeleteStream(bob.connection, 1);
    }
}

// The partnership belongs to the participant and not to one connection. It outlasts the first
// bob's departure because bob2 has the same id and name, and it ends when the last of them leaves.
// Joining again as bob3 doesn't bring it back.
TEST_F(StreamTest, PartnershipEndsWhenAPartnerLeaves)
{
    setUpCall();
    Client& bob2 = join("2", "bob", "7");
    app.detach(bob.connection);
    app.onPlay(bob2.connection, { 1, "anna" });
    EXPECT_THAT(bob2.peer->playAccepted, ElementsAre(1u)) << "bob is still connected elsewhere";
    app.detach(bob2.connection);
    Client& bob3 = join("2", "bob");
    app.onPlay(bob3.connection, { 1, "anna" });
    EXPECT_THAT(bob3.peer->playRejected, ElementsAre(1u));
}

// At the time of the play the stream stands at 80, so the stored header is sent with that time and
// not with its own 0. The frame at 120 is withheld because it can't be decoded without a key
// frame, the audio at 130 passes at once, and video runs from the key frame at 160. That makes
// five events, with the key frame at index 3.
TEST_F(StreamTest, LatePlayerGetsMetadataAndHeadersThenWaitsForAKeyFrame)
{
    setUpCall();
    publishMetaData(bob);
    app.onVideo(bob.connection, videoHeader(0));
    app.onVideo(bob.connection, frame(40, true));
    app.onVideo(bob.connection, frame(80, false));
    app.onPlay(anna.connection, { 2, "bob" });
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("data", "video"));
    EXPECT_EQ(anna.peer->events[1].timestamp, 80u) << "headers carry the stream's current time";
    app.onVideo(bob.connection, frame(120, false));
    app.onAudio(bob.connection, audio(130));
    app.onVideo(bob.connection, frame(160, true));
    app.onVideo(bob.connection, frame(200, false));
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("data", "video", "audio", "video", "video"));
    EXPECT_EQ(anna.peer->events[3].timestamp, 160u);
}

// A play is accepted before there is anything to play, and the player is told when the publisher
// comes and goes. The request and its acceptance are enough for this; no start_private_call is
// needed.
TEST_F(StreamTest, PlayerBeforePublisherWaitsForIt)
{
    call(anna, "request_private_call", { "anna", "2" });
    call(bob, "private_call_acsepted", { "bob", "1" });
    app.onPlay(anna.connection, { 2, "bob" });
    EXPECT_THAT(anna.peer->playAccepted, ElementsAre(2u));
    app.onPublish(bob.connection, { 1, "bob", "live" });
    app.onVideo(bob.connection, videoHeader(0));
    app.onVideo(bob.connection, frame(0, true));
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("publish-notify", "video", "video"));
    app.onDeleteStream(bob.connection, 1);
    EXPECT_EQ(anna.peer->kinds().back(), "unpublish-notify");
}

TEST_F(StreamTest, SlowPlayerLosesVideoFirstThenAudioButNeverHeaders)
{
    setUpCall();
    app.onPlay(anna.connection, { 2, "bob" });
    app.onVideo(bob.connection, frame(0, true));
    anna.peer->events.clear();

    anna.peer->queued = 2000; // above the video mark, below the audio mark
    app.onVideo(bob.connection, frame(40, false));
    app.onAudio(bob.connection, audio(50));
    app.onVideo(bob.connection, videoHeader(60));
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("audio", "video"));

    anna.peer->queued = 9000; // above both
    app.onAudio(bob.connection, audio(70));
    app.onVideo(bob.connection, frame(80, true));
    publishMetaData(bob);
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("audio", "video", "data"));

    anna.peer->queued = 0; // caught up: video resumes at a key frame
    app.onVideo(bob.connection, frame(120, false));
    app.onVideo(bob.connection, frame(160, true));
    EXPECT_EQ(anna.peer->events.back().timestamp, 160u);
    EXPECT_EQ(anna.peer->events.size(), 4u);
    EXPECT_EQ(app.counters().videoFramesDropped, 3u) << "every frame not sent counts, the skipped one too";
    EXPECT_EQ(app.counters().audioFramesDropped, 1u);
}

TEST_F(StreamTest, AWaitingPlayerHasThePublisherAskedForAKeyFrame)
{
    setUpCall();
    app.onVideo(bob.connection, videoHeader(0));
    app.onVideo(bob.connection, frame(0, true));
    auto asked = [&] {
        return std::count_if(bob.peer->events.begin(), bob.peer->events.end(),
            [](const auto& e) { return e.kind == "key-frame-asked" && e.streamId == 1u; });
    };
    EXPECT_EQ(asked(), 0);
    app.onPlay(anna.connection, { 2, "bob" }); // joins between key frames
    EXPECT_EQ(asked(), 1) << "a late player need not wait for the next key frame";
    app.onVideo(bob.connection, frame(40, true));
    anna.peer->queued = 2000; // behind: video dropped until the next key frame
    app.onVideo(bob.connection, frame(80, false));
    EXPECT_EQ(asked(), 1) << "asked at most once a second: key frames cost every player";
    app.onPlayerWaitsForKeyFrame(anna.connection, 2); // her queue thinned her video
    EXPECT_EQ(asked(), 1);
    app.onPlayerWaitsForKeyFrame(carl.connection, 2); // plays nothing
    EXPECT_EQ(asked(), 1);
}

TEST_F(StreamTest, APlayerWhoseQueueCaughtUpHasThePublisherAskedForAKeyFrame)
{
    call(anna, "request_private_call", { "anna", "2" });
    call(bob, "private_call_acsepted", { "bob", "1" });
    app.onPlay(anna.connection, { 2, "bob" }); // before bob publishes: nobody to ask yet
    app.onPublish(bob.connection, { 1, "bob", "live" });
    app.onVideo(bob.connection, videoHeader(0));
    app.onVideo(bob.connection, frame(0, true));
    bob.peer->events.clear();
    app.onPlayerWaitsForKeyFrame(anna.connection, 2);
    ASSERT_EQ(bob.peer->events.size(), 1u);
    EXPECT_EQ(bob.peer->events[0].kind, "key-frame-asked");
    EXPECT_EQ(bob.peer->events[0].streamId, 1u);
}

TEST_F(StreamTest, RelayedBodiesAreSharedNotCopied)
{
    setUpCall();
    app.onPlay(anna.connection, { 2, "bob" });
    auto key = frame(0, true);
    app.onVideo(bob.connection, key);
    ASSERT_EQ(anna.peer->events.size(), 1u);
    // Compares addresses and not contents: the player must receive the very buffer that the
    // publisher's message holds.
    EXPECT_EQ(anna.peer->events[0].body.get(), key.payload.get());
}

TEST_F(StreamTest, TheSameConnectionPublishesAStreamOnce)
{
    app.onPublish(anna.connection, { 1, "anna", "live" });
    app.onPublish(anna.connection, { 2, "anna", "live" });
    EXPECT_THAT(anna.peer->publishAccepted, ElementsAre(1u));
    EXPECT_THAT(anna.peer->publishRejected, ElementsAre(2u));
}

TEST_F(StreamTest, APublisherBackOnANewConnectionTakesItsStreamOver)
{
    // anna's first connection died unseen: it still holds the stream when she comes back.
    setUpCall();
    app.onPlay(bob.connection, { 2, "anna" });
    app.onVideo(anna.connection, frame(0, true));
    Client& anna2 = join("1", "anna", "4");
    bob.peer->events.clear();
    app.onPublish(anna2.connection, { 1, "anna", "live" });
    EXPECT_THAT(anna2.peer->publishAccepted, ElementsAre(1u));
    // bob, still playing, is told and gets the new stream without asking again.
    app.onVideo(anna2.connection, videoHeader(0));
    app.onVideo(anna2.connection, frame(0, true));
    app.onVideo(anna.connection, frame(40, true)); // the stale connection no longer feeds it
    EXPECT_THAT(bob.peer->kinds(), ElementsAre("unpublish-notify", "publish-notify", "video", "video"));
    EXPECT_EQ(bob.peer->events.back().body->size(), frame(0, true).payload->size());
    // The stale connection's end leaves the new stream alone.
    app.detach(anna.connection);
    app.onVideo(anna2.connection, frame(40, false));
    EXPECT_EQ(bob.peer->kinds().back(), "video");
    EXPECT_EQ(bob.peer->events.back().timestamp, 40u);
    EXPECT_EQ(app.counters().publishers, 2u);
}

} // namespace
} // namespace quillo::conference::test
