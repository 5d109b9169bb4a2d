/*
 * Runs one sample at a time through Gain::apply and compares it with a table that covers the
 * scale, both saturation limits and gains outside 0 to 100.
 */
#include "media/Gain.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillo::media {
namespace {

TEST(Gain, FiftyLeavesTheSoundAndEveryFiveStepsIsTwoDecibels)
{
    struct Case {
        double gain;
        std::int16_t in;
        std::int16_t out;
    };
    // The factor is 10^((gain - 50) / 50): 75 gives 10^0.5, about 3.162. Gain 0 is full silence,
    // not -20 dB.
    const std::vector<Case> cases {
        { 50, 1000, 1000 },
        { 0, 1000, 0 },
        { 100, 1000, 10000 }, // +20 dB
        { 25, 1000, 316 }, // -10 dB
        { 75, 1000, 3162 }, // +10 dB
        { 100, 20000, 32767 }, // saturates instead of wrapping
        { 100, -20000, -32768 },
        { -5, 1000, 0 }, // out of range is clamped
        { 500, 1000, 10000 },
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> samples { c.in };
        Gain::apply(c.gain, samples);
        EXPECT_EQ(samples[0], c.out) << "gain " << c.gain << " on " << c.in;
    }
}

} // namespace
} // namespace quillo::media
