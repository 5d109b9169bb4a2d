/*
 * Checks that the counter and capture time drawn into a synthetic picture can be read back from
 * its pixels, and that a picture with a damaged or absent stamp gives no value.
 */
#include "media/FrameStamp.h"
#include "media/SyntheticCamera.h"

#include <gtest/gtest.h>

namespace quillo::media {
namespace {

TEST(FrameStamp, SyntheticPicturesCarryCounterAndCaptureTime)
{
    SyntheticCamera camera(320, 240);
    for (std::uint32_t n = 0; n < 3; ++n) {
        // Capture times go in as microseconds and come back as milliseconds: for n = 1, 83'000 is
        // added here and 83 below.
        const auto frame = camera.nextFrame(1'700'000'000'123'000 + n * 83'000);
        const auto stamp = readStamp(*frame);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->counter, n);
        EXPECT_EQ(stamp->captureTimeMs, 1'700'000'000'123 + n * 83);
    }
}

TEST(FrameStamp, PatternMovesBetweenPictures)
{
    SyntheticCamera camera(320, 240);
    const auto first = camera.nextFrame(0);
    const auto second = camera.nextFrame(0);
    // Byte offset of the first row under the stamp, at 4 bytes a pixel. The stamp differs anyway
    // through its counter, so only the rest can show that the pattern moves.
    const std::size_t below = static_cast<std::size_t>(FrameStamp::height(320)) * 320 * 4;
    EXPECT_FALSE(std::equal(first->pixels.begin() + static_cast<std::ptrdiff_t>(below), first->pixels.end(),
        second->pixels.begin() + static_cast<std::ptrdiff_t>(below)));
}

TEST(FrameStamp, DamagedOrMissingStampReadsAsNothing)
{
    SyntheticCamera camera(320, 240);
    auto frame = camera.nextFrame(5'000);
    // Invert one block of the counter.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c) {
                // Covers columns 30 to 39 of the top ten rows and leaves the fourth byte of each
                // pixel alone.
                auto& p = frame->pixels[(static_cast<std::size_t>(y) * 320 + 30 + x) * 4 + c];
                p = static_cast<std::uint8_t>(255 - p);
            }
    EXPECT_FALSE(readStamp(*frame));

    VideoFrame blank { 320, 240, std::vector<std::uint8_t>(320 * 240 * 4, 0), 0 };
    blank.pixels[0] = 1; // all black blocks: every bit zero, which fails the check
    EXPECT_FALSE(readStamp(blank));
    // Too small a picture must be turned down before its pixels are read.
    EXPECT_FALSE(readStamp(VideoFrame { 20, 20, std::vector<std::uint8_t>(20 * 20 * 4), 0 }));
    EXPECT_FALSE(readStamp(VideoFrame { 320, 240, {}, 0 })); // no pixels
}

} // namespace
} // namespace quillo::media
