// The shell's routes run as data: an event raised by a component (or a call from the server)
// in, the events every target gets and the calls to the server out, in order.

#include "model/ParticipantMap.h"
#include "support/client/RoomHarness.h"

#include "common/ConferenceNames.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::RoomHarness;
using Routes = std::vector<std::string>;

// One expected event, written as "target<TYPE" to match what the harness logs. A payload of
// nullopt means two things: expectDeliveries then requires the logged payload to be the room's
// connection, while EveryCallbackReactsInOrder just skips the payload check.
struct Delivery {
    std::string route;
    std::optional<Value> payload; // checked when given
};

// An expected call to the server. The arguments are compared as a whole list, so their order,
// number and value types all count.
struct Call {
    std::string name;
    List args;
};

// One row: the part raises the type with the payload, and out and calls are the complete results.
// An empty list therefore asserts that nothing is delivered or called, rather than leaving it
// unchecked.
struct RouteCase {
    RoomPart from;
    const char* type;
    Value payload;
    std::vector<Delivery> out;
    std::vector<Call> calls;
};

std::string partName(RoomPart part)
{
    return RoomView::partName(part);
}

// Also used as an expected payload: REMOVE_USER is raised with kPair but its targets must get an
// empty record, so those rows show that the payload is dropped, not forwarded.
const Record kEmpty {};
// The names go to the server as a bare list in the order of kPairArgs: fromUser first, then
// receiver. Swapping the two there would make the call rows fail even though the events still
// match.
const Record kPair { { "fromUser", "anna" }, { "receiver", "7" } };
const List kPairArgs { "anna", "7" };
// Differs from kPresenceBusy only in the fourth value. Rows where a call is requested, accepted or
// started expect false there; rows where it is refused or ended expect true again.
const List kPresenceOnline { "anna", true, "user", true, false };
const List kPresenceBusy { "anna", true, "user", false, false };

// The payload can't be written into the table, because each row gets its own harness and so its
// own connection. It stays empty here, and expectDeliveries compares with the connection of the
// running room.
const Delivery kUserList { "usercontroller<UPDATE_USER_LIST", std::nullopt };
const Delivery kRoomUserList { "usercontroller<UPDATE_ROOMUSER_LIST", std::nullopt };

std::vector<RouteCase> componentRoutes()
{
    using E = QuilloEvent;
    // send_public takes six of these fields in a fixed order: fromUser, msg, then the two
    // languages, each as name and short code. receiver and msgmode are not among the arguments.
    const Record message { { "receiver", "public" }, { "fromUser", "anna" }, { "msg", "hi" }, { "spracheFrom", "ENGLISH" },
        { "spracheFromKZ", "en" }, { "spracheTo", "GERMAN" }, { "spracheToKZ", "de" }, { "msgmode", "public" } };
    // Only the receiver changes and msgmode still says "public", yet the expected call is
    // send_private with "7" as second argument. So it is the receiver that picks the call, not
    // msgmode.
    Record privateMessage = message;
    privateMessage.set("receiver", "7");
    // Has no roomID. The expected query carries roomID "1" as well, so the route has to add the id
    // of the room that was entered before it passes the record on.
    const Record wall { { "nachrichtID", "12" }, { "searchword", "cats" } };
    const Record query { { "roomID", "1" }, { "nachrichtID", "12" }, { "searchword", "cats" } };
    // What an empty SHOW_ROOM_WALL payload must turn into: the missing fields arrive as empty
    // strings instead of being left out, and the room id is still filled in.
    const Record emptyQuery { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" } };
    const Record enter { { "id", "1" }, { "roomname", "Lobby" }, { "roomowner", "owner" }, { "totalRoomUser", 2 } };
    // The database gets this record whole, but the server call banned_user gets only pseudo and
    // receiver, so "bob" must not show up among its arguments.
    const Record ban { { "pseudo", "anna" }, { "receiver", "7" }, { "user", "bob" } };
    // Events and server calls are logged apart, so a row fixes the order within each list but not
    // between the two. Repeated entries are meant literally: SEND_PRIVAT_CALL_ACSEPTED expects the
    // chat board to be told twice, before and after the menu bar. SEND_PRIVAT_CALL_STOP is the one
    // row that expects changeProfil in place of changeProfilGlobal, and it expects no list
    // requests.
    return {
        // chat board
        { RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE, message, {},
            { { "send_public", { "anna", "hi", "ENGLISH", "en", "GERMAN", "de" } } } },
        { RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE, privateMessage, {},
            { { "send_private", { "anna", "7", "hi", "ENGLISH", "en", "GERMAN", "de" } } } },
        { RoomPart::ChatBoard, E::SHOW_CHATER_LIST, kPair, { { "menubar<SHOW_CHATER_LIST", kPair } }, {} },
        { RoomPart::ChatBoard, E::SHOW_ROOMUSER_LIST, kPair, { { "menubar<SHOW_ROOMUSER_LIST", kPair } }, {} },
        { RoomPart::ChatBoard, E::SHOW_TRANSLATE_FROM_LIST, kPair, { { "menubar<SHOW_TRANSLATE_FROM_LIST", kPair } }, {} },
        { RoomPart::ChatBoard, E::CALL_STOP, kPair, { { "menubar<CALL_STOP", kPair } }, {} },
        { RoomPart::ChatBoard, E::SHOW_ROOM_WALL, wall,
            { { "database<LOAD_ROOM_WALL", query }, { "menubar<SHOW_ROOM_WALL", query } }, {} },
        { RoomPart::ChatBoard, E::SHOW_ROOM_WALL, kEmpty,
            { { "database<LOAD_ROOM_WALL", emptyQuery }, { "menubar<SHOW_ROOM_WALL", emptyQuery } }, {} },
        { RoomPart::ChatBoard, E::UPDATE_USER_LIST, kEmpty, { kUserList }, {} },
        { RoomPart::ChatBoard, E::USER_BUSY, kEmpty, {}, {} },
        { RoomPart::ChatBoard, E::PERFORMANCE, "up", {}, {} },

        // participants controller
        { RoomPart::Controller, E::USERLIST_UPDATED, kPair,
            { { "chatboard<RECEIVE_USERLIST_UPDATE", kPair }, { "menubar<RECEIVE_USERLIST_UPDATE", kPair } }, {} },
        { RoomPart::Controller, E::ALLUSERLIST_UPDATED, kPair, { { "menubar<RECEIVE_ALLUSERLIST_UPDATE", kPair } }, {} },
        { RoomPart::Controller, E::ENTER_ROOM, enter, { { "chatboard<ENTER_ROOM", enter }, { "menubar<ENTER_ROOM", enter } },
            {} },
        { RoomPart::Controller, E::SEND_CHANGE_PROFIL, kEmpty, { kUserList, kRoomUserList },
            { { "changeProfilGlobal", kPresenceOnline } } },
        { RoomPart::Controller, E::REMOVE_USER, kPair, { { "menubar<REMOVE_USER", kEmpty }, { "chatboard<REMOVE_USER", kEmpty } },
            { { "changeProfilGlobal", kPresenceOnline } } },
        { RoomPart::Controller, E::TELEFON_WEG, kPair, { { "chatboard<TELEFON_WEG", kEmpty } }, {} },
        { RoomPart::Controller, E::TELEPHON_CLOSE_MENUE, Record { { "receiver", "7" }, { "username", "bob" } },
            { { "menubar<TELEPHON_CLOSE_MENUE", Record { { "username", "bob" }, { "fromUser", "anna" }, { "receiver", "7" } } } },
            {} },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED, kPair,
            { kUserList, kRoomUserList, { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", kEmpty },
                { "menubar<RECEIVE_PRIVAT_CALL_ACSEPTED", kEmpty }, { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", kEmpty } },
            { { "changeProfilGlobal", kPresenceBusy }, { "private_call_acsepted", kPairArgs } } },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_NOT_ACSEPTED, kPair,
            { kUserList, kRoomUserList, { "chatboard<TELEFON_WEG", kPair } },
            { { "changeProfilGlobal", kPresenceOnline }, { "private_call_not_acsepted", kPairArgs } } },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_START, kPair,
            { kUserList, kRoomUserList, { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", kPair } },
            { { "changeProfilGlobal", kPresenceBusy }, { "start_private_call", kPairArgs } } },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_STOP, kPair, {},
            { { "changeProfil", kPresenceOnline }, { "stop_private_call", kPairArgs } } },
        { RoomPart::Controller, E::SEND_CALL_STOPED, kPair, { kUserList, kRoomUserList },
            { { "changeProfilGlobal", kPresenceOnline }, { "call_stoped", kPairArgs } } },
        { RoomPart::Controller, E::SEND_UPDATE_PARTNER, kPair, {}, { { "update_partner", kPairArgs } } },
        { RoomPart::Controller, E::SEND_CAMERA_CLOSED, kPair, {}, { { "camera_closed", kPairArgs } } },
        { RoomPart::Controller, E::SEND_CAMERA_ON, kPair, {}, { { "camera_on", kPairArgs } } },
        { RoomPart::Controller, E::SEND_CAMERA_OFF, kPair, {}, { { "camera_off", kPairArgs } } },
        { RoomPart::Controller, E::ADD_BANN_USER, ban, { { "database<ADD_BANN_USER", ban } },
            { { "banned_user", { "anna", "7" } } } },
        { RoomPart::Controller, E::CALL_STOP, kPair, { { "menubar<CALL_STOP", kPair } }, {} },
        { RoomPart::Controller, E::PERFORMANCE, "down", {}, {} },

        // menu bar
        { RoomPart::MenuBar, E::REQUEST_PRIVAT_CHAT_USER, kPair, { { "chatboard<REQUEST_PRIVAT_CHAT_USER", kPair } }, {} },
        { RoomPart::MenuBar, E::REQUEST_PRIVAT_CALL_USER, kPair,
            { kUserList, { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", kEmpty } },
            { { "changeProfilGlobal", kPresenceBusy }, { "request_private_call", kPairArgs } } },
        { RoomPart::MenuBar, E::TELEPHON_CLOSE, Record { { "username", "bob" } },
            { { "usercontroller<TELEPHON_CLOSE", Record { { "username", "bob" }, { "fromUser", "anna" } } } }, {} },
        { RoomPart::MenuBar, E::UPDATE_ROOMUSER_LIST, kEmpty, { kRoomUserList }, {} },
        { RoomPart::MenuBar, E::LOAD_FRIENDS, kPair, { { "database<LOAD_FRIENDS", kPair } }, {} },
        { RoomPart::MenuBar, E::SEARCH_USERS, kPair, { { "database<SEARCH_USERS", kPair } }, {} },
        { RoomPart::MenuBar, E::ADD_FRIEND, kPair, { { "database<ADD_FRIEND", kPair } }, {} },
        { RoomPart::MenuBar, E::DELETE_FRIEND, kPair, { { "database<DELETE_FRIEND", kPair } }, {} },
        { RoomPart::MenuBar, E::LOAD_ROOMS, kPair, { { "database<LOAD_ROOMS", kPair } }, {} },
        { RoomPart::MenuBar, E::ADD_ROOM, kPair, { { "database<ADD_ROOM", kPair } }, {} },
        { RoomPart::MenuBar, E::DELETE_ROOM, kPair, { { "database<DELETE_ROOM", kPair } }, {} },
        { RoomPart::MenuBar, E::ADD_ROOM_WALL, Record { { "nachricht", "hello" }, { "user", "anna" } },
            { { "database<ADD_ROOM_WALL",
                Record { { "roomID", "1" }, { "roomname", "Lobby" }, { "roomowner", "owner" }, { "nachricht", "hello" },
                    { "user", "anna" }, { "nachrichtID", "" } } } },
            {} },
        { RoomPart::MenuBar, E::ROOM_WALL_UPDATE, wall, { { "database<LOAD_ROOM_WALL", query } }, {} },
        { RoomPart::MenuBar, E::DELETE_ROOM_WALL, kPair, { { "database<DELETE_ROOM_WALL", kPair } }, {} },
        { RoomPart::MenuBar, E::RECEIVE_TRANSLATE_FROM_LIST, kPair, { { "chatboard<RECEIVE_TRANSLATE_FROM_LIST", kPair } }, {} },
        { RoomPart::MenuBar, E::RECEIVE_TRANSLATE_TO_LIST, kPair, { { "chatboard<RECEIVE_TRANSLATE_TO_LIST", kPair } }, {} },
        { RoomPart::MenuBar, E::DELETE_BANN_USER, kPair, { { "database<DELETE_BANN_USER", kPair } }, {} },
        { RoomPart::MenuBar, E::LOAD_BANN_USER, kPair, { { "database<LOAD_BANN_USER", kPair } }, {} },
        { RoomPart::MenuBar, E::GET_BANN_USER, kPair, { { "database<GET_BANN_USER", kPair } }, {} },
        { RoomPart::MenuBar, E::USER_BUSY, kEmpty, {}, {} },
        { RoomPart::MenuBar, E::USER_FREE, kEmpty, {}, {} },
        { RoomPart::MenuBar, E::PERFORMANCE, "up", {}, {} },
    };
}

void expectDeliveries(const RoomHarness& room, const std::vector<Delivery>& out)
{
    Routes expected;
    for (const auto& delivery : out)
        expected.push_back(delivery.route);
    // A fatal check, because the loop below indexes room.log by position in out and would run past
    // its end if fewer events had arrived. It leaves only this helper; the calling test goes on to
    // check the server calls.
    ASSERT_EQ(room.routes(), expected);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Leaving out the braces works because the gtest macros are built to sit in an if/else
        // without capturing the else. A plain macro with its own if could bind it wrongly.
        if (out[i].payload)
            EXPECT_EQ(room.log[i].payload, *out[i].payload) << out[i].route;
        else // the list requests carry the connection
            EXPECT_EQ(room.log[i].payload.as<NetConnection>(), room.connection()) << out[i].route;
    }
}

// Starts each test inside a room with an empty event log, so the routes a test reads come from its
// own events and not from entering.
class RoomRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.enter();
        room.clearLog();
        // clearLog empties the event log but not the connection's call history, and entering has
        // already made a call. Tests that expect silence towards the server compare with this
        // count, not with zero.
        baseCalls = room.connection()->calls().size();
    }
    RoomHarness room;
    std::size_t baseCalls { 0 };
};

TEST(RoomRoutes, EveryComponentRouteDeliversInOrder)
{
    // A new harness for each row, since rows leave state behind: one that sends kPresenceBusy
    // would otherwise change the presence the next row starts from.
    for (const RouteCase& route : componentRoutes()) {
        SCOPED_TRACE(partName(route.from) + ">" + route.type);
        RoomHarness room;
        room.enter();
        room.clearLog();
        auto connection = room.connection();
        // Taken after entering, so the calls made while the room was built are left out and made
        // holds only what this row caused. For SEND_PRIVAT_CALL_START that is two calls:
        // changeProfilGlobal, then start_private_call with "anna" and "7".
        const std::size_t before = connection->calls().size();
        room.raise(route.from, route.type, route.payload);
        expectDeliveries(room, route.out);
        std::vector<Call> made;
        for (std::size_t i = before; i < connection->calls().size(); ++i)
            made.push_back({ connection->calls()[i].name, connection->calls()[i].args });
        // Unlike the check inside expectDeliveries, a failure here returns from the test itself,
        // so the rows after it don't run. It keeps route.calls[i] in range below.
        ASSERT_EQ(made.size(), route.calls.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].name, route.calls[i].name);
            // Only names the server knows.
            EXPECT_NE(std::find(conference::kCalls.begin(), conference::kCalls.end(), made[i].name), conference::kCalls.end())
                << made[i].name;
            EXPECT_EQ(made[i].args, route.calls[i].args) << made[i].name;
        }
    }
}

TEST(RoomRoutes, WithoutAConnectionNothingGoesToTheServerNorAsksForLists)
{
    using E = QuilloEvent;
    const std::pair<RoomPart, const char*> rows[] = {
        { RoomPart::ChatBoard, E::UPDATE_USER_LIST },
        { RoomPart::MenuBar, E::UPDATE_ROOMUSER_LIST },
        { RoomPart::Controller, E::USERLIST_UPDATED },
        { RoomPart::Controller, E::ALLUSERLIST_UPDATED },
        { RoomPart::Controller, E::SEND_CHANGE_PROFIL },
        { RoomPart::Controller, E::SEND_PRIVAT_CALL_ACSEPTED },
        { RoomPart::ChatBoard, E::SEND_TEXT_MESSAGE },
    };
    for (const auto& [from, type] : rows) {
        SCOPED_TRACE(type);
        RoomHarness room;
        room.enter();
        // Jumping: the old connection is gone, the new one not yet there.
        room.raise(RoomPart::MenuBar, E::JUMP_TO_ROOM, Record { { "id", "7" }, { "type", "0" } });
        // The jump raises events of its own, so the log is emptied after it and before the event
        // under test.
        room.clearLog();
        // All rows share this payload. For SEND_TEXT_MESSAGE the receiver "public" selects the
        // public path, as in the connected table.
        room.raise(from, type, Record { { "receiver", "public" } });
        // Other events may still get through; only list traffic is barred. Both patterns are
        // needed: "UPDATE_" catches UPDATE_USER_LIST, which does not contain "USERLIST", and
        // "USERLIST" catches RECEIVE_USERLIST_UPDATE, where no underscore follows UPDATE.
        for (const auto& route : room.routes())
            EXPECT_TRUE(route.find("UPDATE_") == std::string::npos && route.find("USERLIST") == std::string::npos) << route;
        // front() is the connection of the room that was left. Its count must stay at one, which
        // shows that the event wasn't sent over the old connection either.
        EXPECT_EQ(room.fake.conference.connections().front()->calls().size(), 1u); // only the build's changeProfil
    }
}

TEST_F(RoomRoutesTest, BusyAndFreeDecideWhetherACallRequestIsHeard)
{
    // Busy and online are separate states: after USER_BUSY the call request is dropped without an
    // event or a server call, and onlineStatus stays true.
    room.raise(RoomPart::MenuBar, QuilloEvent::USER_BUSY);
    room.serverCalls("receivePrivate_request_call", { "bob" });
    EXPECT_TRUE(room.log.empty());
    EXPECT_EQ(room.connection()->calls().size(), baseCalls);
    EXPECT_TRUE(room.app->user()->onlineStatus);

    room.raise(RoomPart::MenuBar, QuilloEvent::USER_FREE);
    room.serverCalls("receivePrivate_request_call", { "bob" });
    EXPECT_EQ(room.routes(),
        (Routes { "usercontroller<UPDATE_USER_LIST", "usercontroller<UPDATE_ROOMUSER_LIST",
            "usercontroller<RECEIVE_PRIVAT_REQUEST_CALL", "menubar<RECEIVE_PRIVAT_REQUEST_CALL" }));
    // A request that is heard takes the user offline at once, before it is accepted or refused.
    // That matches the busy presence expected in the callback table.
    EXPECT_FALSE(room.app->user()->onlineStatus);

    room.raise(RoomPart::ChatBoard, QuilloEvent::USER_BUSY);
    EXPECT_TRUE(room.app->userBusy());
}

TEST_F(RoomRoutesTest, TheStageRoutesShowAndTakeAwayDisplayObjectsOnly)
{
    auto window = std::make_shared<Container>();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, window);
    ASSERT_EQ(window->parent(), room.fake.stage.get());
    EXPECT_EQ(room.fake.stage->children().back(), window); // in front of everything
    // The payload is no display object, so there is nothing to add. The route has to check the
    // type before using the value; the same goes for the empty Value further down.
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, "not a window");
    room.raise(RoomPart::Controller, QuilloEvent::REMOVE_FROM_STAGE, window);
    EXPECT_FALSE(window->parent());
    room.raise(RoomPart::Controller, QuilloEvent::REMOVE_FROM_STAGE, window); // not shown: nothing
    room.raise(RoomPart::Controller, QuilloEvent::REMOVE_FROM_STAGE, Value());
}

TEST_F(RoomRoutesTest, AWindowShownLaterStaysBelowAPanelOpenedOnTopOfTheRoom)
{
    auto first = std::make_shared<Container>();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, first);
    auto panel = std::make_shared<Container>(); // what the menu bar opens on the stage itself
    room.fake.stage->addChild(panel);
    auto second = std::make_shared<Container>();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, second);
    // Kept as a reference, so the checks after later events see the current order of the stage.
    // With a copy, the last expectation would compare against the old order.
    const auto& children = room.fake.stage->children();
    EXPECT_EQ(children.back(), panel);
    EXPECT_LT(room.fake.stage->childIndex(*first), room.fake.stage->childIndex(*second));
    EXPECT_LT(room.fake.stage->childIndex(*second), room.fake.stage->childIndex(*panel));
    // Shown again, it stays below the panel too.
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, first);
    // Showing a window that is already on the stage moves it: first, second, panel becomes second,
    // first, panel. It rises above the other windows but does not pass the panel.
    EXPECT_EQ(children.back(), panel);
    EXPECT_LT(room.fake.stage->childIndex(*second), room.fake.stage->childIndex(*first));
    // With the panel gone, a window goes in front of everything again.
    panel->removeFromParent();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, second);
    EXPECT_EQ(children.back(), second);
}

TEST(RoomRoutes, AWindowShownOverTheRoomLiesInFrontOfItsBannerButBelowALaterPanel)
{
    RoomHarness room;
    // Has to come before enter(), so that the banner is drawn on this stage and already lies on
    // top when the first window is shown.
    room.fake.ads.drawOn(*room.fake.stage);
    room.enter();
    Stage& stage = *room.fake.stage;
    const auto banner = room.fake.ads.stageBanner();
    ASSERT_TRUE(banner);
    // The starting point for the next check: with the banner frontmost, the call window can only
    // end up above it if the route places it there.
    ASSERT_EQ(stage.children().back(), banner);

    auto call = std::make_shared<Container>();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, call);
    EXPECT_LT(stage.childIndex(*banner), stage.childIndex(*call)) << "the call window lay under the banner";

    auto panel = std::make_shared<Container>();
    stage.addChild(panel);
    stage.resize(800, 480); // turning the screen moves the banner, it does not raise it
    EXPECT_EQ(stage.children().back(), panel);
    ASSERT_FALSE(room.fake.ads.banners().empty());
    // With a stage height of 480 the expected y is 370. It is checked on the ad service's own
    // record and on the display object, so the two can't drift apart.
    EXPECT_DOUBLE_EQ(room.fake.ads.banners().back().y, 480 - 110);
    EXPECT_DOUBLE_EQ(banner->y(), 480 - 110);
    auto video = std::make_shared<Container>();
    // The new window has to find its place between two things it doesn't own: above the banner,
    // which was there at entry, and below the panel, which was added later.
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, video);
    EXPECT_LT(stage.childIndex(*banner), stage.childIndex(*video));
    EXPECT_LT(stage.childIndex(*video), stage.childIndex(*panel));
}

TEST_F(RoomRoutesTest, PerformanceFromEveryComponentSetsTheFrameRate)
{
    for (RoomPart part : { RoomPart::ChatBoard, RoomPart::Controller, RoomPart::MenuBar }) {
        room.raise(part, QuilloEvent::PERFORMANCE, "up");
        EXPECT_EQ(room.fake.stage->frameRate(), 25);
        // Ending each round at 1 means the next part's "up" has to take effect itself; a rate left
        // at 25 by the part before would hide a missing route.
        room.raise(part, QuilloEvent::PERFORMANCE, "down");
        EXPECT_EQ(room.fake.stage->frameRate(), 1);
    }
}

// ── the server's callbacks ──

struct CallbackCase {
    const char* name;
    List args;
    // Entries without a payload are checked by route and position only.
    std::vector<Delivery> out;
    std::vector<Call> calls;
};

std::vector<CallbackCase> callbackRoutes()
{
    const Record bob { { "fromUser", "bob" } };
    // The callbacks concerned pass a single name, and the expected record carries it under both
    // keys.
    const Record bobPair { { "fromUser", "bob" }, { "receiver", "bob" } };
    // The key here is msgMode with a capital M, while the outgoing message record uses msgmode.
    // Records are compared by key, so the two spellings must not be mixed.
    const Record publicMsg { { "fromUser", "bob" }, { "msg", "hey" }, { "msgMode", "public" }, { "spracheFrom", "ENGLISH" },
        { "spracheFromKZ", "en" }, { "spracheTo", "GERMAN" }, { "spracheToKZ", "de" } };
    Record privateMsg = publicMsg;
    privateMsg.set("msgMode", "private");
    // Both message callbacks get these same six arguments. Public or private is decided by which
    // callback was called, not by anything in the list.
    const List msgArgs { "bob", "hey", "ENGLISH", "en", "GERMAN", "de" };
    // removeuser is called with four arguments, but only the first two are expected in the event,
    // as id and user; "x" and "y" must not appear.
    const Record gone { { "id", "7" }, { "user", "bob" } };
    return {
        { "receivePublicMsg", msgArgs, { { "chatboard<RECEIVE_MESSAGE", publicMsg } }, {} },
        { "receivePrivateMsg", msgArgs,
            { { "chatboard<RECEIVE_MESSAGE", privateMsg }, { "menubar<RECEIVE_MESSAGE", privateMsg } }, {} },
        { "removeuser", { "7", "bob", "x", "y" },
            { { "usercontroller<CLOSECALL", gone }, kUserList, kRoomUserList, { "chatboard<REMOVE_USER", gone } }, {} },
        { "changeProfil", { "7", "bob", "true", "user", "true", "false" }, { kUserList, kRoomUserList }, {} },
        { "changeProfilGlobal", {}, { kUserList, kRoomUserList }, {} },
        { "receive_update_partner", { "bob" }, { kUserList, kRoomUserList }, {} },
        { "receivePrivate_request_call", { "bob" },
            { kUserList, kRoomUserList, { "usercontroller<RECEIVE_PRIVAT_REQUEST_CALL", bob },
                { "menubar<RECEIVE_PRIVAT_REQUEST_CALL", bob } },
            { { "changeProfilGlobal", kPresenceBusy } } },
        { "receivePrivate_call_acsepted", { "bob" },
            { kUserList, kRoomUserList, { "usercontroller<RECEIVE_PRIVAT_CALL_ACSEPTED", bobPair },
                { "menubar<RECEIVE_PRIVAT_CALL_ACSEPTED", bobPair }, { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", std::nullopt },
                { "chatboard<CHATSTATUS", bobPair } },
            { { "changeProfilGlobal", kPresenceBusy } } },
        { "receivePrivate_call_not_acsepted", { "bob" },
            { kUserList, kRoomUserList, { "usercontroller<RECEIVE_PRIVAT_CALL_NOT_ACSEPTED", bob },
                { "menubar<RECEIVE_PRIVAT_CALL_NOT_ACSEPTED", bob }, { "chatboard<TELEFON_WEG", bob } },
            { { "changeProfilGlobal", kPresenceOnline } } },
        { "receivePrivate_call_start", { "bob" },
            { { "chatboard<CHATSTATUS", bobPair }, kUserList, kRoomUserList,
                { "chatboard<RECEIVE_PRIVAT_CALL_ACSEPTED", std::nullopt },
                { "usercontroller<RECEIVE_PRIVAT_CALL_START", bobPair } },
            { { "changeProfilGlobal", kPresenceBusy } } },
        { "receivePrivate_call_stop", { "bob" },
            { kUserList, kRoomUserList, { "menubar<RECEIVE_PRIVAT_CALL_STOP", bob }, { "chatboard<TELEFON_WEG", std::nullopt },
                { "usercontroller<RECEIVE_PRIVAT_CALL_STOP", bob } },
            { { "changeProfilGlobal", kPresenceOnline } } },
        { "receive_call_stoped", { "bob" }, {}, {} },
        { "receiveCamera_closed", { "bob" },
            { { "usercontroller<RECEIVE_CAMERA_CLOSED", Record { { "streamrotation", true } } } }, {} },
        { "receiveCamera_started", { "bob" },
            { { "usercontroller<RECEIVE_CAMERA_STARTED", Record { { "streamrotation", false } } } }, {} },
        { "receiveCamera_off", { "bob" }, { { "usercontroller<RECEIVE_CAMERA_OFF", bob } }, {} },
        { "receiveCamera_on", { "bob" }, { { "usercontroller<RECEIVE_CAMERA_ON", bob } }, {} },
        { "loadPresentationData", { "x" }, {}, {} },
        { "removePresentation", {}, {}, {} },
        { "gotoPresentationPage", { 3 }, {}, {} },
    };
}

// bob (id 7) is in the room and anna calls him.
void callBob(RoomHarness& room)
{
    // The request names its target by id "7" while the callbacks say "bob", and the map entry
    // holds both. It must therefore be delivered before the call is requested. The keys "k7" and
    // "k9" differ from the ids on purpose of lookup: a user is not found under its bare id as key.
    auto map = std::make_shared<ParticipantMap>();
    map->put("k7", std::make_shared<QuilloUser>("7", "bob"));
    map->put("k9", std::make_shared<QuilloUser>("9", "carl"));
    room.raise(RoomPart::Controller, QuilloEvent::USERLIST_UPDATED, map);
    room.raise(RoomPart::MenuBar, QuilloEvent::REQUEST_PRIVAT_CALL_USER, Record { { "fromUser", "anna" }, { "receiver", "7" } });
}

TEST(RoomCallbacks, EveryCallbackReactsInOrder)
{
    for (const CallbackCase& callback : callbackRoutes()) {
        SCOPED_TRACE(callback.name);
        RoomHarness room;
        room.enter();
        // Calling bob already sends the busy presence, yet the receivePrivate_request_call row
        // still expects the request to be heard. Only USER_BUSY blocks requests, not the presence.
        // Its events and calls are kept out by clearing the log and counting afterwards.
        callBob(room); // the answers come from the user called
        room.clearLog();
        auto connection = room.connection();
        const std::size_t before = connection->calls().size();
        EXPECT_TRUE(connection->invokeClient(callback.name, callback.args));
        Routes expected;
        for (const auto& delivery : callback.out)
            expected.push_back(delivery.route);
        ASSERT_EQ(room.routes(), expected);
        for (std::size_t i = 0; i < callback.out.size(); ++i) {
            const auto& payload = callback.out[i].payload;
            if (payload)
                EXPECT_EQ(room.log[i].payload, *payload) << callback.out[i].route;
        }
        ASSERT_EQ(connection->calls().size() - before, callback.calls.size());
        for (std::size_t i = 0; i < callback.calls.size(); ++i) {
            EXPECT_EQ(connection->calls()[before + i].name, callback.calls[i].name);
            EXPECT_EQ(connection->calls()[before + i].args, callback.calls[i].args);
        }
    }
}

TEST(RoomCallbacks, OddArgumentsAndUnknownNamesAreHarmless)
{
    RoomHarness room;
    room.enter();
    // One room takes all the callbacks in turn, first with no arguments and then with wrong types,
    // so a handler must cope with short lists, odd values and whatever state the ones before it
    // left.
    for (const auto& name : ConferenceCallbacks::names()) {
        EXPECT_TRUE(room.connection()->invokeClient(std::string(name), {}));
        EXPECT_TRUE(room.connection()->invokeClient(std::string(name), { Value(), 3.5, List { 1 }, Record { { "a", 1 } } }));
    }
    // invokeClient reports whether the name is known, not whether the arguments made sense: known
    // names return true above even with an empty list.
    EXPECT_FALSE(room.connection()->invokeClient("formatDisk", { "now" }));
    EXPECT_TRUE(room.app->access());
}

TEST(RoomCallbacks, TheBanNoticeShowsForFourSeconds)
{
    RoomHarness room;
    room.enter();
    room.serverCalls("receive_banneduser", { "bob" });
    ASSERT_TRUE(room.app->banNotice()->showing());
    EXPECT_EQ(room.app->banNotice()->window()->parent(), room.fake.stage.get());
    // The fake clock counts milliseconds: at 3999 the notice still shows, and two more make 4001,
    // when it must be gone. The exact moment of 4000 is left open.
    room.fake.clock.advance(3999);
    EXPECT_TRUE(room.app->banNotice()->showing());
    room.fake.clock.advance(2);
    EXPECT_FALSE(room.app->banNotice()->showing());
    EXPECT_TRUE(room.app->roomConnection().connected()); // nothing else happens
}

} // namespace
} // namespace quillo
