/*
 * Encodes BGRA pictures to H.264 with libx264 through libavcodec. The constructor opens the
 * encoder and takes its parameter sets into m_config, throwing if that fails. encode() then scales
 * a picture to the set size, gives it a rising timestamp and returns one access unit, or nothing
 * on failure. The calls reuse one picture, packet and scaler, so they must not overlap.
 */
#include "media/H264Encoder.h"

#include "media/AvcBitstream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace quillo::media {

struct H264Encoder::Codec {
    AVCodecContext* context { nullptr };
    AVFrame* picture { nullptr };
    AVPacket* packet { nullptr };
    SwsContext* scaler { nullptr };
    int scalerWidth { 0 };
    int scalerHeight { 0 };

    ~Codec()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&context);
    }
};

double H264Encoder::rateFactorFor(int quality)
{
    // Quality 100 is visually lossless (18), 80 a good call picture (~25), 0 the coarsest (51).
    const double q = std::clamp(quality, 0, 100);
    // Quality 80 gives 18 + 20 * 0.33 = 24.6, and 0 gives 18 + 33 = 51, the top of the scale.
    return std::min(51.0, 18.0 + (100.0 - q) * 0.33);
}

H264Encoder::H264Encoder(const Settings& settings)
    : m_settings(settings)
    , m_codec(std::make_unique<Codec>())
{
    // The 4:2:0 format halves the colour planes in both directions, so both sides must be even.
    if (settings.width < 16 || settings.height < 16 || settings.width > 4096 || settings.height > 4096 || settings.width % 2
        || settings.height % 2)
        throw std::runtime_error("unsupported picture size");
    // libx264 and libavcodec chat on standard error for every stream; our own log says what matters.
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw std::runtime_error("libx264 is not available");
    // m_codec owns the context from the start, so a throw further down still frees it, although
    // the destructor of H264Encoder does not run then.
    AVCodecContext* c = m_codec->context = avcodec_alloc_context3(codec);
    const int fps = std::max(1, static_cast<int>(std::lround(settings.fps)));
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = { 1, 1000 };
    c->framerate = { fps, 1 };
    // The distance is counted in pictures: at 15 fps it is 15 pictures, which lasts longer than a
    // second if the camera delivers fewer.
    c->gop_size = fps;
    c->keyint_min = fps;
    // Without B-frames and with zerolatency, each picture gives its packet at once; encode()
    // relies on this when it receives once per send.
    c->max_b_frames = 0;
    c->thread_count = 1; // a 320×240 call picture does not need more; keeps latency at one frame
    // Puts the parameter sets into extradata, where configFromAnnexB() below reads them.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", settings.preset.c_str(), 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", "baseline", 0);
    av_opt_set_double(c->priv_data, "crf", rateFactorFor(settings.quality), 0);
    av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0); // key frames exactly once a second
    if (settings.bandwidth > 0) {
        // The setting is in bytes per second: 16384 becomes 131072 bits per second. The buffer of
        // the same number allows for one second at that rate. At 0 the rate factor alone decides.
        c->rc_max_rate = static_cast<std::int64_t>(settings.bandwidth) * 8;
        c->rc_buffer_size = static_cast<int>(c->rc_max_rate);
    }
    if (avcodec_open2(c, codec, nullptr) < 0)
        throw std::runtime_error("cannot open the H.264 encoder");
    auto config = avc::configFromAnnexB(
        { reinterpret_cast<const std::byte*>(c->extradata), static_cast<std::size_t>(c->extradata_size) });
    if (!config)
        throw std::runtime_error("the H.264 encoder gave no parameter sets");
    m_config = std::move(*config);

    m_codec->picture = av_frame_alloc();
    m_codec->picture->format = AV_PIX_FMT_YUV420P;
    m_codec->picture->width = settings.width;
    m_codec->picture->height = settings.height;
    m_codec->packet = av_packet_alloc();
    if (av_frame_get_buffer(m_codec->picture, 0) < 0)
        throw std::runtime_error("out of memory for the encoder picture");
}

H264Encoder::~H264Encoder() = default;

std::optional<H264Encoder::Packet> H264Encoder::encode(const VideoFrame& frame, std::int64_t timeMs, bool keyFrame)
{
    // sws_scale() trusts the stride and height it is given and would read past the end of a
    // shorter buffer.
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < static_cast<std::size_t>(frame.width) * frame.height * 4)
        return std::nullopt;
    Codec& k = *m_codec;
    // The encoder's size is fixed, so a picture of another size is stretched to it, whatever its
    // proportions.
    if (!k.scaler || k.scalerWidth != frame.width || k.scalerHeight != frame.height) {
        sws_freeContext(k.scaler);
        k.scaler = sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA, m_settings.width, m_settings.height,
            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        k.scalerWidth = frame.width;
        k.scalerHeight = frame.height;
        if (!k.scaler)
            return std::nullopt;
    }
    // The encoder may still hold a reference to the last picture's buffer; if so, this gives the
    // picture its own copy before new pixels are written.
    if (av_frame_make_writable(k.picture) < 0)
        return std::nullopt;
    const std::uint8_t* source[1] = { frame.pixels.data() };
    const int sourceStride[1] = { frame.width * 4 };
    sws_scale(k.scaler, source, sourceStride, 0, frame.height, k.picture->data, k.picture->linesize);

    // libx264 refuses repeated timestamps; a camera may deliver two pictures in one millisecond.
    const std::int64_t pts = std::max(timeMs, m_lastPts + 1);
    // Stored before sending, so a failed picture uses up its timestamp too. After 40, the times 40
    // and 30 become 41 and 42.
    m_lastPts = pts;
    k.picture->pts = pts;
    // The picture object is reused, so the type must be set back, or one request would turn the
    // following pictures into key frames as well.
    k.picture->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(k.context, k.picture) < 0)
        return std::nullopt;
    if (avcodec_receive_packet(k.context, k.packet) < 0)
        return std::nullopt;
    Packet out;
    const auto* data = reinterpret_cast<const std::byte*>(k.packet->data);
    out.accessUnit.assign(data, data + k.packet->size);
    out.keyFrame = (k.packet->flags & AV_PKT_FLAG_KEY) != 0;
    out.ptsMs = k.packet->pts;
    out.compositionMs = static_cast<std::int32_t>(k.packet->pts - k.packet->dts);
    av_packet_unref(k.packet);
    return out;
}

} // namespace quillo::media
