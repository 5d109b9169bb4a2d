// Turning the own camera off releases the device: the synthetic camera (the camera of tests and
// of devices without one) stops capturing and starts again with its next use.

#include "qt/SyntheticCameraDevice.h"
#include "support/qt/QtWait.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

TEST(CameraStop, TheSyntheticCameraStopsAndStartsAgainWhenUsed)
{
    ensureQtApplication("participants_servers_test");
    SyntheticCameraDevice camera;
    camera.setMode(320, 240, 25);
    EXPECT_FALSE(camera.capturing());
    camera.latestFrame(); // the local view asks: capture starts
    EXPECT_TRUE(camera.capturing());
    ASSERT_TRUE(runEventLoopUntil([&] { return camera.framesMade() >= 3; }, 5s, 2ms));

    camera.stop();
    EXPECT_FALSE(camera.capturing());
    const auto made = camera.framesMade();
    spinFor(200ms);
    EXPECT_EQ(camera.framesMade(), made) << "no pictures while stopped";

    camera.latestFrame();
    EXPECT_TRUE(camera.capturing());
    EXPECT_TRUE(runEventLoopUntil([&] { return camera.framesMade() > made + 2; }, 5s, 2ms));
    camera.stop();
    camera.stop(); // twice is harmless
    EXPECT_FALSE(camera.capturing());
}

} // namespace
} // namespace quillo::test
