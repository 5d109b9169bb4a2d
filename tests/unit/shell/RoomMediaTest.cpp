// The shell's media decisions: the own stream published once and withdrawn, the partner played
// by name, the camera switch through the camera list, the permission reports.

#include "support/client/RoomHarness.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakeNetStream;
using test::RoomHarness;
using Routes = std::vector<std::string>;

// Each test starts with one camera and one microphone. The pointers to the fakes let a test
// compare identities and report permission changes from the device's side.
class RoomMediaTest : public ::testing::Test {
protected:
    // Runs before the test body, so the devices are there when enter builds the room view.
    void SetUp() override
    {
        cam0 = room.fake.media.addCamera("cam0", "front");
        mic = room.fake.media.setMicrophone("mic0");
    }
    // Clears the deliveries of the build, so that the logs below start with the event under test.
    void enter()
    {
        room.enter();
        room.clearLog();
    }
    // The device set a publish request carries. The pointers are converted to the Camera and
    // Microphone base types before they go into a Value. Without a camera the key stays and holds
    // an empty Value.
    Record set(bool withCamera = true) const
    {
        return Record { { "cam", withCamera ? Value(std::shared_ptr<Camera>(cam0)) : Value() },
            { "mic", std::shared_ptr<Microphone>(mic) } };
    }
    // The newest stream of the current connection. At least one must have been opened, since
    // back() on an empty list is undefined.
    std::shared_ptr<FakeNetStream> lastStream() const { return room.connection()->streams().back(); }

    RoomHarness room;
    std::shared_ptr<test::FakeCamera> cam0;
    std::shared_ptr<test::FakeMicrophone> mic;
};

// The second request replaces the stream instead of adding one: the first is closed, and the
// partner finds a single live stream under the name "anna".
TEST_F(RoomMediaTest, PublishingTwiceLeavesOneStream)
{
    enter();
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, set());
    auto first = lastStream();
    EXPECT_EQ(first->published(), "anna");
    EXPECT_EQ(first->publishType(), "live");
    EXPECT_EQ(first->attachedCamera(), cam0);
    EXPECT_EQ(first->attachedMicrophone(), mic);
    ASSERT_EQ(room.routes(), (Routes { "usercontroller<NET_STREAM_PUBLISHED" }));
    // The controller is handed the very stream that was published, not just word of it.
    EXPECT_EQ(room.log[0].payload.as<NetStream>(), first);

    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, set(false));
    auto second = lastStream();
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(second->closed());
    // The new stream follows the new request and does not inherit the camera of the first.
    EXPECT_FALSE(second->attachedCamera());
    int open = 0;
    for (const auto& stream : room.connection()->streams())
        open += stream->published() && !stream->closed();
    EXPECT_EQ(open, 1);
}

// Withdrawing before any publish is silent. After a publish, each withdrawal sends the four
// notices, even when the stream is already closed, so the components can rely on hearing it.
TEST_F(RoomMediaTest, WithdrawingClosesAndNotifiesEachTime)
{
    enter();
    room.raise(RoomPart::Controller, QuilloEvent::UNPUBLISH_STREAM); // nothing published: nothing
    EXPECT_TRUE(room.log.empty());
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, set());
    room.clearLog();
    const Routes notices { "menubar<RECEIVE_PRIVAT_CALL_STOP", "menubar<TELEPHON_CLOSE_MENUE", "chatboard<TELEFON_WEG",
        "usercontroller<CLOSECALLMY" };
    room.raise(RoomPart::Controller, QuilloEvent::UNPUBLISH_STREAM);
    EXPECT_TRUE(lastStream()->closed());
    EXPECT_EQ(room.routes(), notices);
    room.clearLog();
    room.raise(RoomPart::Controller, QuilloEvent::UNPUBLISH_STREAM);
    EXPECT_EQ(room.routes(), notices);
}

// The name, not the PeerID, selects the stream to play. The id serves to recognise the user's own
// entry.
TEST_F(RoomMediaTest, ThePartnerIsPlayedByNameAndHandedOverDuringTheDelivery)
{
    enter();
    room.raise(RoomPart::Controller, QuilloEvent::ADD_USER_STREAM, Record { { "PeerID", "7" }, { "username", "bob" } });
    auto played = lastStream();
    EXPECT_EQ(played->played(), "bob");
    EXPECT_TRUE(played->receivesAudio());
    EXPECT_EQ(played->volume(), 1);
    ASSERT_EQ(room.routes(), (Routes { "usercontroller<addUserStream" }));
    // The harness's controller notes the stream while addUserStream is being delivered, so it must
    // be ready by then.
    EXPECT_EQ(room.controller()->handedStreams.back(), played);

    room.clearLog();
    // 42 is anna's own id. The newest stream plays nothing, so it cannot be the one that plays
    // bob; and the controller is not handed anything.
    room.raise(RoomPart::Controller, QuilloEvent::ADD_USER_STREAM, Record { { "PeerID", "42" }, { "username", "anna" } });
    EXPECT_FALSE(lastStream()->played());
    EXPECT_TRUE(room.log.empty());
}

// A device's report turns the matching flag round: true makes videoActive or audioActive false,
// and false makes it true again. Reports count from the first publish on and must not write to a
// user who is gone.
TEST_F(RoomMediaTest, PermissionReportsFollowEachDeviceOnceFromTheFirstPublish)
{
    enter();
    cam0->fireStatus(true); // not followed yet
    EXPECT_TRUE(room.app->user()->videoActive);
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, set());
    // The same devices a second time, which must not make the shell follow them twice.
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, set());
    cam0->fireStatus(true);
    mic->fireStatus(true);
    EXPECT_FALSE(room.app->user()->videoActive);
    EXPECT_FALSE(room.app->user()->audioActive);
    cam0->fireStatus(false);
    EXPECT_TRUE(room.app->user()->videoActive);
    // After a teardown there is no user to write to.
    room.fake.network.fireChange();
    cam0->fireStatus(true);
    EXPECT_FALSE(room.app->user());
}

// Each switch goes to the next camera in the list and from the last back to the first. front is 0
// for the first camera and 1 for the others: with three cameras, cam2 at position 2 still gives 1.
TEST(RoomCameraSwitch, MovesThroughTheCameraList)
{
    struct Case {
        std::vector<std::string> cameras;
        std::vector<std::pair<std::string, int>> switches; // camera, front after each SWITCH_CAM
    };
    const Case cases[] = {
        { { "cam0", "cam1" }, { { "cam1", 1 }, { "cam0", 0 }, { "cam1", 1 } } },
        { { "cam0", "cam1", "cam2" }, { { "cam1", 1 }, { "cam2", 1 }, { "cam0", 0 } } },
        { { "cam0" }, {} }, // the same camera: nothing
    };
    for (const Case& c : cases) {
        RoomHarness room;
        for (const auto& name : c.cameras)
            room.fake.media.addCamera(name);
        room.enter();
        room.clearLog();
        // The case with one camera expects no delivery, but the event must still be raised once to
        // show that. max turns its count of 0 into 1.
        for (std::size_t i = 0; i < std::max<std::size_t>(c.switches.size(), 1); ++i)
            room.raise(RoomPart::MenuBar, QuilloEvent::SWITCH_CAM);
        ASSERT_EQ(room.log.size(), c.switches.size());
        for (std::size_t i = 0; i < c.switches.size(); ++i) {
            EXPECT_EQ(room.log[i].type, "switchCamera");
            EXPECT_EQ(room.log[i].payload.asRecord()["camera"].toText(), c.switches[i].first);
            EXPECT_EQ(room.log[i].payload.asRecord()["front"], c.switches[i].second);
        }
    }
}

// With the current camera not in the list there is no position to step from, so the switch goes to
// position 1, here cam1.
TEST(RoomCameraSwitch, ACameraOutsideTheListMovesToPositionOneWithTheRoomSettings)
{
    RoomHarness room;
    room.fake.media.addCamera("cam0");
    auto cam1 = room.fake.media.addCamera("cam1");
    room.enter();
    // Made directly and not through addCamera, so the platform's list does not contain it.
    auto outside = std::make_shared<test::FakeCamera>("usb", "unknown");
    // Publishing with this camera brings it into use before the switch.
    room.raise(RoomPart::Controller, QuilloEvent::PUBLISH_STREAM, Record { { "cam", std::shared_ptr<Camera>(outside) } });
    room.clearLog();
    room.raise(RoomPart::MenuBar, QuilloEvent::SWITCH_CAM);
    ASSERT_EQ(room.log.size(), 1u);
    EXPECT_EQ(room.log[0].payload, (Record { { "camera", "cam1" }, { "front", 1 } }));
    EXPECT_EQ(room.app->media().activeCam(), cam1);
    // The camera switched to must carry the room's picture settings, or the stream would change
    // size and rate with each switch.
    EXPECT_EQ(cam1->width(), 320);
    EXPECT_EQ(cam1->height(), 240);
    EXPECT_EQ(cam1->fps(), 12);
    EXPECT_EQ(cam1->quality(), 80);
    EXPECT_EQ(cam1->bandwidth(), 0);
}

// With an empty list there is no position 1 to fall back on, and nothing may be delivered.
TEST(RoomCameraSwitch, WithoutACameraNothingHappens)
{
    RoomHarness room;
    room.enter();
    room.clearLog();
    room.raise(RoomPart::MenuBar, QuilloEvent::SWITCH_CAM);
    EXPECT_TRUE(room.log.empty());
}

} // namespace
} // namespace quillo
