// The video windows: made, laid out, turned, filled, emptied and taken away; the own camera
// button, the volume sliders, sleeping and waking.
#include "UserControllerFixture.h"

#include "display/Layout.h"
#include "display/TextField.h"

namespace quillo::test {

using Windows = UserControllerTest;

// Every control the room's code looks up is in its layouts.
TEST(RoomLayouts, CarryTheControlsTheCodeLooksUp)
{
    // require() reports a control it can't deliver by throwing, so a name that differs between the
    // code and a layout fails here rather than when a window is built. Both window layouts go
    // through the same list because the own and the partner window are read with the same paths; a
    // dot steps down into a child.
    for (const char* name : { "Video_window", "Video_window_partner" }) {
        Layout layout = Layout::load(name);
        EXPECT_NO_THROW(layout.require<Container>("video_container")) << name;
        EXPECT_NO_THROW(layout.require<VideoSurface>("video_container.user_video")) << name;
        EXPECT_NO_THROW(layout.require<TextField>("username_txt")) << name;
        EXPECT_NO_THROW(layout.require<DisplayObject>("videos_bg")) << name;
        EXPECT_NO_THROW(layout.require<Container>("volume_leiste.thumb")) << name;
        // A two-state clip: a Button would show its own frames on every press.
        auto button = layout.require<Container>("camera_btn");
        EXPECT_EQ(button->totalFrames(), 2) << name;
        EXPECT_FALSE(dynamic_cast<Button*>(button.get())) << name;
        // The width is part of the value scale, not just looks: the thumb travels kSliderSpan less
        // these 72, which gives 81. A thumb redrawn wider or narrower would shift each gain
        // expected further down.
        EXPECT_EQ(layout.require<Container>("volume_leiste.thumb")->width(), 72) << name; // reaches the full value at 81
    }
    // The call panel's controls are found by exact name as well, so a spelling changed on one
    // side, in the layout or in the code, makes require() throw.
    Layout call = Layout::load("youHaveCall");
    EXPECT_NO_THROW(call.require<DisplayObject>("call_background"));
    EXPECT_NO_THROW(call.require<TextField>("call_win_panel.call_txt"));
    EXPECT_NO_THROW(call.require<TextField>("call_win_panel.call_user_txt"));
    EXPECT_NO_THROW(call.require<Button>("call_win_panel.call_acsepted_btn"));
    EXPECT_NO_THROW(call.require<Button>("call_win_panel.call_not_acsepted_btn"));
    EXPECT_NO_THROW(Layout::load("videoList_layout_me"));
    EXPECT_NO_THROW(Layout::load("videoList_layout_partner"));
}

// The trigger is the own name in the list, not the first reply. A list holding just bert leaves
// the stage empty, without even the two frames; those arrive together with the own window.
TEST_F(Windows, NoWindowBeforeTheOwnNameIsListed)
{
    EXPECT_TRUE(controller->videoWindows().empty());
    EXPECT_EQ(fake.stage->numChildren(), 0u);
    userListReply(Record { { "u2", entry("3", "bert") } });
    EXPECT_TRUE(controller->videoWindows().empty());
    EXPECT_EQ(fake.stage->numChildren(), 0u);
}

TEST_F(Windows, TheOwnWindowComesWithTheFramesAndStartsWithTheCameraOff)
{
    // The screen size goes in before the list reply, so the window is made for a known phone
    // screen of 480 by 800, where the compact strip applies.
    send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 480 }, { "ymore", 800 } });
    userListReply(Record { { "u1", entry("2", kOwn) } });

    std::vector<std::shared_ptr<DisplayObject>> shown;
    // The order of the events is kept as well as their number: the two frames, then the own
    // window, then the strip. Comparing pointers proves that these very objects were handed out,
    // not copies with the same content.
    for (const auto& r : raised)
        if (r.type == QuilloEvent::ADD_TO_STAGE)
            shown.push_back(r.data.as<DisplayObject>());
    // On a phone with no picture, the compact strip comes last and shows in the row's place.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], controller->partnerFrame());
    EXPECT_EQ(shown[1], controller->ownFrame());
    auto own = controller->window(kOwn);
    ASSERT_TRUE(own);
    EXPECT_EQ(shown[2], own->root());
    EXPECT_EQ(shown[3], controller->windows().strip().root());
    EXPECT_TRUE(controller->windows().compact());
    // The window exists and was added, but stays hidden while the strip stands in for the row.
    // Tests that touch the slider therefore switch the own camera on first.
    EXPECT_FALSE(own->root()->visible());
    EXPECT_EQ(own->root()->name(), kOwn);
    EXPECT_EQ(ui.text("username_txt"), kOwn);
    // Frame 2 of the two-state clip means camera off and frame 1 means on; the picture having no
    // source is the other half of the same state.
    EXPECT_EQ(own->cameraButton().currentFrame(), 2);
    EXPECT_FALSE(own->picture().source());
    EXPECT_EQ(own->videoContainer().rotation(), 90);
    // Gain 50 puts the thumb half way along its value scale.
    EXPECT_DOUBLE_EQ(own->thumb().x(), (VideoWindow::kSliderSpan - 72) * 0.5);
}

TEST_F(Windows, LayoutFollowsTheScreenAndStaysInsideIt)
{
    // Expected sizes for one screen. windowWidth is larger than half the screen (319.92 against
    // 240), so the root's own width can't show whether the window fits; that is why the parts are
    // measured one by one further down.
    struct Case {
        double width, height, frameHeight, windowWidth, windowHeight;
    };
    // Sizes follow the screen's width, not its height. From 480 to 540 is a factor of 1.125, and
    // 225.14 * 1.125 = 253.28, 319.92 * 1.125 = 359.91 and 296.77 * 1.125 = 333.87, while the
    // height grows by 1.2.
    const Case cases[] = { { 480, 800, 225.14, 319.92, 296.77 }, { 540, 960, 253.28, 359.91, 333.87 } };
    for (const Case& c : cases) {
        // The screen size is fixed when the platform is made, so each case builds its own
        // platform, connection and controller instead of using the fixture's.
        FakePlatform platform(c.width, c.height);
        platform.media.addCamera("front camera", "front");
        auto conn = std::static_pointer_cast<FakeNetConnection>(platform.conference.createConnection());
        conn->fireStatus("NetConnection.Connect.Success");
        QuilloUserController room(std::make_shared<QuilloUser>("2", kOwn), platform.platform());
        // The controller doesn't touch the stage or open streams itself; it raises events. These
        // two handlers do the surrounding program's part, and without them nothing would be on the
        // stage to measure and the partner would get no stream.
        auto show = room.on<QuilloEvent>(
            QuilloEvent::ADD_TO_STAGE, [&](const QuilloEvent& e) { platform.stage->addChild(e.data().as<DisplayObject>()); });
        auto play = room.on<QuilloEvent>(QuilloEvent::ADD_USER_STREAM,
            [&](const QuilloEvent& e) { room.addUserStream(e.data()["username"].asText(), conn->createStream()); });
        room.publishStream();
        room.dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", c.width }, { "ymore", c.height } }));
        room.dispatchEvent(QuilloEvent(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(conn))));
        // The fake connection doesn't answer by itself. The reply is given by hand to the latest
        // getUserList call, which the event above set off, and the windows can't come before it.
        conn->callsNamed("getUserList")
            .back()
            .responder->result(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
        room.dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } }));
        // The same size is sent again now that bert's window exists, so the figures below also
        // hold for a layout run over two finished windows.
        room.dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", c.width }, { "ymore", c.height } }));

        EXPECT_NEAR(room.partnerFrame()->x(), c.width / 2, 0.01);
        // Each frame: its picture part of the frame's figures, and as high as the windows, so
        // the two halves of the row end together with or without a partner window.
        for (const auto& frame : { room.ownFrame(), room.partnerFrame() }) {
            EXPECT_NEAR(frame->width(), c.width / 2, 0.01);
            EXPECT_NEAR(frame->height(), c.windowHeight, 0.01);
            // Bounds taken against nullptr are in stage coordinates, so scaling and offsets of the
            // parents are already included and can be compared with screen positions directly.
            const Rect picture = frame->find("frame_bg")->getBounds(nullptr);
            EXPECT_NEAR(picture.y, 0, 0.01);
            EXPECT_NEAR(picture.height, c.frameHeight, 0.01);
        }
        ASSERT_EQ(room.videoWindows().size(), 2u);
        for (const auto& window : room.videoWindows()) {
            EXPECT_NEAR(window->root()->width(), c.windowWidth, 0.01) << window->username();
            EXPECT_NEAR(window->root()->height(), c.windowHeight, 0.01) << window->username();
            // What the window draws stays on the screen and in its own half of the row.
            double left = window->kind() == VideoWindow::Kind::Own ? 0 : c.width / 2;
            for (const char* part : { "videos_bg", "video_container", "camera_btn", "username_txt", "volume_leiste" }) {
                Rect bounds = window->root()->find(part)->getBounds(nullptr);
                EXPECT_GE(bounds.x, left - 0.01) << c.width << " " << window->username() << " " << part;
                EXPECT_LE(bounds.right(), left + c.width / 2 + 0.01) << c.width << " " << window->username() << " " << part;
                EXPECT_LE(bounds.bottom(), c.windowHeight + 0.01) << c.width << " " << window->username() << " " << part;
            }
        }
        EXPECT_NEAR(room.window("bert")->root()->x(), c.width / 2, 0.01);
        EXPECT_EQ(room.window(kOwn)->root()->x(), 0);
    }
}

// Follows one full turn of the button, on and off, outside a call. Button frame, picture source,
// picture visibility and the device itself have to change together; a camera left capturing after
// the second tap would stay blocked for others.
TEST_F(Windows, TheCameraButtonTurnsTheOwnCameraOnAndOffAndReleasesTheDevice)
{
    userListReply(Record { { "u1", entry("2", kOwn) } });
    auto own = controller->window(kOwn);
    // An own stream left from a call is withdrawn by a turn outside a call.
    auto leftover = std::static_pointer_cast<FakeNetStream>(connection->createStream());
    // This event makes the stream the controller's own published one, as it would be after a call.
    // The recorded events are then cleared so that the counts at the end cover the two taps alone.
    send(QuilloEvent::NET_STREAM_PUBLISHED, Value(std::shared_ptr<NetStream>(leftover)));
    raised.clear();

    tapOwnCamera();
    EXPECT_EQ(own->cameraButton().currentFrame(), 1);
    EXPECT_EQ(own->picture().source(), camera);
    EXPECT_TRUE(own->picture().visible());
    EXPECT_TRUE(leftover->closed());
    own->picture().currentFrame(); // drawn: the camera runs
    EXPECT_TRUE(camera->capturing());

    tapOwnCamera();
    EXPECT_EQ(own->cameraButton().currentFrame(), 2);
    EXPECT_FALSE(own->picture().source());
    EXPECT_FALSE(own->picture().visible());
    // Drawing a frame earlier had started the device, so these lines show a real release. Without
    // that draw the camera would not be capturing anyway and the check would pass for the wrong
    // reason.
    EXPECT_FALSE(camera->capturing());
    EXPECT_EQ(camera->stops(), 1);
    // Outside a call the picture is a local preview only.
    EXPECT_EQ(count(QuilloEvent::PUBLISH_STREAM), 0);
    EXPECT_EQ(count(QuilloEvent::SEND_CAMERA_ON), 0);
    EXPECT_EQ(count(QuilloEvent::SEND_CAMERA_OFF), 0);
}

TEST_F(Windows, TheOwnWindowSurvivesTheOwnEntryComingBackUnderANewKey)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    // The pointer is kept to compare later: after the jump it has to be the same window object,
    // not a new one under the same name.
    auto own = controller->window(kOwn);
    tapOwnCamera();
    raised.clear();

    // A jump: the new room lists the own user under a new key, the old key is gone.
    userListReply(Record { { "u7", entry("2", kOwn) } });
    EXPECT_EQ(onStage(kOwn), 1);
    EXPECT_EQ(controller->window(kOwn), own);
    EXPECT_EQ(controller->videoWindows().size(), 1u);
    EXPECT_EQ(count(QuilloEvent::REMOVE_FROM_STAGE), 0);
    EXPECT_EQ(own->picture().source(), camera); // still on
    // Two more taps catch a button wired up a second time by the new list. Two handlers would turn
    // the camera off and on again in one tap, and the source would still be there.
    tapOwnCamera();
    EXPECT_FALSE(own->picture().source());
    tapOwnCamera();
    EXPECT_EQ(own->picture().source(), camera);
}

TEST_F(Windows, SwitchingTheCameraTurnsThePictureAndKeepsTheCameraState)
{
    auto back = fake.media.addCamera("back camera", "back");
    userListReply(Record { { "u1", entry("2", kOwn) } });
    auto own = controller->window(kOwn);

    // Switching while the camera is off changes the rotation at once and remembers the device; it
    // is attached at the next tap. The number beside the camera picks the turn: 1 gives 270
    // degrees, 0 gives 90.
    controller->switchCamera(back, 1);
    EXPECT_EQ(own->videoContainer().rotation(), 270);
    EXPECT_FALSE(own->picture().source()); // off stays off
    tapOwnCamera();
    EXPECT_EQ(own->picture().source(), back);

    // Drawing makes the back camera capture, so that its release after the switch can be seen.
    own->picture().currentFrame();
    controller->switchCamera(camera, 0);
    EXPECT_EQ(own->videoContainer().rotation(), 90);
    EXPECT_EQ(own->picture().source(), camera);
    EXPECT_FALSE(back->capturing()); // the camera left behind is released
    EXPECT_EQ(count(QuilloEvent::PUBLISH_STREAM), 0);
}

TEST_F(Windows, TheSliderAppliesItsValueAtPressAndReleaseOnly)
{
    userListReply(Record { { "u1", entry("2", kOwn) } });
    tapOwnCamera(); // the row at its full size, where the slider is
    auto own = controller->window(kOwn);
    DisplayObject& thumb = own->thumb();
    // The fake pointer works in stage coordinates while the slider is laid out in its own, scaled
    // ones. The 10 added to the thumb's y keeps the press inside the thumb.
    auto at = [&](double localX) { return thumb.parent()->localToGlobal({ localX, thumb.y() + 10 }); };

    struct Case {
        double to; // where the drag ends, in the slider's coordinates, grabbing the thumb's left edge + 5
        double gain;
    };
    // The cases run on from each other, as the thumb stays where the last drag left it. For 40.5
    // it starts at 81, held by the limit in the case before: press at 86, release at 45.5, left
    // edge at 40.5, and 40.5 / 81 * 100 = 50. Targets of -50 and 400 stop at the ends.
    const Case cases[] = { { -50, 0 }, { 0, 0 }, { 81, 100 }, { 400, 100 }, { 40.5, 50 } };
    for (const Case& c : cases) {
        raised.clear();
        Point start = at(thumb.x() + 5);
        double before = microphone->gain();
        fake.stage->pointerDown(start.x, start.y);
        EXPECT_DOUBLE_EQ(microphone->gain(), before);
        Point mid = at((thumb.x() + 5 + c.to + 5) / 2);
        fake.stage->pointerMove(mid.x, mid.y);
        EXPECT_DOUBLE_EQ(microphone->gain(), before) << "moves do not count";
        Point end = at(c.to + 5);
        fake.stage->pointerMove(end.x, end.y);
        fake.stage->pointerUp(end.x, end.y);
        EXPECT_NEAR(microphone->gain(), c.gain, 1e-9) << c.to;
        // One "up" at the press and one "down" at the release, in that order and with no event for
        // the moves between. This also holds for a drag from 0 to 0, which moves nothing.
        EXPECT_EQ(types(), (std::vector<std::string> { QuilloEvent::PERFORMANCE, QuilloEvent::PERFORMANCE })) << c.to;
        ASSERT_EQ(raised.size(), 2u);
        EXPECT_EQ(raised[0].data, Value("up"));
        EXPECT_EQ(raised[1].data, Value("down"));
    }
}

TEST_F(Windows, LeavingTheThumbEndsTheDragOnce)
{
    userListReply(Record { { "u1", entry("2", kOwn) } });
    tapOwnCamera(); // the row at its full size, where the slider is
    DisplayObject& thumb = controller->window(kOwn)->thumb();
    auto at = [&](double localX, double localY) { return thumb.parent()->localToGlobal({ localX, localY }); };
    raised.clear();
    Point start = at(thumb.x() + 30, 10);
    fake.stage->pointerDown(start.x, start.y);
    // Sideways the thumb follows the pointer, even in one big step…
    Point along = at(thumb.x() + 30 + 60, 10);
    fake.stage->pointerMove(along.x, along.y);
    EXPECT_EQ(count(QuilloEvent::PERFORMANCE), 1);
    // …but off it, above the track, the drag ends with the value where the thumb is.
    Point above = at(thumb.x() + 30, -200);
    fake.stage->pointerMove(above.x, above.y);
    EXPECT_EQ(count(QuilloEvent::PERFORMANCE), 2);
    EXPECT_NEAR(microphone->gain(), thumb.x() / 81 * 100, 1e-9);
    // The drag has already ended, so the later release must not apply a value or raise a second
    // "down".
    fake.stage->pointerUp(above.x, above.y);
    EXPECT_EQ(types(), (std::vector<std::string> { QuilloEvent::PERFORMANCE, QuilloEvent::PERFORMANCE }));
    EXPECT_EQ(raised[1].data, Value("down"));
}

TEST_F(Windows, ThePartnerSliderSetsThePlayedVolume)
{
    enterRoomWithBert();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    auto partner = controller->window("bert");
    ASSERT_TRUE(partner);
    EXPECT_DOUBLE_EQ(partner->thumb().x(), 81); // streams open at volume 1
    DisplayObject& thumb = partner->thumb();
    // 86 and 5 are the thumb's left edge plus 5 at both ends, 81 and 0. A played stream's volume
    // runs from 0 to 1, where the microphone's gain runs from 0 to 100.
    Point start = thumb.parent()->localToGlobal({ 86, 10 });
    Point end = thumb.parent()->localToGlobal({ 5, 10 });
    fake.stage->pointerDown(start.x, start.y);
    fake.stage->pointerMove(end.x, end.y);
    fake.stage->pointerUp(end.x, end.y);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_NEAR(played[0]->volume(), 0, 1e-9);
}

TEST_F(Windows, SleepDetachesThePicturesAndWakeBringsThemBack)
{
    enterRoomWithBert();
    tapOwnCamera();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    auto own = controller->window(kOwn);
    auto partner = controller->window("bert");
    raised.clear();

    // Sleeping takes the sources off the pictures but keeps the windows and the stream: on waking,
    // the partner's picture gets the same played stream back, not a newly opened one.
    send(QuilloEvent::SLEEP_VIDEOS);
    EXPECT_FALSE(own->picture().source());
    EXPECT_FALSE(partner->picture().source());
    send(QuilloEvent::WAKE_VIDEOS);
    EXPECT_EQ(own->picture().source(), camera);
    EXPECT_EQ(partner->picture().source(), played.at(0));
    EXPECT_TRUE(raised.empty()); // publishing and the lists are not touched

    // With the own camera off the own picture stays empty.
    tapOwnCamera();
    // Waking has to respect the camera button. Restoring the camera regardless would show a
    // picture while the button stands on off.
    send(QuilloEvent::SLEEP_VIDEOS);
    send(QuilloEvent::WAKE_VIDEOS);
    EXPECT_FALSE(own->picture().source());
}

TEST_F(Windows, ThePartnersCameraNoticesTurnShowAndHideItsPicture)
{
    enterRoomWithBert();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    auto own = controller->window(kOwn);
    auto partner = controller->window("bert");

    // These two notices carry no sender and go to the partner's window: true turns it to 270
    // degrees, false to 90. The own picture keeps its turn.
    send(QuilloEvent::RECEIVE_CAMERA_CLOSED, Record { { "streamrotation", true } });
    EXPECT_EQ(partner->videoContainer().rotation(), 270);
    EXPECT_EQ(own->videoContainer().rotation(), 90);
    send(QuilloEvent::RECEIVE_CAMERA_STARTED, Record { { "streamrotation", false } });
    EXPECT_EQ(partner->videoContainer().rotation(), 90);
    send(QuilloEvent::RECEIVE_CAMERA_OFF, Record { { "fromUser", "bert" } });
    EXPECT_FALSE(partner->picture().visible());
    send(QuilloEvent::RECEIVE_CAMERA_ON, Record { { "fromUser", "bert" } });
    EXPECT_TRUE(partner->picture().visible());
    // Off notices from an unknown name or with no name at all are ignored; the picture shown by
    // the line before has to stay visible.
    send(QuilloEvent::RECEIVE_CAMERA_OFF, Record { { "fromUser", "nobody" } });
    send(QuilloEvent::RECEIVE_CAMERA_OFF, Record {});
    EXPECT_TRUE(partner->picture().visible());
}

TEST_F(Windows, ASizeChangeDuringACallTellsThePartnerOnce)
{
    enterRoomWithBert();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    EXPECT_EQ(count(QuilloEvent::SEND_CAMERA_CLOSED), 0); // the call starts after its window
    raised.clear();
    send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 800 }, { "ymore", 480 } });
    EXPECT_EQ(types(), (std::vector<std::string> { QuilloEvent::SEND_CAMERA_CLOSED }));
    // The receiver is bert's id from the user list, "3", while fromUser and username are names.
    // Comparing the whole list of types also rules out a second notice, for instance one for each
    // window.
    EXPECT_EQ(raised[0].data, Value(Record { { "receiver", "3" }, { "fromUser", kOwn }, { "username", "bert" } }));
}

TEST_F(Windows, RemovingTheVideoWindowsTakesEverythingAwayInOrder)
{
    enterRoomWithBert();
    tapOwnCamera();
    controller->window(kOwn)->picture().currentFrame();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    // The roots are fetched before the removal, since they are needed afterwards to compare the
    // order: own window, partner window, partner frame, own frame, strip.
    auto own = controller->window(kOwn)->root();
    auto partner = controller->window("bert")->root();
    raised.clear();

    send(QuilloEvent::REMOVE_VIDEOWINDOWS);
    std::vector<std::shared_ptr<DisplayObject>> removed;
    for (const auto& r : raised)
        if (r.type == QuilloEvent::REMOVE_FROM_STAGE)
            removed.push_back(r.data.as<DisplayObject>());
    EXPECT_EQ(removed,
        (std::vector<std::shared_ptr<DisplayObject>> {
            own, partner, controller->partnerFrame(), controller->ownFrame(), controller->windows().strip().root() }));
    EXPECT_EQ(fake.stage->numChildren(), 0u);
    EXPECT_TRUE(played.at(0)->closed());
    EXPECT_FALSE(camera->capturing());
}

TEST_F(Windows, APartnerWindowWithoutAServedStreamStaysEmpty)
{
    // Has to be set before the call is accepted, because the stream is asked for while the partner
    // window is being made.
    serveStreams = false;
    enterRoomWithBert();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" } });
    auto partner = controller->window("bert");
    ASSERT_TRUE(partner);
    EXPECT_FALSE(partner->picture().source());
    // With no stream to read a volume from, the thumb still stands at full value. The request
    // itself went out, as the last line shows, with bert's id as PeerID.
    EXPECT_DOUBLE_EQ(partner->thumb().x(), 81);
    EXPECT_EQ(last(QuilloEvent::ADD_USER_STREAM)->data, Value(Record { { "PeerID", "3" }, { "username", "bert" } }));
}

} // namespace quillo::test
