/*
 * Decodes H.264 with libavcodec and converts the pictures to BGRA with swscale. configure() must
 * accept a sequence header before decode() takes packets. Both share m_waitForKey: a new
 * configuration, a lost packet or damage sets it, and only an undamaged key frame of an accepted
 * size ends the wait.
 */
#include "media/H264Decoder.h"

#include "media/AvcBitstream.h"
#include "rtmp/Flv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace quillo::media {

struct H264Decoder::Codec {
    AVCodecContext* context { nullptr };
    AVFrame* picture { nullptr };
    AVPacket* packet { nullptr };
    SwsContext* scaler { nullptr };
    int scalerWidth { 0 };
    int scalerHeight { 0 };
    int scalerFormat { -1 };

    ~Codec() { close(); }
    // The free functions accept null, so this also works on a decoder that was never opened or is
    // already closed. sws_freeContext() does not clear the pointer as the others do, hence the
    // explicit reset.
    void close()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&context);
    }
};

H264Decoder::H264Decoder()
    : m_codec(std::make_unique<Codec>())
{
    // libavcodec would describe every damaged slice on standard error; the stream's own log
    // reports each kind of damage once instead.
    av_log_set_level(AV_LOG_FATAL);
}

H264Decoder::~H264Decoder() = default;

bool H264Decoder::configured() const
{
    return m_codec->context != nullptr;
}

H264Decoder::Result H264Decoder::configure(rtmp::ByteSpan config)
{
    if (!avc::validConfig(config))
        return Result::BadConfig;
    // The stored bytes count only while a context is open, so a header that failed to open is
    // tried again. A repeated header keeps the reference pictures, and playback goes on without a
    // new key frame.
    if (configured() && std::equal(config.begin(), config.end(), m_config.begin(), m_config.end()))
        return Result::NoPicture;

    m_codec->close();
    m_config.assign(config.begin(), config.end());
    m_waitForKey = true;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return Result::BadConfig;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // The context owns this buffer and frees it with av_free(), so it must come from libavutil's
    // allocator. The zeroed padding is there because the parser may read past the end.
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, config.data(), config.size());
    c->extradata_size = static_cast<int>(config.size());
    c->thread_count = 1; // frame threads would add a frame of delay per thread
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // This limits only the area: 8192 by 1024 would pass, so decode() also checks each side.
    c->max_pixels = static_cast<std::int64_t>(kMaxWidth) * kMaxHeight;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        m_config.clear();
        return Result::BadConfig;
    }
    m_codec->context = c;
    m_codec->picture = av_frame_alloc();
    m_codec->packet = av_packet_alloc();
    return Result::NoPicture;
}

H264Decoder::Output H264Decoder::decode(rtmp::ByteSpan packet, std::int64_t timeMs)
{
    if (!configured())
        return { Result::NotConfigured, nullptr };
    // Later pictures may refer to the one refused here, so they too must wait for a key frame.
    if (packet.empty() || !rtmp::flv::splitNalUnits(packet)) {
        m_waitForKey = true;
        return { Result::BadPacket, nullptr };
    }
    Codec& k = *m_codec;
    // libavcodec reads a little past the end of a packet, so it gets a padded copy.
    if (av_new_packet(k.packet, static_cast<int>(packet.size())) < 0)
        return { Result::BadPacket, nullptr };
    std::memcpy(k.packet->data, packet.data(), packet.size());
    k.packet->pts = timeMs;
    const int sent = avcodec_send_packet(k.context, k.packet);
    av_packet_unref(k.packet);
    if (sent < 0) {
        m_waitForKey = true;
        return { Result::BadPacket, nullptr };
    }

    Output out;
    // A packet may give no picture, which leaves NoPicture with a null frame. If it gives several,
    // the last one decides the result.
    while (avcodec_receive_frame(k.context, k.picture) == 0) {
        AVFrame* p = k.picture;
        // libavcodec can hand out a picture with concealed errors, so success alone is not enough.
        // This is tested before the key frame check, so that a damaged key frame cannot end the
        // wait.
        const bool damaged = (p->flags & AV_FRAME_FLAG_CORRUPT) || p->decode_error_flags != 0;
        if (damaged) {
            m_waitForKey = true;
            out = { Result::BadPacket, nullptr };
        } else if (m_waitForKey && !p->key_frame) {
            out = { Result::NoPicture, nullptr };
        } else if (p->width <= 0 || p->height <= 0 || p->width > kMaxWidth || p->height > kMaxHeight) {
            out = { Result::BadPacket, nullptr };
        } else {
            m_waitForKey = false;
            // A scaler fits one size and pixel format. One that could not be created stays null
            // and is tried again with the next picture.
            if (!k.scaler || k.scalerWidth != p->width || k.scalerHeight != p->height || k.scalerFormat != p->format) {
                sws_freeContext(k.scaler);
                k.scaler = sws_getContext(p->width, p->height, static_cast<AVPixelFormat>(p->format), p->width, p->height,
                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                k.scalerWidth = p->width;
                k.scalerHeight = p->height;
                k.scalerFormat = p->format;
            }
            if (k.scaler) {
                auto frame = std::make_shared<VideoFrame>();
                frame->width = p->width;
                frame->height = p->height;
                frame->pixels.resize(static_cast<std::size_t>(p->width) * p->height * 4);
                // pts carries timeMs through the decoder, so 40 ms becomes 40000 µs.
                frame->captureTimeUs = p->pts * 1000;
                std::uint8_t* target[1] = { frame->pixels.data() };
                const int targetStride[1] = { p->width * 4 };
                sws_scale(k.scaler, p->data, p->linesize, 0, p->height, target, targetStride);
                out = { Result::Picture, std::move(frame) };
            } else {
                out = { Result::BadPacket, nullptr };
            }
        }
        av_frame_unref(p);
    }
    return out;
}

} // namespace quillo::media
