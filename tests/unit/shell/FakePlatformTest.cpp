// The fake platform itself: time moves only on advance(), in order, and replies never arrive
// inside the call that asked for them.

#include "support/client/FakePlatform.h"

#include "display/Stage.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

// Checks the hand-driven clock and the fake services that shell tests build on. Timers, stage
// frames and scripted HTTP replies hang on one ManualClock, so a test sets things up, moves the
// clock with advance() and then looks at what happened. Answers given by the test itself, through
// complete(), fireStatus() or invokeClient(), take effect inside that call without the clock.
TEST(ManualClock, FiresDueTicksInTimeOrder)
{
    ManualClock clock;
    std::vector<std::string> log;
    auto slow = clock.every(30, [&] { log.push_back("30@" + std::to_string(int(clock.now()))); });
    auto fast = clock.every(20, [&] { log.push_back("20@" + std::to_string(int(clock.now()))); });
    // The 20 timer falls due at 20, 40 and 60, the 30 timer at 30 and 60; the next ticks, 80 and
    // 90, lie past 65. The clock ends at 65, not at the last tick.
    clock.advance(65);
    // Due at the same moment: the older timer first.
    EXPECT_EQ(log, (std::vector<std::string> { "20@20", "30@30", "20@40", "30@60", "20@60" }));
    EXPECT_EQ(clock.now(), 65);
}

TEST(ManualClock, ATickMayEndItsOwnSource)
{
    ManualClock clock;
    int ticks = 0;
    std::unique_ptr<TickSource> source;
    source = clock.every(0, [&] {
        ++ticks;
        // Destroys the source while its own callback is running. With interval 0 a surviving timer
        // would be due again at once, so a single tick shows that it ended.
        source.reset();
    });
    clock.advance(0);
    clock.advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST(ManualClock, DrivesTheStageAtItsFrameRate)
{
    FakePlatform fake;
    int frames = 0;
    auto counting = fake.stage->addEventListener("enterFrame", [&](const Event&) { ++frames; });
    fake.stage->setFrameRate(25);
    // 25 frames a second is one every 40 ms, so 1000 ms give 25; at rate 1 the next 3000 ms add 3,
    // making 28.
    fake.clock.advance(1000);
    EXPECT_EQ(frames, 25);
    fake.stage->setFrameRate(1);
    fake.clock.advance(3000);
    EXPECT_EQ(frames, 28);
}

TEST(FakeHttp, RepliesArriveOnTheNextAdvanceOnly)
{
    FakePlatform fake;
    fake.http.reply("http://a/", "x=1");
    auto request = fake.http.postForm("http://a/", { { "k", "v" } });
    bool completed = false;
    auto done = request->addEventListener(HttpRequest::COMPLETE, [&](const Event&) { completed = true; });
    EXPECT_FALSE(completed);
    fake.clock.advance(0);
    EXPECT_TRUE(completed);
    EXPECT_EQ(request->body(), "x=1");
    EXPECT_EQ(fake.http.last("http://a/")->field("k"), "v");

    // Unscripted: pending until the test answers; a non-2xx answer is an IO_ERROR.
    auto pending = fake.http.download("http://b/");
    bool failed = false;
    auto error = pending->addEventListener(HttpRequest::IO_ERROR, [&](const Event&) { failed = true; });
    fake.clock.advance(1000);
    EXPECT_FALSE(failed);
    fake.http.last("http://b/")->complete("nope", 404);
    EXPECT_TRUE(failed);
}

TEST(FakeConference, RecordsCallsAndInvokesClientCallbacks)
{
    FakePlatform fake;
    auto connection = fake.platform().conference.createConnection();
    auto fakeConnection = fake.conference.last();
    connection->connect("rtmp://c/room1", { "1", "anna" });
    // Made before the connection reports success, so it is counted as dropped and does not appear
    // in calls().
    connection->call("dropped", std::nullopt, {});
    fakeConnection->fireStatus("NetConnection.Connect.Success");
    connection->call("changeProfil", std::nullopt, { "anna" });
    auto client = std::make_shared<ConnectionClient>();
    List received;
    client->setHandler("receivePublicMsg", [&](const List& args) { received = args; });
    connection->setClient(client);
    EXPECT_TRUE(fakeConnection->invokeClient("receivePublicMsg", { "bob", "hi" }));
    EXPECT_EQ(received, (List { "bob", "hi" }));
    EXPECT_EQ(fakeConnection->droppedCalls(), 1);
    ASSERT_EQ(fakeConnection->calls().size(), 1u);
    EXPECT_EQ(fakeConnection->calls()[0].name, "changeProfil");
    EXPECT_EQ(*fakeConnection->connectParams(), (List { "1", "anna" }));
}

} // namespace
} // namespace quillo::test
