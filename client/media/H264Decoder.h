#pragma once
// H264Decoder: AVCC packets in, BGRA pictures out. It is fed outside input, so it checks the
// configuration and the packet structure before libavcodec sees them, and after any damage it
// shows nothing new until the next key frame — the last good picture stays on screen rather
// than a smeared one.

#include "display/VideoSource.h"
#include "rtmp/Bytes.h"

#include <cstdint>
#include <memory>

namespace quillo::media {

class H264Decoder {
public:
    enum class Result {
        Picture, // a new picture
        NoPicture, // accepted, nothing to show yet (waiting for a key frame)
        NotConfigured, // a packet before any sequence header
        BadConfig, // a sequence header that is not a valid configuration record
        BadPacket, // a packet that is truncated, corrupt or too large
    };
    struct Output {
        Result result { Result::NoPicture };
        std::shared_ptr<VideoFrame> frame; // with Picture only
    };

    // Pictures larger than this are refused, which bounds what one packet can make us allocate.
    static constexpr int kMaxWidth = 4096;
    static constexpr int kMaxHeight = 4096;

    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // A new sequence header; the same one again changes nothing, another one (a new size)
    // restarts the decoder.
    Result configure(rtmp::ByteSpan config);
    bool configured() const;

    // A packet of the stream was lost: later pictures lack a reference until the next key frame.
    void packetLost() { m_waitForKey = true; }

    // Decodes one packet of 4-byte length-prefixed NAL units. timeMs becomes the picture's time.
    Output decode(rtmp::ByteSpan packet, std::int64_t timeMs);

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
    rtmp::Bytes m_config;
    bool m_waitForKey { true };
};

} // namespace quillo::media
