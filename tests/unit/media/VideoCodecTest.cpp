/*
 * Runs synthetic camera pictures through the H.264 encoder and decoder and reads the stamp in each
 * decoded picture to see that the right one came back. Packets pass through the FLV framing on the
 * way, and the decoder must first be configured with the encoder's decoderConfig(). The remaining
 * tests cover scaling, the mapping of quality to rate factor and refused sizes.
 */
#include "MediaTestStream.h"
#include "media/AvcBitstream.h"
#include "media/FrameStamp.h"
#include "media/H264Decoder.h"
#include "media/H264Encoder.h"
#include "media/SyntheticCamera.h"
#include "rtmp/Flv.h"

#include <gtest/gtest.h>

namespace quillo::media {
namespace {

TEST(VideoCodec, RoundTripKeepsTheFrameCounters)
{
    H264Encoder encoder({});
    ASSERT_TRUE(avc::validConfig(encoder.decoderConfig()));
    H264Decoder decoder;
    // NoPicture is the success result here: a configuration sets the decoder up but holds no
    // picture.
    ASSERT_EQ(decoder.configure(encoder.decoderConfig()), H264Decoder::Result::NoPicture);
    SyntheticCamera camera(320, 240);

    std::vector<std::uint32_t> counters;
    std::vector<bool> keys;
    for (int n = 0; n < 30; ++n) {
        // Whole-number division gives 0, 83, 166, 250 ms and so on. The camera takes microseconds
        // and the encoder milliseconds, hence the factor of 1000 below; the stamp must read back
        // as this same value.
        const std::int64_t timeMs = n * 1000 / 12;
        auto packet = encoder.encode(*camera.nextFrame(timeMs * 1000), timeMs);
        ASSERT_TRUE(packet) << "frame " << n;
        EXPECT_EQ(packet->compositionMs, 0); // no B-frames
        keys.push_back(packet->keyFrame);
        // The access unit is wrapped as an FLV packet and payload() takes it out again, so the
        // decoder gets the data in the form a stream delivers.
        const rtmp::Bytes body = rtmp::flv::makeAvcNaluPacket(packet->keyFrame, 0, avc::packetUnits(packet->accessUnit));
        auto out = decoder.decode(test::EncodedStream::payload({ FlvTag::Kind::Video, 0, body }), timeMs);
        ASSERT_EQ(out.result, H264Decoder::Result::Picture) << "frame " << n;
        EXPECT_EQ(out.frame->width, 320);
        EXPECT_EQ(out.frame->height, 240);
        const auto stamp = readStamp(*out.frame);
        ASSERT_TRUE(stamp) << "frame " << n;
        EXPECT_EQ(stamp->captureTimeMs, timeMs);
        counters.push_back(stamp->counter);
    }
    for (std::uint32_t n = 0; n < counters.size(); ++n)
        EXPECT_EQ(counters[n], n);
    // A key frame every second at 12 pictures a second, and only then.
    for (std::size_t n = 0; n < keys.size(); ++n)
        EXPECT_EQ(keys[n], n % 12 == 0) << "frame " << n;
}

TEST(VideoCodec, PicturesOfAnotherSizeAreScaledToTheStreamSize)
{
    H264Encoder encoder({});
    H264Decoder decoder;
    decoder.configure(encoder.decoderConfig());
    SyntheticCamera camera(640, 480);
    auto packet = encoder.encode(*camera.nextFrame(0), 0);
    ASSERT_TRUE(packet);
    // The key frame flag can be fixed to true because an encoder's first picture is a key frame.
    const rtmp::Bytes body = rtmp::flv::makeAvcNaluPacket(true, 0, avc::packetUnits(packet->accessUnit));
    auto out = decoder.decode(test::EncodedStream::payload({ FlvTag::Kind::Video, 0, body }), 0);
    ASSERT_EQ(out.result, H264Decoder::Result::Picture);
    EXPECT_EQ(out.frame->width, 320);
    EXPECT_EQ(out.frame->height, 240);
    ASSERT_TRUE(readStamp(*out.frame)); // the stamp scales with the picture
}

TEST(VideoCodec, QualityMapsToAConstantRateFactor)
{
    EXPECT_DOUBLE_EQ(H264Encoder::rateFactorFor(100), 18);
    // The factor falls in a straight line from 51 at quality 0 to 18 at 100: 51 - 33 * 0.8 = 24.6.
    // A lower factor means a better picture, and qualities above 100 count as 100.
    EXPECT_NEAR(H264Encoder::rateFactorFor(80), 24.6, 1e-9);
    EXPECT_DOUBLE_EQ(H264Encoder::rateFactorFor(0), 51);
    EXPECT_DOUBLE_EQ(H264Encoder::rateFactorFor(150), 18);
    EXPECT_LT(H264Encoder::rateFactorFor(90), H264Encoder::rateFactorFor(50));
}

TEST(VideoCodec, RefusesImpossibleSizes)
{
    EXPECT_THROW(H264Encoder({ 0, 240 }), std::runtime_error);
    // An odd width is refused as well as a zero one: 4:2:0 video keeps one colour sample for every
    // two pixels across.
    EXPECT_THROW(H264Encoder({ 321, 240 }), std::runtime_error);
}

} // namespace
} // namespace quillo::media
