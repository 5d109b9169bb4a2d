#pragma once
// SpeexDecoder: wideband Speex packets (one or more 20 ms frames each) back to 16 kHz mono
// samples. Packets come from outside: a packet that fails to decode yields no sound and leaves
// the decoder usable.

#include "rtmp/Bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillo::media {

class SpeexDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameSamples = 320;
    // A packet holding more frames than this is not a live call's; it is refused.
    static constexpr int kMaxFramesPerPacket = 16;

    SpeexDecoder();
    ~SpeexDecoder();
    SpeexDecoder(const SpeexDecoder&) = delete;
    SpeexDecoder& operator=(const SpeexDecoder&) = delete;

    // The samples of every frame in the packet; nothing when the packet is corrupt.
    std::optional<std::vector<std::int16_t>> decode(rtmp::ByteSpan packet);

private:
    void* m_state { nullptr };
    void* m_bits { nullptr };
};

} // namespace quillo::media
