/*
 * Turns frames of 320 samples into Speex packets, one frame to a packet. The codec state carries
 * over between frames, so one encoder serves one stream in order, while the quality may change
 * between frames.
 */
#include "media/SpeexEncoder.h"

#include <speex/speex.h>

#include <algorithm>
#include <stdexcept>

namespace quillo::media {

SpeexEncoder::SpeexEncoder(int quality)
{
    m_state = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (!m_state)
        throw std::runtime_error("cannot open the Speex encoder");
    auto* bits = new SpeexBits;
    speex_bits_init(bits);
    m_bits = bits;
    setQuality(quality);
}

SpeexEncoder::~SpeexEncoder()
{
    auto* bits = static_cast<SpeexBits*>(m_bits);
    speex_bits_destroy(bits);
    delete bits;
    speex_encoder_destroy(m_state);
}

void SpeexEncoder::setQuality(int quality)
{
    m_quality = std::clamp(quality, 0, 10);
    speex_encoder_ctl(m_state, SPEEX_SET_QUALITY, &m_quality);
}

rtmp::Bytes SpeexEncoder::encode(std::span<const std::int16_t> frame)
{
    // The library gets a bare pointer and reads 320 samples from it, so a shorter span would be
    // read past its end.
    if (frame.size() != kFrameSamples)
        throw std::invalid_argument("a Speex frame holds 320 samples");
    auto* bits = static_cast<SpeexBits*>(m_bits);
    // Without the reset, the packet would still hold the bits of the frame before.
    speex_bits_reset(bits);
    // The library takes a non-const pointer but does not write through it.
    speex_encode_int(m_state, const_cast<std::int16_t*>(frame.data()), bits);
    rtmp::Bytes out(static_cast<std::size_t>(speex_bits_nbytes(bits)));
    const int written = speex_bits_write(bits, reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(0, written)));
    return out;
}

} // namespace quillo::media
