// From the signed-in user into the room, jumps, refused and failed connects, and the teardown,
// with recording stand-ins for the room's components.

#include "support/client/RoomHarness.h"

#include "display/TextField.h"
#include "webservice/QuilloLoginScreen.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::RoomHarness;
using Routes = std::vector<std::string>;

const char* const kSuccess = "NetConnection.Connect.Success";

// Each test drives the whole app through the harness. What reaches the components is kept in its
// log, where a route reads as the part, a "<" and the event it received. Most tests clear the log
// after setting up, so that it holds only the step in question.
class RoomFlowTest : public ::testing::Test {
protected:
    QuilloApp& app() { return *room.app; }
    std::string connectText() const { return room.app->lostConnectionWindow()->find<TextField>("output_txt")->text(); }
    bool connectShown() const { return room.app->lostConnectionWindow()->visible() && room.app->lostConnectionWindow()->stage(); }
    // Accepts null, so a component that was never made or is already gone simply counts as not on
    // the stage.
    bool onStage(const DisplayObject* object) const { return object && object->stage(); }
    // Raises the event from the menu bar, the way a jump reaches the shell.
    void jump(const Record& target) { room.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, target); }
    // Room 7 belongs to bob, so anna is a plain user there. It carries its own privacy and a user
    // count, the two fields the jump tests follow.
    static Record roomSeven()
    {
        return Record { { "id", "7" }, { "type", "0" }, { "privacy", "1" }, { "owner", "bob" }, { "roomname", "Seven" },
            { "description", "the seventh" }, { "totalRoomUser", 3 } };
    }

    RoomHarness room;
};

TEST_F(RoomFlowTest, TheRoomViewIsBuiltInItsOrder)
{
    // Added before the launch. With exactly one camera there is nothing to switch to, which is why
    // disableSwitchCam appears in the routes below.
    room.fake.media.addCamera("cam0");
    room.fake.media.setMicrophone("mic0");
    room.launch();
    room.login();
    ASSERT_TRUE(room.connection());
    EXPECT_EQ(room.connection()->uri(), "rtmp://conf/quillo/room1");
    // Signing in only starts the connection. The components must wait for its success.
    EXPECT_EQ(room.componentsMade(), 0);
    room.connectSucceeds();

    // Chat board, controller (publishStream after its subscriptions), menu bar, the layout.
    EXPECT_EQ(room.routes(),
        (Routes { "usercontroller<publishStream", "menubar<RECEIVE_DATA_BASE", "menubar<disableSwitchCam",
            "usercontroller<SCALE_CHANGED", "chatboard<SCALE_CHANGED", "menubar<SCALE_CHANGED" }));
    EXPECT_EQ(room.log[1].payload, (Record { { "downloadLink", "http://get/quillo" } }));
    // Entry 3 is the first of the three size messages, with the stage's 480 by 800.
    EXPECT_EQ(room.log[3].payload, (Record { { "xmore", 480.0 }, { "ymore", 800.0 } }));
    // CAMERA_ACTIV reached the shell.
    EXPECT_EQ(app().media().activeCam(), room.fake.media.cameras()[0]);
    EXPECT_TRUE(app().media().activeMic());

    // On the stage: chat board, then the menu bar in front; the background is gone.
    auto& children = room.fake.stage->children();
    auto board = std::find(children.begin(), children.end(), room.chatBoard()->shared_from_this());
    auto bar = std::find(children.begin(), children.end(), room.menuBar()->shared_from_this());
    // Fatal, because comparing the positions means something only if both were found. A later
    // child is drawn in front, so the board must come before the bar.
    ASSERT_NE(board, children.end());
    ASSERT_NE(bar, children.end());
    EXPECT_LT(board, bar);
    EXPECT_FALSE(app().background()->stage());
    EXPECT_FALSE(app().login()->visible());
    EXPECT_TRUE(app().access());
    // The shell runs at one frame per second inside the room and at 25 outside it.
    EXPECT_EQ(room.fake.stage->frameRate(), 1);

    // The banner, child-directed, at (30, H - 110).
    ASSERT_EQ(room.fake.ads.banners().size(), 1u);
    EXPECT_DOUBLE_EQ(room.fake.ads.banners()[0].x, 30);
    // 800 - 110 = 690.
    EXPECT_DOUBLE_EQ(room.fake.ads.banners()[0].y, 690);
    EXPECT_TRUE(room.fake.ads.childDirected());
    EXPECT_EQ(room.fake.ads.unitIds(), (std::vector<std::string> { "unit-1", "unit-2" }));

    // The first presence report already carries streamrotation false.
    ASSERT_EQ(room.callNames(), (Routes { "changeProfil" }));
    EXPECT_EQ(room.connection()->calls()[0].args, (List { "anna", true, "user", true, false }));
}

TEST_F(RoomFlowTest, TwoCamerasKeepTheSwitchButton)
{
    room.fake.media.addCamera("cam0");
    room.fake.media.addCamera("cam1");
    room.enter();
    // Unlike with one camera, no disableSwitchCam is sent. The other two messages stay the same.
    EXPECT_EQ(room.routesTo("menubar"), (Routes { "menubar<RECEIVE_DATA_BASE", "menubar<SCALE_CHANGED" }));
}

TEST_F(RoomFlowTest, ARoomOfAnotherTypeConnectsWithoutARoomView)
{
    // A room of type 2 and a room without a usable record end alike: the user is connected and has
    // access, but no component is made and no presence is reported.
    for (const char* record : { "status=ok&id=1&type=2", "status=ko" }) {
        SCOPED_TRACE(record);
        RoomHarness other;
        other.launch(record);
        other.login();
        other.connectSucceeds();
        EXPECT_EQ(other.componentsMade(), 0);
        EXPECT_TRUE(other.app->access());
        EXPECT_EQ(other.fake.stage->frameRate(), 1);
        EXPECT_FALSE(other.app->login()->visible());
        EXPECT_TRUE(other.connection()->calls().empty());
        // Callbacks find no components and do no harm.
        other.serverCalls("receivePrivate_request_call", { "bob" });
        other.serverCalls("receivePublicMsg", {});
        EXPECT_TRUE(other.log.empty());
    }
}

TEST_F(RoomFlowTest, RegistrationEntersTheRoomDirectly)
{
    room.launch();
    room.ui.tap("create_account_btn");
    room.fake.http.reply("http://svc/api/register", "status=ok&id=9&token=t.reg");
    room.ui.type("username_txt", "newbie");
    room.ui.type("password_txt", "secret1");
    room.ui.tap("create_accound_btn");
    // Lets the hand-off after the registration run; the connection exists only after that.
    room.fake.clock.advance(0);
    ASSERT_TRUE(room.connection());
    // The second connect parameter is the user name, here the newly registered one.
    EXPECT_EQ(room.connection()->connectParams()->at(1), "newbie");
    room.connectSucceeds();
    // The three components are the chat board, the controller and the menu bar.
    EXPECT_EQ(room.componentsMade(), 3);
    EXPECT_FALSE(app().login()->visible());
}

TEST_F(RoomFlowTest, AJumpResetsTheCallClosesStreamAndConnectionAndReconnectsOnTheTick)
{
    room.enter();
    auto first = room.connection();
    // Starts the user's own stream, so that the jump has something to close.
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, Record {});
    auto ownStream = first->streams().back();
    room.clearLog();

    jump(roomSeven());
    // All of this happens inside the jump call, before the clock moves: the running call is ended
    // in each component, then the own stream and the connection are closed.
    EXPECT_EQ(
        room.routes(), (Routes { "usercontroller<CLOSECALLMY", "menubar<RECEIVE_PRIVAT_CALL_STOP", "chatboard<TELEFON_WEG" }));
    EXPECT_EQ(room.log[1].payload, Record {});
    EXPECT_TRUE(ownStream->closed());
    EXPECT_TRUE(first->closedByClient());
    EXPECT_TRUE(app().jumping());
    // Nothing connects before the tick; exactly one connect after it.
    EXPECT_EQ(room.fake.conference.connections().size(), 1u);
    // Two steps, so that a second connect scheduled a little later would be caught as well.
    room.fake.clock.advance(0);
    room.fake.clock.advance(5);
    ASSERT_EQ(room.fake.conference.connections().size(), 2u);
    auto second = room.connection();
    EXPECT_EQ(second->uri(), "rtmp://conf/quillo/room7");
    // A fresh record: the same account and token, "user" in someone else's room.
    const List& params = *second->connectParams();
    // Indexes 0, 1 and 13 show that id, name and token survive the change of room. Index 2 is the
    // role, worked out anew for bob's room.
    EXPECT_EQ(params[0], "42");
    EXPECT_EQ(params[1], "anna");
    EXPECT_EQ(params[2], "user");
    EXPECT_EQ(params[7], "7");
    EXPECT_EQ(params[13], "t.anna");
    // The target says "1", but a jump does not take over its privacy. The user count is taken
    // over.
    EXPECT_EQ(app().activeRoom()["privacy"], "0"); // the earlier room's
    EXPECT_EQ(app().activeRoom()["totalRoomUser"], 3);

    // The old connection's closure is not heard; the jump completes.
    room.fake.clock.advance(1);
    EXPECT_TRUE(app().access());
    room.clearLog();
    second->fireStatus(kSuccess);
    EXPECT_FALSE(app().jumping());
    ASSERT_EQ(room.routes(), (Routes { "menubar<ENTER_ROOM" }));
    EXPECT_EQ(room.log[0].payload.asRecord()["roomowner"], "bob");
    EXPECT_EQ(room.log[0].payload.asRecord()["roomname"], "Seven");
    // The presence report goes out again, once, because the new connection knows nothing of the
    // earlier one.
    EXPECT_EQ(room.callNames(), (Routes { "changeProfil" }));
    // The components are kept; banner and layout are not redone.
    EXPECT_EQ(room.componentsMade(), 3);
    EXPECT_EQ(room.fake.ads.banners().size(), 1u);
}

TEST_F(RoomFlowTest, AJumpFromAPanelToARoomWithoutTotalDropsTheOldCount)
{
    room.enter();
    jump(roomSeven());
    room.fake.clock.advance(1);
    // Completes the first jump, so its count of 3 is really stored before the second one begins.
    room.connection()->fireStatus(kSuccess);
    Record contact = roomSeven();
    contact.remove("totalRoomUser");
    contact.set("id", "8");
    jump(contact);
    // A missing count has to be removed and not kept, or room 8 would be shown with the 3 users of
    // room 7.
    EXPECT_FALSE(app().activeRoom().has("totalRoomUser"));
}

TEST_F(RoomFlowTest, TwoJumpsInARowEndInOneRoomWithoutTeardown)
{
    room.enter();
    jump(roomSeven());
    room.fake.clock.advance(1);
    // This connect is left unanswered, so the second jump starts while the first is still open.
    auto toSeven = room.connection();
    Record eight = roomSeven();
    eight.set("id", "8");
    jump(eight);
    room.fake.clock.advance(1);
    auto toEight = room.connection();
    ASSERT_NE(toSeven, toEight);
    // The superseded attempt's late success and closure change nothing.
    toSeven->fireStatus(kSuccess);
    EXPECT_TRUE(app().jumping());
    toEight->fireStatus(kSuccess);
    // Fired after room 8 was entered. If it counted, it would tear down a room that is working.
    toSeven->fireStatus("NetConnection.Connect.Closed");
    room.fake.clock.advance(10);
    EXPECT_TRUE(app().access());
    EXPECT_FALSE(app().jumping());
    EXPECT_EQ(app().roomConnection().connection(), toEight);
    EXPECT_EQ(room.componentsMade(), 3);
    EXPECT_FALSE(connectShown());
}

TEST_F(RoomFlowTest, TheServerClosingTheConnectionTearsTheRoomDown)
{
    room.enter();
    // From here to the busy flag, the test sets up one piece of each kind of state the teardown
    // must undo: a stream, a foreign object on the stage, a notice and a flag.
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, Record {});
    auto ownStream = room.connection()->streams().back();
    auto incoming = std::make_shared<Container>();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_TO_STAGE, incoming);
    room.serverCalls("receive_banneduser", { "bob" });
    ASSERT_TRUE(app().banNotice()->showing());
    room.raise(RoomPart::MenuBar, QuilloEvent::USER_BUSY);
    // The test's own reference, which makes it possible to check further down that nobody else
    // still holds the menu bar.
    auto bar = room.menuBar()->shared_from_this();
    room.clearLog();

    room.connection()->fireStatus("NetConnection.Connect.Closed");
    // Unlike a jump, a lost connection sends no call-reset messages. The controller removes its
    // windows, and then the components go.
    EXPECT_EQ(room.routes(), (Routes { "usercontroller<REMOVE_VIDEOWINDOWS" }));
    EXPECT_FALSE(bar->stage());
    EXPECT_FALSE(incoming->stage());
    EXPECT_FALSE(app().banNotice()->showing());
    EXPECT_TRUE(ownStream->closed());
    EXPECT_FALSE(app().roomView());
    EXPECT_FALSE(room.chatBoard());
    EXPECT_FALSE(room.controller());
    // A count of 1 leaves only the test's reference. One forgotten handler or pointer in the shell
    // would keep the bar alive and raise it.
    EXPECT_EQ(bar.use_count(), 1); // the menu bar is forgotten with the rest
    EXPECT_FALSE(app().user());
    EXPECT_FALSE(app().access());
    EXPECT_FALSE(app().userBusy());
    EXPECT_TRUE(connectShown());
    EXPECT_EQ(connectText(), "connect to internet....");
    EXPECT_FALSE(app().lostConnectionWindow()->find("cancel_btn")->visible());
    EXPECT_FALSE(app().login()->visible());
    EXPECT_TRUE(app().background()->stage());
    EXPECT_EQ(room.fake.stage->frameRate(), 25);
    // The login screen is back on the stage but invisible. It is shown when a new configuration
    // arrives.
    EXPECT_TRUE(app().login()->stage());
}

TEST_F(RoomFlowTest, TheNextLoginEntersTheRoomLastEntered)
{
    // The launch parameter names room 1, so the later connect to room 7 shows that the last room
    // entered takes precedence.
    room.fake.lifecycle.setLaunchParameter("roomid", "1");
    room.enter();
    jump(roomSeven());
    room.fake.clock.advance(1);
    room.connection()->fireStatus(kSuccess);
    // A network change ends the visit just as a closed connection does.
    room.fake.network.fireChange();
    EXPECT_FALSE(app().access());
    room.fake.http.last(RoomHarness::kConfig)
        ->complete(
            "<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + std::string(RoomHarness::kLogin) + "\"/>");
    EXPECT_TRUE(app().login()->visible());
    room.login();
    EXPECT_EQ(room.connection()->uri(), "rtmp://conf/quillo/room7");
    room.connectSucceeds();
    // The count runs over both visits: three components for the first and three new ones after the
    // teardown.
    EXPECT_EQ(room.componentsMade(), 6);
    // A busy flag from the earlier visit does not swallow calls.
    room.clearLog();
    room.serverCalls("receivePrivate_request_call", { "bob" });
    EXPECT_EQ(room.routesTo("menubar"), (Routes { "menubar<RECEIVE_PRIVAT_REQUEST_CALL" }));
}

TEST_F(RoomFlowTest, ANetworkChangeWhileConnectingOrJumpingAbandonsTheAttempt)
{
    // While connecting: the late success builds nothing behind the connect window.
    room.launch();
    room.login();
    auto pending = room.connection();
    // Abandons the attempt by closing it, but a success already on its way can still be reported.
    // It has to be ignored, or a room would be built for a user who is no longer signed in.
    room.fake.network.fireChange();
    pending->fireStatus(kSuccess);
    EXPECT_EQ(room.componentsMade(), 0);
    EXPECT_FALSE(app().access());
    EXPECT_TRUE(pending->closedByClient());

    // While jumping, before and after the tick.
    RoomHarness jumping;
    jumping.enter();
    jumping.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, roomSeven());
    jumping.fake.network.fireChange();
    // Runs past the moment at which the jump would have connected. The scheduled step must have
    // been dropped with the jump.
    jumping.fake.clock.advance(5);
    EXPECT_EQ(jumping.fake.conference.connections().size(), 1u); // the tick made no connect
    EXPECT_FALSE(jumping.app->jumping());

    RoomHarness ticked;
    ticked.enter();
    ticked.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, roomSeven());
    ticked.fake.clock.advance(1);
    // This time the connect has been made already, so ending the jump is not enough: its
    // connection must be ignored too.
    auto jumpConnect = ticked.connection();
    ticked.fake.network.fireChange();
    jumpConnect->fireStatus(kSuccess);
    ticked.fake.clock.advance(5);
    EXPECT_FALSE(ticked.app->access());
    EXPECT_FALSE(ticked.app->roomView());
}

TEST_F(RoomFlowTest, ARefusedFirstConnectShowsTheReason)
{
    room.launch();
    room.login();
    room.connection()->fireStatus("NetConnection.Connect.Rejected", "error");
    EXPECT_TRUE(connectShown());
    // The status came without a description, so the text is just the bare reason.
    EXPECT_EQ(connectText(), "connection refused");
    EXPECT_EQ(room.componentsMade(), 0);
    // The retry brings the login back.
    room.ui.tap("connect_btn");
    // Even without a login address the document counts as a successful download and brings the
    // form back.
    room.fake.http.last(RoomHarness::kConfig)->complete("<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\"/>");
    EXPECT_TRUE(app().login()->visible());
}

// The old room was already left when the jump began, so there is nothing to return to. The view is
// taken down and the connect window appears, whether the new connect failed or was refused.
TEST_F(RoomFlowTest, AFailedOrRefusedJumpCountsAsALostConnection)
{
    for (const char* code : { "NetConnection.Connect.Failed", "NetConnection.Connect.Rejected" }) {
        SCOPED_TRACE(code);
        RoomHarness jumping;
        jumping.enter();
        jumping.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, roomSeven());
        jumping.fake.clock.advance(1);
        jumping.connection()->fireStatus(code, "error");
        EXPECT_FALSE(jumping.app->access());
        EXPECT_FALSE(jumping.app->roomView());
        EXPECT_TRUE(jumping.app->lostConnectionWindow()->visible());
    }
}

TEST_F(RoomFlowTest, TheNextSignInAfterARefusalEntersTheRoomLastEnteredNotTheOneThatRefused)
{
    const std::string config
        = "<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + std::string(RoomHarness::kLogin) + "\"/>";
    struct Case {
        const char* what;
        bool jumpFirst; // refused on a jump from room 1, else on the first connect to room 7
    };
    for (const Case& c : { Case { "a refused jump", true }, Case { "a refused first connect", false } }) {
        SCOPED_TRACE(c.what);
        RoomHarness refused;
        if (c.jumpFirst) {
            refused.enter();
            refused.raise(RoomPart::MenuBar, QuilloEvent::JUMP_TO_ROOM, roomSeven());
            refused.fake.clock.advance(1);
        } else {
            // The start-up room is 7 in this case and no room was ever entered. After the refusal
            // the shell cannot go back to a last room and asks for room 1.
            refused.fake.lifecycle.setLaunchParameter("roomid", "7");
            refused.launch("status=ok&id=7&type=0&privacy=0&owner=bob&roomname=Seven&description=the+seventh");
            refused.login();
        }
        // Fatal, so that the refusal below surely concerns room 7 in both cases.
        ASSERT_EQ(refused.connection()->uri(), "rtmp://conf/quillo/room7");
        refused.connection()->fireStatus("NetConnection.Connect.Rejected", "error");
        EXPECT_EQ(refused.app->lostConnectionWindow()->find<TextField>("output_txt")->text(), "connection refused");
        refused.ui.tap("connect_btn");
        refused.fake.http.last(RoomHarness::kConfig)->complete(config);
        ASSERT_TRUE(refused.app->login()->visible());
        refused.login();
        EXPECT_EQ(refused.connection()->uri(), "rtmp://conf/quillo/room1");
        // Compared as a number because the id may be stored as a text or as a number, depending on
        // where it came from.
        EXPECT_EQ(refused.app->activeRoom()["id"].toNumber(), 1);
    }
}

TEST_F(RoomFlowTest, ABusyServiceIsShownAndTheNextSignInAsksForTheSameRoom)
{
    const std::string config
        = "<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + std::string(RoomHarness::kLogin) + "\"/>";
    RoomHarness busy;
    busy.fake.lifecycle.setLaunchParameter("roomid", "7");
    busy.launch("status=ok&id=7&type=0&privacy=0&owner=bob&roomname=Seven&description=the+seventh");
    busy.login();
    ASSERT_EQ(busy.connection()->uri(), "rtmp://conf/quillo/room7");
    // The same refusal code as for a closed room, but with a description. The text is shown after
    // the reason, and this refusal does not make the shell give up room 7.
    busy.connection()->fireStatus("NetConnection.Connect.Rejected", "error", "the service is busy, try again");
    EXPECT_EQ(busy.app->lostConnectionWindow()->find<TextField>("output_txt")->text(),
        "connection refused: the service is busy, try again");
    busy.ui.tap("connect_btn");
    busy.fake.http.last(RoomHarness::kConfig)->complete(config);
    ASSERT_TRUE(busy.app->login()->visible());
    busy.login();
    EXPECT_EQ(busy.connection()->uri(), "rtmp://conf/quillo/room7") << "nothing against the room: it is asked for again";
}

TEST_F(RoomFlowTest, ResizesFollowThePhase)
{
    room.launch();
    room.login();
    room.connectSucceeds();
    room.clearLog();
    room.fake.stage->resize(800, 480);
    EXPECT_EQ(room.routes(), (Routes { "usercontroller<SCALE_CHANGED", "chatboard<SCALE_CHANGED", "menubar<SCALE_CHANGED" }));
    // The screen's own size, however wide: each component finds its place on it itself.
    EXPECT_EQ(room.log[2].payload, (Record { { "xmore", 800.0 }, { "ymore", 480.0 } }));
    // A wide screen does not switch the rotation on; it stays false as in the first presence
    // report.
    EXPECT_FALSE(app().user()->streamrotation);
    // The banner follows.
    EXPECT_DOUBLE_EQ(room.fake.ads.banners().back().y, 370);
    for (auto [width, height] : { std::pair { 480.0, 800.0 }, { 1280.0, 800.0 }, { 400.0, 900.0 } }) {
        room.clearLog();
        room.fake.stage->resize(width, height);
        // Fatal, since the next line reads the first entry.
        ASSERT_FALSE(room.log.empty());
        EXPECT_EQ(room.log[0].payload, (Record { { "xmore", width }, { "ymore", height } })) << width << "x" << height;
    }

    // Back in the login phase after a teardown: the login screen is laid out for the new size.
    room.fake.network.fireChange();
    room.clearLog();
    // Measured while the stage is 400 wide. The change to 480 has to give another width, which
    // shows that the login screen follows the stage while hidden.
    double before = app().login()->width();
    room.fake.stage->resize(480, 800);
    EXPECT_TRUE(room.log.empty());
    EXPECT_NE(app().login()->width(), before);
}

TEST_F(RoomFlowTest, ActivationSleepsAndWakesTheVideosOnArm)
{
    RoomHarness arm;
    arm.fake.lifecycle.setArchitecture("ARM");
    arm.launch();
    // There are no videos to put to sleep yet. The call must get by without a controller.
    arm.fake.lifecycle.deactivate(); // before the room view: nothing
    arm.login();
    arm.connectSucceeds();
    arm.clearLog();
    // Raised by hand because the room already runs at 1, and the drop on deactivation could not be
    // seen otherwise.
    arm.fake.stage->setFrameRate(25);
    arm.fake.lifecycle.deactivate();
    EXPECT_EQ(arm.fake.stage->frameRate(), 1);
    arm.fake.lifecycle.activate();
    // Both messages go to the controller alone, one for each change, with sleep first.
    EXPECT_EQ(arm.routes(), (Routes { "usercontroller<SLEEP_VIDEOS", "usercontroller<WAKE_VIDEOS" }));
}

TEST_F(RoomFlowTest, TheTraceSeesEveryRoute)
{
    room.enter();
    room.traced.clear();
    room.raise(RoomPart::ChatBoard, QuilloEvent::SHOW_CHATER_LIST);
    // A ">" marks the part that raised an event and a "<" the part that received it. One event
    // from the chat board therefore gives two entries, in the order they happened.
    EXPECT_EQ(room.traced, (Routes { "chatboard>SHOW_CHATER_LIST", "menubar<SHOW_CHATER_LIST" }));
}

} // namespace
} // namespace quillo
