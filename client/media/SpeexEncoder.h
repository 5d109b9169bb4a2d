#pragma once
// SpeexEncoder: wideband Speex (16 kHz mono, 20 ms frames of 320 samples), the only sound
// format FLV gives Speex.

#include "rtmp/Bytes.h"

#include <cstdint>
#include <span>

namespace quillo::media {

class SpeexEncoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameSamples = 320;

    explicit SpeexEncoder(int quality = 10); // 0–10
    ~SpeexEncoder();
    SpeexEncoder(const SpeexEncoder&) = delete;
    SpeexEncoder& operator=(const SpeexEncoder&) = delete;

    void setQuality(int quality);
    int quality() const { return m_quality; }
    // Encodes exactly one frame of kFrameSamples samples.
    rtmp::Bytes encode(std::span<const std::int16_t> frame);

private:
    void* m_state { nullptr };
    void* m_bits { nullptr };
    int m_quality { 10 };
};

} // namespace quillo::media
