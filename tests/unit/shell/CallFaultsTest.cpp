// The shell's guards around a private call: nothing goes to the server without a receiver, the
// own presence is freed when the partner leaves, the call's answers count only from the
// partner of the call, and a stranger's request during a call leaves that call alone.

#include "model/ParticipantMap.h"
#include "support/client/RoomHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quillo {
namespace {

using test::RoomHarness;
using E = QuilloEvent;

// Each check reads two records: the routes in the room's log, and the server calls made since the
// mark in before. Whatever a test sets up first has to be followed by settle(), or its traffic is
// counted as an answer to the signal under test.
class CallFaultsTest : public ::testing::Test {
protected:
    CallFaultsTest() { fresh(); }
    // anna in the room with bob (id 7) and carl (id 9), no call yet.
    void fresh()
    {
        // A new harness drops the old room together with its call, so a table row can't inherit
        // the partner or presence that the row before it left behind.
        harness = std::make_unique<RoomHarness>();
        room().enter();
        auto map = std::make_shared<ParticipantMap>();
        // The map key, the id and the name all differ on purpose. Signals from the client name the
        // receiver by id ("7"), while the server's callbacks name the sender ("bob"), so the shell
        // has to match the two through this list.
        map->put("k7", std::make_shared<QuilloUser>("7", "bob"));
        map->put("k9", std::make_shared<QuilloUser>("9", "carl"));
        room().raise(RoomPart::Controller, E::USERLIST_UPDATED, map);
        // Needed after every new harness: before still holds the call count of the previous
        // connection, and entering the room may have made calls of its own.
        settle();
    }
    void annaCallsBob()
    {
        // Leaves anna as a caller waiting for bob's answer, and no longer free. The closing
        // settle() keeps the request itself out of what the test counts.
        room().raise(RoomPart::MenuBar, E::REQUEST_PRIVAT_CALL_USER, Record { { "fromUser", "anna" }, { "receiver", "7" } });
        settle();
    }
    void bobRings()
    {
        // Leaves anna ringing with bob as partner and her presence taken, without an accept. Tests
        // that need a running call go on from here.
        room().serverCalls("receivePrivate_request_call", { "bob" });
        settle();
    }
    // Forget what happened so far.
    void settle()
    {
        room().clearLog();
        before = room().connection()->calls().size();
    }
    std::vector<std::string> newCalls() const
    {
        std::vector<std::string> names;
        const auto& calls = room().connection()->calls();
        // Starts at the mark, not at zero: with before at 3 and five calls recorded, the names at
        // index 3 and 4 are returned, in the order they were sent.
        for (std::size_t i = before; i < calls.size(); ++i)
            names.push_back(calls[i].name);
        return names;
    }
    // A route is matched as a whole string, target first and then the event, as in
    // "chatboard<TELEFON_WEG".
    bool routed(const std::string& route) const
    {
        const auto routes = room().routes();
        return std::find(routes.begin(), routes.end(), route) != routes.end();
    }
    // True means anna can be called. It turns false when she calls or is rung, and true again once
    // that call is over.
    bool ownFree() const { return room().app->user()->onlineStatus; }

    // Looks the harness up on each use, so a lambda that holds only this still reaches the current
    // room after fresh() has replaced it. The pointer doesn't pass its const on, which lets const
    // helpers return a changeable room.
    RoomHarness& room() const { return *harness; }

    std::unique_ptr<RoomHarness> harness;
    std::size_t before { 0 };
};

TEST_F(CallFaultsTest, SignalsWithoutAReceiverStayOnTheClient)
{
    struct Case {
        RoomPart from;
        const char* type;
        const char* call; // the call the signal makes with a receiver
        const char* presence; // the presence report that still goes out, or nullptr
    };
    const Case cases[] {
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, "private_call_acsepted", "changeProfilGlobal" },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_NOT_ACSEPTED, "private_call_not_acsepted", "changeProfilGlobal" },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_START, "start_private_call", "changeProfilGlobal" },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_STOP, "stop_private_call", "changeProfil" },
        { RoomPart::Controller, E::SEND_CALL_STOPED, "call_stoped", "changeProfilGlobal" },
        { RoomPart::Controller, E::SEND_UPDATE_PARTNER, "update_partner", nullptr },
        { RoomPart::Controller, E::SEND_CAMERA_CLOSED, "camera_closed", nullptr },
        { RoomPart::Controller, E::SEND_CAMERA_ON, "camera_on", nullptr },
        { RoomPart::Controller, E::SEND_CAMERA_OFF, "camera_off", nullptr },
        { RoomPart::MenuBar, E::REQUEST_PRIVAT_CALL_USER, "request_private_call", "changeProfilGlobal" },
    };
    // There is no fresh() in this loop: all rows run in one room, and state left by an earlier
    // signal carries over. The guard therefore has to hold whatever the call's state is.
    for (const Case& c : cases) {
        // A missing receiver and an empty one must be treated alike, so each of the ten signals
        // runs twice, making twenty rounds.
        for (const Record& payload :
            { Record { { "fromUser", "anna" } }, Record { { "fromUser", "anna" }, { "receiver", "" } } }) {
            SCOPED_TRACE(c.type);
            settle();
            room().raise(c.from, c.type, payload);
            const auto calls = newCalls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), c.call), 0);
            // The size check also rules out any other call: a row with a presence report allows
            // exactly that one, and a row with nullptr allows none.
            EXPECT_EQ(calls.size(), c.presence ? 1u : 0u);
            // EXPECT lets the test go on after a failure, so front() must be kept from an empty
            // list here.
            if (c.presence && !calls.empty())
                EXPECT_EQ(calls.front(), c.presence);
            // With a receiver the same signal goes out: the guard is the receiver, nothing else.
            settle();
            room().raise(c.from, c.type, Record { { "fromUser", "anna" }, { "receiver", "7" } });
            const auto sent = newCalls();
            // Only the signal's own call is counted, since a presence report may go out beside it.
            EXPECT_EQ(std::count(sent.begin(), sent.end(), c.call), 1);
        }
    }
}

TEST_F(CallFaultsTest, PrivateMessagesAndBansWithoutAReceiverStayOnTheClient)
{
    const Record message { { "fromUser", "anna" }, { "msg", "hi" }, { "spracheFrom", "ENGLISH" }, { "spracheFromKZ", "en" },
        { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" } };
    settle();
    room().raise(RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE, message);
    // A copy with the receiver set to "" covers the second form of no receiver. Both messages are
    // judged by the one check that follows.
    Record empty = message;
    empty.set("receiver", "");
    room().raise(RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE, empty);
    EXPECT_TRUE(newCalls().empty());

    const Record ban { { "pseudo", "anna" }, { "bannuser", "bob" }, { "PeerID", "p" } };
    // The mark is still the one set before the messages, so the next check covers all three
    // signals. The missing receiver holds back only the call to the server, not the route to the
    // database.
    room().raise(RoomPart::Controller, E::ADD_BANN_USER, ban);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_TRUE(routed("database<ADD_BANN_USER")) << "the ban itself is still stored";
}

TEST_F(CallFaultsTest, ThePartnerLeavingFreesTheOwnPresence)
{
    struct Case {
        const char* name;
        bool bobRings;
        const char* leaver;
        bool freed;
    };
    const Case cases[] {
        { "the caller leaves while ringing", true, "bob", true },
        { "someone else leaves", true, "carl", false },
        { "no call", false, "bob", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.bobRings)
            bobRings();
        settle();
        // Taken before the leaver goes, because a row that frees nothing must leave the presence
        // as it was: taken while bob still rings, unchanged when there is no call.
        const bool wasFree = ownFree();
        // The callback carries id and name, which must belong together. The std::string makes this
        // a comparison of text, where two plain literals would be compared by address.
        room().serverCalls("removeuser", { c.leaver == std::string("bob") ? "7" : "9", c.leaver });
        const auto calls = newCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "changeProfilGlobal"), c.freed ? 1 : 0);
        EXPECT_EQ(ownFree(), c.freed ? true : wasFree);
        // Expected in every row, even without a call: the route goes out on any leaving, and only
        // the presence depends on who left.
        EXPECT_TRUE(routed("usercontroller<CLOSECALL"));
    }
}

TEST_F(CallFaultsTest, TheControllerLosingThePartnerFreesTheOwnPresence)
{
    bobRings();
    // Without this the test could pass for nothing, since a user who was never taken is also free
    // at the end.
    ASSERT_FALSE(ownFree());
    // The event carries no payload, so who the partner was has to come from what the shell itself
    // remembers.
    room().raise(RoomPart::Controller, E::REMOVE_USER);
    EXPECT_TRUE(ownFree());
    EXPECT_EQ(newCalls(), (std::vector<std::string> { "changeProfilGlobal" }));
    // The comparison above allows exactly one new call, so back() is that presence report.
    EXPECT_EQ(room().connection()->calls().back().args, (List { "anna", true, "user", true, false }));
}

TEST_F(CallFaultsTest, AnAcceptCountsOnlyFromTheUserCalled)
{
    // Nobody called: an accept out of the blue changes nothing.
    room().serverCalls("receivePrivate_call_acsepted", { "bob" });
    EXPECT_TRUE(room().routes().empty());
    EXPECT_TRUE(newCalls().empty());

    annaCallsBob();
    // No settle() follows, because carl's accept must leave no trace. It must not use up the open
    // call either, or bob's accept below would no longer count.
    room().serverCalls("receivePrivate_call_acsepted", { "carl" });
    EXPECT_TRUE(room().routes().empty()) << "carl was not called";
    EXPECT_TRUE(newCalls().empty());

    room().serverCalls("receivePrivate_call_acsepted", { "bob" });
    EXPECT_TRUE(routed("usercontroller<RECEIVE_PRIVAT_CALL_ACSEPTED"));
    // Clears the route of the first accept, so that the empty log below speaks only for the
    // repeated one.
    settle();
    room().serverCalls("receivePrivate_call_acsepted", { "bob" });
    EXPECT_TRUE(room().routes().empty()) << "a repeated accept starts nothing";
}

TEST_F(CallFaultsTest, StopAndDeclineCountOnlyFromThePartner)
{
    struct Case {
        const char* name;
        bool annaCalls; // else bob rings at anna
        // The same callback serves both directions: it is a decline when anna called, and a cancel
        // when bob rings at her.
        const char* callback;
        const char* sender;
        bool heard;
    };
    const Case cases[] {
        { "decline by the callee", true, "receivePrivate_call_not_acsepted", "bob", true },
        { "decline by a third", true, "receivePrivate_call_not_acsepted", "carl", false },
        { "cancel by the caller", false, "receivePrivate_call_not_acsepted", "bob", true },
        { "cancel by a third", false, "receivePrivate_call_not_acsepted", "carl", false },
        { "stop by the partner", false, "receivePrivate_call_stop", "bob", true },
        { "stop by a third", false, "receivePrivate_call_stop", "carl", false },
        { "stop by a third to a caller", true, "receivePrivate_call_stop", "carl", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.annaCalls)
            annaCallsBob();
        else
            bobRings();
        settle();
        room().serverCalls(c.callback, { c.sender });
        // One flag drives all three checks. A signal that counts is routed on, reported to the
        // server and frees anna; one that doesn't count leaves her taken, as both openings made
        // her.
        EXPECT_EQ(!room().routes().empty(), c.heard);
        EXPECT_EQ(!newCalls().empty(), c.heard);
        EXPECT_EQ(ownFree(), c.heard) << "only the partner's answer frees this end";
    }
}

TEST_F(CallFaultsTest, AStrangersRequestDuringACallLeavesTheCallAndThePresenceAlone)
{
    struct Case {
        const char* name;
        // The three rows reach a taken line by different ways: accepted but not yet started,
        // started as the callee, and started as the caller.
        std::function<void()> call; // anna's call with bob
    };
    const Case cases[] {
        { "anna accepted bob's call",
            [this] {
                bobRings();
                room().raise(
                    RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "anna" }, { "receiver", "7" } });
            } },
        { "anna is in bob's call",
            [this] {
                bobRings();
                room().raise(
                    RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "anna" }, { "receiver", "7" } });
                room().serverCalls("receivePrivate_call_start", { "bob" });
            } },
        { "bob accepted anna's call",
            [this] {
                annaCallsBob();
                room().serverCalls("receivePrivate_call_acsepted", { "bob" });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.call();
        settle();
        // A fatal check, as the later ones about staying in the call mean nothing if the opening
        // failed. It ends the whole test, including the rows still to come.
        ASSERT_FALSE(ownFree());
        // carl saw anna free a moment ago: his request, his cancel when his wait runs out, his
        // leaving — none is about anna's call.
        room().serverCalls("receivePrivate_request_call", { "carl" });
        EXPECT_TRUE(room().routes().empty()) << "the request goes nowhere";
        EXPECT_TRUE(newCalls().empty()) << "no presence report";
        room().serverCalls("receivePrivate_call_not_acsepted", { "carl" });
        EXPECT_TRUE(room().routes().empty());
        EXPECT_TRUE(newCalls().empty());
        EXPECT_FALSE(ownFree()) << "the user is still in the call";
        EXPECT_EQ(room().app->callTracker().partner(), "bob");
        // The mark isn't moved between carl's three steps, so the next check covers them all.
        // Routes are left out here, since a leaving user is routed as CLOSECALL in any case.
        room().serverCalls("removeuser", { "9", "carl" });
        EXPECT_TRUE(newCalls().empty());
        EXPECT_FALSE(ownFree());
        // bob's hang-up still ends the call here.
        settle();
        room().serverCalls("receivePrivate_call_stop", { "bob" });
        EXPECT_TRUE(routed("usercontroller<RECEIVE_PRIVAT_CALL_STOP"));
        EXPECT_TRUE(routed("chatboard<TELEFON_WEG"));
        EXPECT_TRUE(ownFree());
        EXPECT_EQ(newCalls().front(), "changeProfilGlobal");
        EXPECT_EQ(room().app->callTracker().phase(), CallTracker::Phase::Idle);
    }
}

TEST_F(CallFaultsTest, AfterTheCallARequestRingsAgain)
{
    bobRings();
    room().raise(RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "anna" }, { "receiver", "7" } });
    room().serverCalls("receivePrivate_call_start", { "bob" });
    // This time anna hangs up herself, so the call has to end without any callback from bob. If it
    // stayed recorded, carl's request below would be refused as a stranger's.
    room().raise(RoomPart::Controller, E::SEND_PRIVAT_CALL_STOP, Record { { "fromUser", "anna" }, { "receiver", "7" } });
    settle();
    room().serverCalls("receivePrivate_request_call", { "carl" });
    EXPECT_TRUE(routed("usercontroller<RECEIVE_PRIVAT_REQUEST_CALL"));
    EXPECT_EQ(newCalls().front(), "changeProfilGlobal");
    EXPECT_EQ(room().app->callTracker().partner(), "carl");
}

} // namespace
} // namespace quillo
