/*
 * Unpacks a Speex packet frame by frame into one run of samples. The codec state carries over from
 * packet to packet, so packets have to come in stream order, while the bit buffer is refilled by
 * each one.
 */
#include "media/SpeexDecoder.h"

#include <speex/speex.h>

#include <stdexcept>

namespace quillo::media {

SpeexDecoder::SpeexDecoder()
{
    m_state = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (!m_state)
        throw std::runtime_error("cannot open the Speex decoder");
    int enhance = 1;
    speex_decoder_ctl(m_state, SPEEX_SET_ENH, &enhance);
    auto* bits = new SpeexBits;
    speex_bits_init(bits);
    m_bits = bits;
}

SpeexDecoder::~SpeexDecoder()
{
    auto* bits = static_cast<SpeexBits*>(m_bits);
    speex_bits_destroy(bits);
    delete bits;
    speex_decoder_destroy(m_state);
}

std::optional<std::vector<std::int16_t>> SpeexDecoder::decode(rtmp::ByteSpan packet)
{
    if (packet.empty() || packet.size() > 4096)
        return std::nullopt;
    auto* bits = static_cast<SpeexBits*>(m_bits);
    speex_bits_read_from(bits, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
    std::vector<std::int16_t> samples;
    for (int frame = 0; frame < kMaxFramesPerPacket; ++frame) {
        // Fewer bits than the smallest wideband frame left: only padding remains.
        if (frame > 0 && speex_bits_remaining(bits) < 8)
            break;
        std::int16_t out[kFrameSamples];
        const int result = speex_decode_int(m_state, bits, out);
        if (result == -1) // end of stream marker
            break;
        // A fault after good frames keeps what was decoded: if the third frame fails, the first
        // two still give 640 samples. Only a fault in the first frame yields nothing.
        if (result != 0)
            return samples.empty() ? std::nullopt : std::optional(std::move(samples));
        samples.insert(samples.end(), out, out + kFrameSamples);
    }
    // Reached with no samples when the packet opens with the end marker.
    if (samples.empty())
        return std::nullopt;
    return samples;
}

} // namespace quillo::media
