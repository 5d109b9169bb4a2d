// Live streams on the real quillo-conference when the network misbehaves: a publisher whose
// connection died unseen comes back and takes its stream over; a player that stops reading is
// thinned by media time, told and cut, while the server's counters say what it dropped.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include "rtmp/Flv.h"
#include "support/servers/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace quillo::conference::test {
namespace {

// The value of one series of a /metrics page (-1 when absent).
double metric(const std::string& page, const std::string& series)
{
    const auto at = page.find("\n" + series + " ");
    if (at == std::string::npos)
        return -1;
    return std::stod(page.substr(at + series.size() + 2));
}

bool has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

const std::vector<std::byte> kSps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } };
const std::vector<std::byte> kPps { std::byte { 0x68 }, std::byte { 0xce } };

rtmp::SharedBytes videoHeader()
{
    return rtmp::makeShared(rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(kSps, kPps)));
}
// A frame whose body says who sent it (mark) and how big a picture it stands for.
rtmp::SharedBytes frame(bool key, std::byte mark, std::size_t size = 16)
{
    std::vector<std::byte> nal(size, mark);
    nal[0] = std::byte { 0x65 };
    const rtmp::ByteSpan span(nal);
    return rtmp::makeShared(rtmp::flv::makeAvcNaluPacket(key, 0, std::span(&span, 1)));
}
bool marked(const rtmp::SharedBytes& body, std::byte mark)
{
    return !rtmp::flv::isAvcSequenceHeader(*body) && body->back() == mark;
}

class LiveStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A player may stay behind the audio bound for 3 s of media before it is cut, so that
        // the test needs only a few seconds of media.
        servers = new ConferenceServers({ "--status", "127.0.0.1:0", "--player-cut-after", "3000" });
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
    }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }

    std::string metrics()
    {
        quillo::test::HttpClient http(
            "http://127.0.0.1:" + std::to_string(servers->conference().announcedPort("status on ")) + "/");
        return http.get("metrics").body;
    }

    // Runs both loops in turn until done() or a generous timeout.
    bool both(Loop& other, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            loop.runFor(std::chrono::milliseconds(5));
            other.runFor(std::chrono::milliseconds(5));
        }
        return true;
    }

    // caller rings callee, callee accepts, caller starts: partners now.
    void setUpCall(ScriptedClient& caller, const Account& callerAccount, ScriptedClient& callee, const Account& calleeAccount,
        Loop& calleeLoop)
    {
        caller.call("request_private_call", { callerAccount.name, calleeAccount.id });
        ASSERT_TRUE(both(calleeLoop, [&] { return !callee.received("receivePrivate_request_call").empty(); }));
        callee.call("private_call_acsepted", { calleeAccount.name, callerAccount.id });
        ASSERT_TRUE(both(calleeLoop, [&] { return !caller.received("receivePrivate_call_acsepted").empty(); }));
        caller.call("start_private_call", { callerAccount.name, calleeAccount.id });
        ASSERT_TRUE(both(calleeLoop, [&] { return !callee.received("receivePrivate_call_start").empty(); }));
    }

    static inline ConferenceServers* servers = nullptr;
    static inline Account anna, bobby;
    Loop loop;
};

TEST_F(LiveStreamTest, APublisherBackOnANewConnectionTakesItsStreamOverAndThePlayerFollows)
{
    const std::string room = servers->makeRoom();
    ScriptedClient a(loop, servers->conferencePort(), room, anna);
    ScriptedClient stale(loop, servers->conferencePort(), room, bobby);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(stale.join());
    Loop idle;
    setUpCall(a, anna, stale, bobby, idle);
    ASSERT_EQ(stale.publish("bobby"), "NetStream.Publish.Start");
    stale.session().sendVideo(stale.streamId(), 0, videoHeader());
    stale.session().sendVideo(stale.streamId(), 0, frame(true, std::byte { 1 }));
    loop.runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(a.play("bobby"), "NetStream.Play.Start");
    stale.session().sendVideo(stale.streamId(), 40, frame(true, std::byte { 1 }));
    ASSERT_TRUE(loop.until([&] {
        return std::any_of(a.media().begin(), a.media().end(), [](const auto& m) { return marked(m.body, std::byte { 1 }); });
    }));

    // bobby's link dies without a word (the server still holds his connection and stream); he
    // comes back on a new connection within a moment and publishes again.
    ScriptedClient back(loop, servers->conferencePort(), room, servers->login("bobby"));
    ASSERT_TRUE(back.join());
    ASSERT_EQ(back.publish("bobby"), "NetStream.Publish.Start") << "the stale stream gives way at once";
    back.session().sendVideo(back.streamId(), 0, videoHeader());
    back.session().sendVideo(back.streamId(), 0, frame(true, std::byte { 2 }));
    // anna, who never asked again, sees the new stream's picture.
    EXPECT_TRUE(loop.until([&] {
        return std::any_of(a.media().begin(), a.media().end(), [](const auto& m) { return marked(m.body, std::byte { 2 }); });
    }));
    EXPECT_TRUE(has(a.streamStatus(), "NetStream.Play.PublishNotify"));

    // The old connection finally goes: the new stream is untouched.
    stale.kill();
    loop.runFor(std::chrono::milliseconds(200));
    a.clear();
    back.session().sendVideo(back.streamId(), 80, frame(true, std::byte { 3 }));
    EXPECT_TRUE(loop.until([&] {
        return std::any_of(a.media().begin(), a.media().end(), [](const auto& m) { return marked(m.body, std::byte { 3 }); });
    }));
    EXPECT_FALSE(has(a.streamStatus(), "NetStream.Play.UnpublishNotify"));
}

// A publishing program that was killed (its connection ends at once, and the stream with it)
// and is back within two seconds, while its owner stays in the room and in the call: the
// player, who asked once, gets the new stream's first key frame as soon as it is sent.
TEST_F(LiveStreamTest, APublisherKilledAndBackSoonIsSeenAtItsFirstKeyFrame)
{
    const std::string room = servers->makeRoom();
    ScriptedClient a(loop, servers->conferencePort(), room, anna);
    ScriptedClient b(loop, servers->conferencePort(), room, bobby);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    Loop idle;
    setUpCall(a, anna, b, bobby, idle);
    auto first = std::make_unique<ScriptedClient>(loop, servers->conferencePort(), room, servers->login("bobby"));
    ASSERT_TRUE(first->join());
    ASSERT_EQ(first->publish("bobby"), "NetStream.Publish.Start");
    first->session().sendVideo(first->streamId(), 0, videoHeader());
    first->session().sendVideo(first->streamId(), 0, frame(true, std::byte { 1 }));
    loop.runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(a.play("bobby"), "NetStream.Play.Start");
    first->session().sendVideo(first->streamId(), 40, frame(true, std::byte { 1 }));
    ASSERT_TRUE(loop.until([&] {
        return std::any_of(a.media().begin(), a.media().end(), [](const auto& m) { return marked(m.body, std::byte { 1 }); });
    }));

    const auto killed = std::chrono::steady_clock::now();
    first->kill();
    ASSERT_TRUE(loop.until([&] { return has(a.streamStatus(), "NetStream.Play.UnpublishNotify"); }));
    first.reset();
    ScriptedClient back(loop, servers->conferencePort(), room, servers->login("bobby"));
    ASSERT_TRUE(back.join());
    ASSERT_EQ(back.publish("bobby"), "NetStream.Publish.Start");
    // The new stream's header, a picture that needs an earlier one, then its first key frame.
    back.session().sendVideo(back.streamId(), 0, videoHeader());
    back.session().sendVideo(back.streamId(), 0, frame(false, std::byte { 2 }));
    loop.runFor(std::chrono::milliseconds(50));
    const auto keySent = std::chrono::steady_clock::now();
    back.session().sendVideo(back.streamId(), 40, frame(true, std::byte { 3 }));
    ASSERT_LT(keySent - killed, std::chrono::seconds(2)) << "back within two seconds";
    std::optional<std::chrono::steady_clock::time_point> seen;
    ASSERT_TRUE(loop.until([&] {
        for (const auto& m : a.media())
            if (marked(m.body, std::byte { 3 }))
                seen = m.at;
        return seen.has_value();
    })) << "the player, who never asked again, sees the new stream";
    const double ms = std::chrono::duration<double, std::milli>(*seen - keySent).count();
    std::printf("killed publisher back: its first key frame reached the player %.1f ms after it was sent\n", ms);
    EXPECT_LT(ms, 3000); // loose: the figure is the benchmark's
    EXPECT_TRUE(has(a.streamStatus(), "NetStream.Play.PublishNotify"));
    EXPECT_FALSE(std::any_of(a.media().begin(), a.media().end(), [](const auto& m) { return marked(m.body, std::byte { 2 }); }))
        << "a picture before the key frame cannot be decoded and is not sent";
}

TEST_F(LiveStreamTest, APlayerThatStopsReadingIsThinnedToldAndCut)
{
    const std::string room = servers->makeRoom();
    Loop playerLoop; // not run while the player "stops reading"
    ScriptedClient b(loop, servers->conferencePort(), room, bobby);
    ScriptedClient a(playerLoop, servers->conferencePort(), room, anna);
    ASSERT_TRUE(b.join());
    ASSERT_TRUE(a.join());
    setUpCall(a, anna, b, bobby, playerLoop);
    ASSERT_EQ(b.publish("bobby"), "NetStream.Publish.Start");
    ASSERT_EQ(a.play("bobby"), "NetStream.Play.Start");
    const double videoBefore = metric(metrics(), "quillo_conference_video_frames_dropped_total{node=\"single\"}");

    // 20 s of media (25 pictures of 4 KiB and 50 voice frames a second, a key frame every 2 s),
    // sent as fast as the server takes it; anna reads none of it.
    const std::uint32_t stream = b.streamId();
    b.session().sendVideo(stream, 0, videoHeader());
    std::size_t videoSent = 0;
    for (std::uint32_t t = 0; t < 20'000; t += 20) {
        b.session().sendAudio(stream, t, rtmp::makeShared(rtmp::flv::makeSpeexPacket(std::vector<std::byte>(40))));
        if (t % 40 == 0) {
            b.session().sendVideo(stream, t, frame(t % 2000 == 0, std::byte { 7 }, 4096));
            ++videoSent;
        }
        if (t % 1000 == 0)
            loop.runFor(std::chrono::milliseconds(20));
    }
    const std::string page = [&] {
        std::string p;
        loop.until([&] {
            p = metrics();
            return metric(p, "quillo_conference_players_cut_total{node=\"single\"}") >= 1;
        });
        return p;
    }();
    EXPECT_GE(metric(page, "quillo_conference_players_cut_total{node=\"single\"}"), 1);
    EXPECT_GT(metric(page, "quillo_conference_video_frames_dropped_total{node=\"single\"}") - videoBefore, 100)
        << "each frame counts, not each episode";
    EXPECT_GT(metric(page, "quillo_conference_audio_frames_dropped_total{node=\"single\"}"), 0);

    // anna reads again: what was still queued for her, then the reason, then the end.
    ASSERT_TRUE(playerLoop.until([&] { return a.closed(); }));
    EXPECT_TRUE(has(a.streamStatus(), "NetStream.Play.InsufficientBW"));
    std::size_t videoGot = 0;
    for (const auto& m : a.media())
        videoGot += m.kind == 'v' && marked(m.body, std::byte { 7 });
    EXPECT_LT(videoGot, videoSent / 2) << "stale pictures were dropped, not kept for her";
    // The publisher was not harmed.
    EXPECT_FALSE(b.closed());
    EXPECT_TRUE(b.request("getUserList").has_value());
}

} // namespace
} // namespace quillo::conference::test
