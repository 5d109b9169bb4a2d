/*
 * Sends synthetic tones through a Speex encoder and decoder and checks what comes back by
 * measuring signal power at chosen frequencies, since a lossy codec does not return the same
 * samples. Each encode() call takes one frame of samples and gives one packet, which decode()
 * turns back into samples or refuses with an empty result. The other tests cover joined packets,
 * unusable input and the encoder's limits.
 */
#include "SoundAnalysis.h"
#include "media/SpeexDecoder.h"
#include "media/SpeexEncoder.h"
#include "media/SyntheticMicrophone.h"

#include <gtest/gtest.h>

namespace quillo::media {
namespace {

using test::powerAt;

TEST(SpeexCodec, RoundTripKeepsTheTonesFrequencyDominant)
{
    // None of these tones is among the comparison frequencies below, so no tone is measured
    // against itself. Encoder and decoder are made anew for each, so no codec state carries over
    // from the tone before.
    for (double frequency : { 440.0, 1000.0, 2500.0 }) {
        SyntheticMicrophone microphone(frequency);
        SpeexEncoder encoder(10);
        SpeexDecoder decoder;
        std::vector<std::int16_t> decoded;
        for (int frame = 0; frame < 50; ++frame) {
            auto packet = encoder.encode(microphone.read(SpeexEncoder::kFrameSamples));
            ASSERT_FALSE(packet.empty());
            auto samples = decoder.decode(packet);
            ASSERT_TRUE(samples);
            ASSERT_EQ(samples->size(), std::size_t(SpeexDecoder::kFrameSamples));
            decoded.insert(decoded.end(), samples->begin(), samples->end());
        }
        // The start of the output is left out of the measurement. The asserts in the loop
        // guarantee 50 full frames, so the subtraction cannot wrap: at 320 samples a frame that is
        // 16000 samples, of which 14400 are measured.
        std::span<const std::int16_t> settled(decoded.data() + 1600, decoded.size() - 1600);
        const double tone = powerAt(settled, frequency);
        for (double other : { 300.0, 700.0, 1500.0, 3000.0, 5000.0 })
            EXPECT_GT(tone, 100 * powerAt(settled, other)) << frequency << " Hz against " << other << " Hz";
    }
}

TEST(SpeexCodec, DecodesPacketsOfSeveralFrames)
{
    SyntheticMicrophone microphone;
    SpeexEncoder encoder;
    // Wideband frames at quality 10 are whole bytes long, so two packets joined are two frames.
    auto packet = encoder.encode(microphone.read(320));
    auto second = encoder.encode(microphone.read(320));
    packet.insert(packet.end(), second.begin(), second.end());
    SpeexDecoder decoder;
    auto samples = decoder.decode(packet);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 640u);
}

TEST(SpeexCodec, GarbageIsRefusedAndTheDecoderGoesOn)
{
    SpeexDecoder decoder;
    EXPECT_FALSE(decoder.decode({}));
    rtmp::Bytes huge(5000, std::byte { 0x55 });
    EXPECT_FALSE(decoder.decode(huge));
    for (std::uint8_t fill : { 0x00, 0xFF, 0xA5 }) {
        rtmp::Bytes garbage(70, std::byte { fill });
        decoder.decode(garbage); // may or may not decode; must not break anything
    }
    SyntheticMicrophone microphone;
    SpeexEncoder encoder;
    // This is the same decoder that was fed the garbage, so a good packet must still decode
    // whatever state the bad ones left.
    EXPECT_TRUE(decoder.decode(encoder.encode(microphone.read(320))));
}

TEST(SpeexCodec, EncoderWantsWholeFrames)
{
    SpeexEncoder encoder;
    std::vector<std::int16_t> shortFrame(100);
    // 100 samples are less than a frame; the encoder throws instead of padding them.
    EXPECT_THROW(encoder.encode(shortFrame), std::invalid_argument);
    // A quality above the range raises no error and reads back as 10.
    encoder.setQuality(42);
    EXPECT_EQ(encoder.quality(), 10);
}

} // namespace
} // namespace quillo::media
