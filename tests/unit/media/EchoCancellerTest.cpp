/*
 * A simulated room checks that each echo canceller removes the far end's sound from the
 * microphone. Every 10 ms block is first given to playback() and then, mixed with the delayed
 * echo, to capture(), and the output is compared with the echo alone. The same routine runs
 * against the WebRTC and the Speex canceller; a last test covers block lengths and the shared
 * instance.
 */
#include "SoundAnalysis.h"
#include "media/EchoCanceller.h"
#include "media/SpeexEchoCanceller.h"
#include "media/SyntheticMicrophone.h"
#include "media/WebRtcEchoCanceller.h"

#include <gtest/gtest.h>

#include <random>

namespace quillo::media {
namespace {

// The microphone hears the far end's sound 30 ms late and quieter, plus the near talker's tone.
// After the canceller has adapted, the echo must be much weaker while the tone stays.
void expectEchoRemoved(EchoCanceller& canceller)
{
    // The fixed seed gives the same noise on every run, so a result near a limit does not change
    // from one run to the next.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 3000);
    SyntheticMicrophone nearTalker(1000, 0.05);
    const int delay = 480;
    // Starting with 480 zeros (30 ms at 16 kHz) makes the delay: index block * 160 + i reads what
    // was played 480 samples earlier, so block 3 is the first to hear block 0.
    std::vector<std::int16_t> far(delay, 0);
    std::vector<std::int16_t> heardEcho, cleaned;
    for (int block = 0; block < 600; ++block) { // 6 s of 10 ms blocks
        std::vector<std::int16_t> played(160);
        // The normal distribution has no bounds, and converting a double outside the 16-bit range
        // is undefined, hence the clamp first.
        for (auto& s : played)
            s = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
        far.insert(far.end(), played.begin(), played.end());
        canceller.playback(played);

        std::vector<std::int16_t> microphone = nearTalker.read(160);
        std::vector<std::int16_t> echoOnly(160);
        for (int i = 0; i < 160; ++i) {
            echoOnly[i] = static_cast<std::int16_t>(far[static_cast<std::size_t>(block) * 160 + i] / 2);
            microphone[i] = static_cast<std::int16_t>(microphone[i] + echoOnly[i]);
        }
        auto out = canceller.capture(microphone);
        ASSERT_EQ(out.size(), 160u);
        // The first 400 blocks are left out of the measurement, as the filter is still adapting to
        // the delay and level.
        if (block >= 400) { // the last 2 s
            heardEcho.insert(heardEcho.end(), echoOnly.begin(), echoOnly.end());
            cleaned.insert(cleaned.end(), out.begin(), out.end());
        }
    }
    // Measured at 2500 Hz, away from the near talker's 1000 Hz tone, so only noise counts. A tenth
    // of the power is 10 dB.
    const double echoPower = test::powerAt(heardEcho, 2500);
    const double residualPower = test::powerAt(cleaned, 2500);
    EXPECT_LT(residualPower, echoPower / 10) << canceller.backend() << ": less than 10 dB of echo removed";
    EXPECT_LT(test::rms(cleaned), test::rms(heardEcho) / 3) << canceller.backend();
}

TEST(EchoCanceller, WebRtcRemovesTheEcho)
{
    auto canceller = WebRtcEchoCanceller::create();
    ASSERT_TRUE(canceller);
    expectEchoRemoved(*canceller);
}

TEST(EchoCanceller, SpeexRemovesTheEcho)
{
    SpeexEchoCanceller canceller;
    expectEchoRemoved(canceller);
}

TEST(EchoCanceller, BlocksOfAnyLengthComeBackAtTheirLength)
{
    auto canceller = EchoCanceller::create();
    EXPECT_EQ(canceller->backend(), "webrtc");
    // 1 and 77 are shorter than a 160-sample block, 333 is two blocks and 13 samples, and 0 is an
    // empty call; each must return as many samples as it was given.
    for (std::size_t length : { 1u, 77u, 160u, 333u, 0u }) {
        std::vector<std::int16_t> samples(length, 100);
        canceller->playback(samples);
        EXPECT_EQ(canceller->capture(samples).size(), length);
    }
    EXPECT_EQ(EchoCanceller::shared(), EchoCanceller::shared());
}

} // namespace
} // namespace quillo::media
