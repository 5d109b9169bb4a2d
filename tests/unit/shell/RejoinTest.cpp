// Rejoin (on for phones, or chosen): after the visit ends, the shell signs in again with the remembered
// credentials and re-enters the room last entered, pausing 1, 2, 4 … 30 s between tries.

#include "support/client/RoomHarness.h"

#include "display/TextField.h"
#include "webservice/QuilloLoginScreen.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::RoomHarness;

const char* const kSuccess = "NetConnection.Connect.Success";
// Carries just the two attributes this sign-in needs, the conference address and the login
// address.
const std::string kDocument
    = "<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + std::string(RoomHarness::kLogin) + "\"/>";

// The third harness argument switches rejoining on, so these tests do not depend on the processor
// the fake reports.
class RejoinTest : public ::testing::Test {
protected:
    RejoinTest()
        : room(480, 800, true)
    {
    }
    std::string connectText() const { return room.app->lostConnectionWindow()->find<TextField>("output_txt")->text(); }
    // Counts configuration requests. Every try begins with one, so a rising count marks the start
    // of a try.
    std::size_t configRequests() const { return room.fake.http.requestsTo(RoomHarness::kConfig).size(); }

    RoomHarness room;
};

TEST_F(RejoinTest, ALostConnectionComesBackIntoTheLastRoomWithoutInput)
{
    room.enter();
    // The harness enters room 1 first. After the jump is completed below, room 7 is the room last
    // entered, which tells the two apart when the shell comes back.
    room.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, Record { { "id", "7" }, { "type", "0" } });
    room.fake.clock.advance(1);
    room.connection()->fireStatus(kSuccess);
    const std::size_t before = configRequests();

    room.connection()->fireStatus("NetConnection.Connect.Closed");
    EXPECT_FALSE(room.app->access());
    EXPECT_EQ(connectText(), "reconnecting\u2026");
    // The first pause is 1000 ms: nothing may happen at 999, and the next millisecond starts the
    // try.
    room.fake.clock.advance(999);
    EXPECT_EQ(configRequests(), before);
    room.fake.clock.advance(1);
    ASSERT_EQ(configRequests(), before + 1);

    // The configuration, then the login with the remembered name and password, then the room.
    room.fake.http.reply(RoomHarness::kLogin, "status=ok&id=42&token=t.again");
    room.fake.http.last(RoomHarness::kConfig)->complete(kDocument);
    // The form stays hidden during an automatic sign-in, and the window in front counts the
    // attempt.
    EXPECT_FALSE(room.app->login()->visible());
    EXPECT_EQ(connectText(), "reconnecting\u2026 (attempt 1)");
    room.fake.clock.advance(0);
    ASSERT_TRUE(room.app->user());
    // The name was typed at the first login and is sent again without input.
    EXPECT_EQ(room.fake.http.last(RoomHarness::kLogin)->field("pseudo"), "anna");
    EXPECT_EQ(room.connection()->uri(), "rtmp://conf/quillo/room7");
    room.connectSucceeds();
    EXPECT_TRUE(room.app->access());
    // Only the successful connect ends the rejoin; a completed login alone is not enough.
    EXPECT_FALSE(room.app->rejoin().active());
    EXPECT_FALSE(room.app->lostConnectionWindow()->visible());
}

TEST_F(RejoinTest, FailedTriesWaitLongerEachTimeUpToThirtySeconds)
{
    room.enter();
    room.connection()->fireStatus("NetConnection.Connect.Closed");
    std::vector<double> pauses;
    double waited = 0;
    std::size_t seen = configRequests();
    for (int tries = 0; tries < 7; ++tries) {
        double pause = 0;
        // Moves in steps of 100 ms until a new request appears, so the pauses are exact as long as
        // they are multiples of 100. The limit of 60000 ms ends the loop if no try ever comes.
        while (configRequests() == seen && pause < 60000) {
            room.fake.clock.advance(100);
            pause += 100;
        }
        seen = configRequests();
        pauses.push_back(pause);
        waited += pause;
        // Failing the newest request starts the next pause, so it has to happen before the next
        // round measures it.
        room.fake.http.last(RoomHarness::kConfig)->fail(); // the service is not there either
        EXPECT_EQ(connectText(), "reconnecting\u2026 (attempt " + std::to_string(tries + 1) + ")");
    }
    // Each pause is twice the one before. After 16000 the next would be 32000, which is cut to
    // 30000 and stays there.
    EXPECT_EQ(pauses, (std::vector<double> { 1000, 2000, 4000, 8000, 16000, 30000, 30000 }));
}

TEST_F(RejoinTest, WithoutRememberedCredentialsTheUserSignsInByHand)
{
    room.enter();
    room.connection()->fireStatus("NetConnection.Connect.Closed");
    // Cleared during the first pause, after the connection was lost. The password is therefore
    // looked up when the try begins and not when the room closed.
    room.app->login()->find<TextField>("form.password_txt")->setText(""); // nothing to sign in with
    room.fake.clock.advance(1000);
    // Rejoining gives up altogether instead of trying again later, since waiting would not bring a
    // password back.
    EXPECT_FALSE(room.app->rejoin().active());
    EXPECT_EQ(connectText(), "connect to internet....");
}

TEST(RejoinDefault, OnForAPhonesProcessorUnlessChosen)
{
    struct Case {
        const char* architecture;
        // Empty means that nothing was chosen and the processor decides. A value overrides the
        // processor in both directions, as the last two cases show.
        std::optional<bool> chosen;
        bool rejoins;
    };
    const Case cases[] = {
        { "ARM", std::nullopt, true },
        { "x86", std::nullopt, false },
        { "ARM", false, false },
        { "x86", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.architecture) + (c.chosen ? (*c.chosen ? " --rejoin" : " --no-rejoin") : ""));
        RoomHarness room(480, 800, c.chosen);
        // Set after the harness has built the app but before it enters the room, so the processor
        // must not be read at construction.
        room.fake.lifecycle.setArchitecture(c.architecture);
        room.enter();
        room.connection()->fireStatus("NetConnection.Connect.Closed");
        EXPECT_EQ(room.app->rejoin().active(), c.rejoins);
        const std::size_t before = room.fake.http.requestsTo(RoomHarness::kConfig).size();
        room.fake.clock.advance(1000);
        // The time moves by exactly the first pause, so a rejoining shell has made one more
        // request and any other shell none.
        EXPECT_EQ(room.fake.http.requestsTo(RoomHarness::kConfig).size(), before + (c.rejoins ? 1 : 0));
    }
}

TEST(RejoinOff, TheConnectWindowWaitsForTheUser)
{
    RoomHarness room;
    room.enter();
    room.connection()->fireStatus("NetConnection.Connect.Closed");
    const std::size_t before = room.fake.http.requestsTo(RoomHarness::kConfig).size();
    // Two minutes are well past the 91 s that the first seven pauses add up to, so even a late try
    // would show.
    room.fake.clock.advance(120000);
    EXPECT_EQ(room.fake.http.requestsTo(RoomHarness::kConfig).size(), before);
    EXPECT_EQ(room.app->lostConnectionWindow()->find<TextField>("output_txt")->text(), "connect to internet....");
}

} // namespace
} // namespace quillo
