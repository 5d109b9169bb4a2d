#pragma once
// H264Encoder: pictures in, H.264 access units out, through libx264 (via libavcodec) tuned for
// live calls: baseline profile, no B-frames, zero-latency, a key frame every second, constant
// quality. Pictures of another size are scaled to the configured one.

#include "display/VideoSource.h"
#include "rtmp/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillo::media {

class H264Encoder {
public:
    struct Settings {
        int width { 320 };
        int height { 240 };
        double fps { 12 };
        int quality { 80 }; // 0–100; mapped to a constant rate factor
        int bandwidth { 0 }; // bytes per second; 0 = no cap, quality decides
        std::string preset { "veryfast" };
    };

    struct Packet {
        rtmp::Bytes accessUnit; // Annex-B, as the encoder wrote it
        bool keyFrame { false };
        std::int64_t ptsMs { 0 };
        std::int32_t compositionMs { 0 };
    };

    // Throws std::runtime_error when the encoder cannot be opened.
    explicit H264Encoder(const Settings& settings);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    const Settings& settings() const { return m_settings; }
    // The AVCDecoderConfigurationRecord (SPS + PPS) that must precede the packets.
    const rtmp::Bytes& decoderConfig() const { return m_config; }

    // Encodes one BGRA picture taken at timeMs (milliseconds, increasing). With zero-latency
    // tuning every picture yields its packet at once; nothing only if the encoder held it back.
    // keyFrame asks for a key frame now instead of at the second's turn.
    std::optional<Packet> encode(const VideoFrame& frame, std::int64_t timeMs, bool keyFrame = false);

    // The constant rate factor used for a quality 0–100 (higher quality, lower factor).
    static double rateFactorFor(int quality);

private:
    struct Codec;
    Settings m_settings;
    std::unique_ptr<Codec> m_codec;
    rtmp::Bytes m_config;
    std::int64_t m_lastPts { -1 };
};

} // namespace quillo::media
