// QuilloRoomJoin on the fake conference: what it connects to, with which parameters, and what
// the shell hears from each status report.

#include "shell/QuilloRoomJoin.h"

#include "model/QuilloEvent.h"
#include "support/client/FakeConference.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

using test::FakeConference;
using test::FakeNetConnection;
using test::ManualClock;

// The address without a room. The join appends "/room" and the id, so "12" gives
// ".../quillo/room12".
constexpr const char* kRtmp = "rtmp://127.0.0.1:1935/quillo";

// The id is a Value because a record may hold it as a text or as a number; the other fields are
// texts here.
RoomRecord roomOwnedBy(const std::string& owner, Value id = "12")
{
    return Record {
        { "id", std::move(id) },
        { "type", "0" },
        { "privacy", "1" },
        { "owner", owner },
        { "roomname", "Lobby" },
        { "description", "everyone welcome" },
    };
}

// Makes a new user on each call. A join writes into the user it is given, so sharing one between
// tests or cases would carry a role or room over.
UserPtr signedIn(const std::string& name = "anna")
{
    auto user = std::make_shared<QuilloUser>("7", name);
    user->PeerID = "02:00:00:00:00:07";
    user->token = "q1.token";
    return user;
}

// Collects both event types in one list, which keeps their order of arrival. The handlers hold
// this object's address, so it must not be copied or moved while subscribed. The list is declared
// before the subscriptions and outlives them.
struct Heard {
    std::vector<QuilloEvent> events;
    Subscriptions subscriptions;

    explicit Heard(QuilloRoomJoin& join)
    {
        for (const char* type : { QuilloEvent::SERVERCON_COMPLETE, QuilloEvent::NO_NET_CONNECTION }) {
            subscriptions += join.on<QuilloEvent>(type, [this](const QuilloEvent& e) { events.push_back(e); });
        }
    }
};

class RoomJoinTest : public ::testing::Test {
protected:
    // The newest connection the conference made. It needs a join to exist first, and after a
    // second join it means the second one's connection.
    FakeNetConnection& connection() { return *conference.last(); }

    ManualClock clock;
    FakeConference conference { clock };
};

TEST_F(RoomJoinTest, ConnectsAtOnceToTheRoomAddress)
{
    QuilloRoomJoin join(conference, signedIn(), roomOwnedBy("bob"), kRtmp);
    ASSERT_EQ(conference.connections().size(), 1u);
    // The constructor itself connects, so there is no separate step to call. Exactly one attempt
    // is made.
    EXPECT_EQ(connection().connectCount(), 1);
    EXPECT_EQ(connection().uri(), "rtmp://127.0.0.1:1935/quillo/room12");
    EXPECT_EQ(join.connection().get(), &connection());
}

TEST_F(RoomJoinTest, TheStartUpRoomIdMayBeANumber)
{
    QuilloRoomJoin join(conference, signedIn(), roomOwnedBy("bob", 1), kRtmp);
    // The number 1 must appear as "1" and not as "1.0", both in the address and in the user's room
    // field.
    EXPECT_EQ(connection().uri(), "rtmp://127.0.0.1:1935/quillo/room1");
    EXPECT_EQ(join.user()->room, "1");
}

TEST_F(RoomJoinTest, SendsTheThirteenParametersInOrderAndTheTokenLast)
{
    auto user = signedIn();
    // Two flags are switched off so that the four flag places read false, true, true, false. With
    // all four alike, a flag in the wrong place would go unnoticed.
    user->videoActive = false;
    user->streamrotation = false;
    QuilloRoomJoin join(conference, user, roomOwnedBy("bob"), kRtmp);

    ASSERT_TRUE(connection().connectParams());
    const List& params = *connection().connectParams();
    const List expected {
        "7",
        "anna",
        "user",
        false,
        true,
        true,
        false,
        "12",
        "0",
        "Lobby",
        "bob",
        "everyone welcome",
        "02:00:00:00:00:07",
        "q1.token",
    };
    // A fatal check, because the loop below indexes both lists by the expected length. There are
    // 14 entries: the thirteen parameters and the token.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i + 1));
        EXPECT_EQ(params[i], expected[i]);
        // Indexes 3 to 6 are the fourth to seventh parameter. The type is checked besides the
        // value, so a flag sent as the text "true" would fail.
        EXPECT_EQ(params[i].isBool(), i >= 3 && i <= 6); // flags travel as booleans, the rest as texts
        EXPECT_EQ(params[i].isText(), i < 3 || i > 6);
    }
}

TEST_F(RoomJoinTest, CopiesTheRoomFieldsIntoTheUser)
{
    // The same object is passed in and inspected afterwards: the join fills in the caller's user
    // and does not work on a private copy.
    auto user = signedIn();
    QuilloRoomJoin join(conference, user, roomOwnedBy("bob"), kRtmp);
    EXPECT_EQ(user->room, "12");
    EXPECT_EQ(user->roomtype, "0");
    EXPECT_EQ(user->roomname, "Lobby");
    EXPECT_EQ(user->roomowner, "bob");
    EXPECT_EQ(user->roomdescription, "everyone welcome");
}

TEST_F(RoomJoinTest, AdminOnlyInTheOwnRoom)
{
    struct Case {
        const char* owner;
        const char* role;
    };
    // The comparison of owner and user name is case-sensitive, so "Anna" gives "anna" no rights.
    for (const Case& c : { Case { "anna", "admin" }, Case { "bob", "user" }, Case { "Anna", "user" } }) {
        SCOPED_TRACE(c.owner);
        auto user = signedIn("anna");
        QuilloRoomJoin join(conference, user, roomOwnedBy(c.owner), kRtmp);
        EXPECT_EQ(user->role, c.role);
        // The role must be decided before connecting, since the third parameter already carries
        // it.
        EXPECT_EQ((*connection().connectParams())[2], c.role);
    }
}

TEST_F(RoomJoinTest, UserAgainAfterAJumpIntoAnotherOnesRoom)
{
    auto owner = signedIn("anna");
    QuilloRoomJoin first(conference, owner, roomOwnedBy("anna"), kRtmp);
    ASSERT_EQ(owner->role, "admin");

    // The shell makes a fresh record from the same id and name for the next room.
    auto fresh = std::make_shared<QuilloUser>(owner->id, owner->username);
    QuilloRoomJoin second(conference, fresh, roomOwnedBy("bob", "13"), kRtmp);
    // The first join is still alive, but the newest connection belongs to the second one.
    EXPECT_EQ((*connection().connectParams())[2], "user");
    EXPECT_EQ(connection().uri(), "rtmp://127.0.0.1:1935/quillo/room13");
}

TEST_F(RoomJoinTest, StatusReportsReachTheShell)
{
    struct Case {
        std::vector<const char*> reports;
        std::vector<std::pair<const char*, const char*>> heard; // event type, coninfo ("" for none)
    };
    // Success gives SERVERCON_COMPLETE. Rejected, Failed and Closed all give NO_NET_CONNECTION,
    // told apart by the code in coninfo. A closure after a success is a second event, so the shell
    // hears both.
    const std::vector<Case> cases {
        { { "NetConnection.Connect.Success" }, { { QuilloEvent::SERVERCON_COMPLETE, "" } } },
        { { "NetConnection.Connect.Rejected" }, { { QuilloEvent::NO_NET_CONNECTION, "NetConnection.Connect.Rejected" } } },
        { { "NetConnection.Connect.Failed" }, { { QuilloEvent::NO_NET_CONNECTION, "NetConnection.Connect.Failed" } } },
        { { "NetConnection.Connect.Success", "NetConnection.Connect.Closed" },
            { { QuilloEvent::SERVERCON_COMPLETE, "" }, { QuilloEvent::NO_NET_CONNECTION, "NetConnection.Connect.Closed" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reports.back());
        QuilloRoomJoin join(conference, signedIn(), roomOwnedBy("bob"), kRtmp);
        // The join has already connected by now, but no report is missed: the fake reports only
        // when a test fires a status.
        Heard heard(join);
        for (const char* code : c.reports)
            connection().fireStatus(code);
        // Fatal, because the loop indexes the heard events by the expected count.
        ASSERT_EQ(heard.events.size(), c.heard.size());
        for (std::size_t i = 0; i < c.heard.size(); ++i) {
            EXPECT_EQ(heard.events[i].type(), c.heard[i].first);
            if (heard.events[i].type() == QuilloEvent::SERVERCON_COMPLETE)
                EXPECT_EQ(heard.events[i].data()["connection"].as<NetConnection>(), join.connection());
            else
                EXPECT_EQ(heard.events[i].data()["coninfo"], c.heard[i].second);
        }
    }
}

TEST_F(RoomJoinTest, ALaterClosureAfterTheShellClosedItIsHeardToo)
{
    QuilloRoomJoin join(conference, signedIn(), roomOwnedBy("bob"), kRtmp);
    Heard heard(join);
    connection().fireStatus("NetConnection.Connect.Success");
    // Closing does not report at once. The count stays at 1 until the clock runs its pending work,
    // so code after close() still runs before the shell hears of it.
    join.connection()->close();
    EXPECT_EQ(heard.events.size(), 1u) << "the closure is reported from the event loop";
    clock.runPending();
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[1].data()["coninfo"], "NetConnection.Connect.Closed");
}

TEST_F(RoomJoinTest, TheShellMayDropTheJoinWhileItReports)
{
    auto join = std::make_unique<QuilloRoomJoin>(conference, signedIn(), roomOwnedBy("bob"), kRtmp);
    int heard = 0;
    // The handler destroys the join that is raising the event, so the join must not touch its own
    // members once the listeners have run.
    auto subscription = join->addEventListener(QuilloEvent::NO_NET_CONNECTION, [&](const Event&) {
        ++heard;
        join.reset();
    });
    // Holds the connection independently of the join, so that a second status can be fired after
    // the join is gone.
    auto connectionKept = conference.last();
    connectionKept->fireStatus("NetConnection.Connect.Failed");
    connectionKept->fireStatus("NetConnection.Connect.Closed");
    // The second report finds no listener. Had the join left its handler on the connection, the
    // call would reach a destroyed object.
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(connectionKept->hasEventListener("netStatus"));
}

} // namespace
} // namespace quillo
