#pragma once
// EncodedStream: FLV video tags from the real encoder and the synthetic camera, for decoders
// to get through.

#include "media/AvcBitstream.h"
#include "media/FlvTag.h"
#include "media/H264Encoder.h"
#include "media/SyntheticCamera.h"
#include "rtmp/Flv.h"

namespace quillo::media::test {

struct EncodedStream {
    explicit EncodedStream(int width = 320, int height = 240)
        : encoder(H264Encoder::Settings { width, height })
        , camera(width, height)
    {
    }
    FlvTag header() const { return { FlvTag::Kind::Video, 0, rtmp::flv::makeAvcSequenceHeader(encoder.decoderConfig()) }; }
    // The next picture (a twelfth of a second later) as a video tag.
    FlvTag next()
    {
        const std::int64_t timeMs = camera.framesMade() * 1000 / 12;
        auto packet = encoder.encode(*camera.nextFrame(timeMs * 1000), timeMs);
        return { FlvTag::Kind::Video, static_cast<std::uint32_t>(timeMs),
            rtmp::flv::makeAvcNaluPacket(packet->keyFrame, 0, avc::packetUnits(packet->accessUnit)) };
    }
    // The length-prefixed NAL units of a video tag, as the decoder takes them.
    static rtmp::ByteSpan payload(const FlvTag& tag) { return rtmp::flv::parseVideo(tag.body)->data; }

    H264Encoder encoder;
    SyntheticCamera camera;
};

} // namespace quillo::media::test
