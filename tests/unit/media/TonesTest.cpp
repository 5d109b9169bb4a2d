/*
 * Checks the generated telephone tones by measuring their samples: loudness over short windows
 * gives the cadence, and the power at single frequencies shows which tones are mixed in. A last
 * test checks the bytes of the WAV wrapper. The window sizes assume 16000 samples a second.
 */
#include "SoundAnalysis.h"
#include "media/Tones.h"

#include <gtest/gtest.h>

namespace quillo::media {
namespace {

// The cadence heard in 50 ms steps: true where the tone sounds.
std::vector<bool> cadenceOf(const std::vector<std::int16_t>& samples)
{
    std::vector<bool> on;
    // 800 samples are 50 ms; a remainder shorter than that is left out.
    for (std::size_t at = 0; at + 800 <= samples.size(); at += 800)
        on.push_back(test::rms(std::span(samples).subspan(at, 800)) > 1000);
    return on;
}

std::vector<bool> expected(std::initializer_list<std::pair<int, bool>> steps)
{
    std::vector<bool> out;
    for (auto [count, value] : steps)
        out.insert(out.end(), static_cast<std::size_t>(count), value);
    return out;
}

TEST(Tones, CadencesAreTelephoneLike)
{
    // Counts are in 50 ms steps: the ring is 400 ms on, 200 off, 400 on and 2 s off.
    EXPECT_EQ(cadenceOf(Tones::ring()), expected({ { 8, true }, { 4, false }, { 8, true }, { 40, false } }));
    EXPECT_EQ(cadenceOf(Tones::wait()), expected({ { 20, true }, { 80, false } }));
    EXPECT_EQ(cadenceOf(Tones::hangUp()),
        expected({ { 5, true }, { 5, false }, { 5, true }, { 5, false }, { 5, true }, { 5, false } }));
}

TEST(Tones, EachToneSoundsAtItsFrequencies)
{
    struct Case {
        std::vector<std::int16_t> samples;
        std::vector<double> present;
        double absent;
    };
    const std::vector<Case> cases {
        { Tones::ring(), { 440, 480 }, 620 },
        { Tones::wait(), { 425 }, 480 },
        { Tones::hangUp(), { 480, 620 }, 440 },
    };
    for (const Case& c : cases) {
        // Samples 400 to 3599 lie inside even the shortest first burst, the hang-up tone's 5 x 800
        // = 4000.
        std::span<const std::int16_t> burst(c.samples.data() + 400, 3200); // inside the first burst
        for (double f : c.present)
            EXPECT_GT(test::powerAt(burst, f), 100 * test::powerAt(burst, c.absent)) << f << " Hz";
    }
}

TEST(Tones, WavWrapsTheSamples)
{
    const std::vector<std::int16_t> samples { 1, -2, 3 };
    const auto wav = Tones::wav(samples, 16000);
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    // The rate is stored low byte first: 16000 is 0x3E80, so 0x80 then 0x3E.
    EXPECT_EQ(wav[24] | (wav[25] << 8), 16000 & 0xFFFF);
    EXPECT_EQ(wav[44], 1);
    // -2 is 0xFFFE in 16 bits, low byte first.
    EXPECT_EQ(wav[46], 0xFE);
    EXPECT_EQ(wav[47], 0xFF);
}

} // namespace
} // namespace quillo::media
