// The participants controller prepares the devices with the room's settings and reports them.
#include "model/QuilloEvent.h"
#include "room/QuilloUserController.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

namespace quillo::test {

// The handler runs inside publishStream() itself: nothing is pumped or awaited between the call
// and the count, so the event must be raised before the call returns.
TEST(QuilloUserControllerPublishStream, RaisesCameraActivWithPreparedDevices)
{
    FakePlatform fake;
    fake.media.addCamera("front camera", "front");
    fake.media.setMicrophone("built-in microphone");
    auto user = std::make_shared<QuilloUser>("2", "anna");
    QuilloUserController controller(user, fake.platform());
    Record raised;
    int count = 0;
    auto subscription = controller.on<QuilloEvent>(QuilloEvent::CAMERA_ACTIV, [&](const QuilloEvent& event) {
        raised = event.data().asRecord();
        ++count;
    });
    controller.publishStream();
    // An assert, because with no event raised stays an empty record and the device reads below
    // would tell nothing. A second event would fail here too.
    ASSERT_EQ(count, 1);
    auto cam = raised["cam"].as<Camera>();
    auto mic = raised["mic"].as<Microphone>();
    ASSERT_TRUE(cam);
    ASSERT_TRUE(mic);
    EXPECT_EQ(cam->width(), 320);
    EXPECT_EQ(cam->height(), 240);
    EXPECT_EQ(cam->fps(), 12);
    EXPECT_EQ(cam->quality(), 80);
    EXPECT_EQ(mic->codec(), "Speex");
    EXPECT_EQ(mic->encodeQuality(), 10);
    EXPECT_TRUE(mic->echoSuppression());
    EXPECT_EQ(mic->silenceLevel(), 0);
}

// The fake platform starts without devices here, so publishStream() has neither camera nor
// microphone to prepare and must still raise the event.
TEST(QuilloUserControllerPublishStream, MissingDevicesStayNothing)
{
    FakePlatform fake;
    QuilloUserController controller(std::make_shared<QuilloUser>("2", "anna"), fake.platform());
    Record raised;
    auto subscription = controller.on<QuilloEvent>(
        QuilloEvent::CAMERA_ACTIV, [&](const QuilloEvent& event) { raised = event.data().asRecord(); });
    controller.publishStream();
    // has() tells a key that holds nothing from a key that is absent; a listener can count on
    // "cam" being there either way.
    EXPECT_TRUE(raised.has("cam"));
    EXPECT_TRUE(raised["cam"].isNothing());
    EXPECT_TRUE(raised["mic"].isNothing());
}

} // namespace quillo::test
