/*
 * Sorts FLV tags by kind and turns a tag into a picture, a run of samples or nothing. Video goes
 * through the H.264 decoder, which needs a sequence header before its pictures, and audio through
 * the Speex decoder. Unreadable tags and foreign codecs are logged and give an empty output, so
 * the caller can simply go on with the next tag.
 */
#include "media/StreamDecoder.h"

#include "rtmp/Flv.h"

#include <string>

namespace quillo::media {

StreamDecoder::StreamDecoder(ProblemLog& log)
    : m_log(log)
{
}

bool StreamDecoder::isKeyFrame(const FlvTag& tag)
{
    return tag.kind == FlvTag::Kind::Video && rtmp::flv::isKeyframe(tag.body);
}

StreamDecoder::Output StreamDecoder::decode(const FlvTag& tag)
{
    switch (tag.kind) {
    case FlvTag::Kind::Video:
        return decodeVideo(tag);
    case FlvTag::Kind::Audio:
        return decodeAudio(tag);
    case FlvTag::Kind::Data:
        break; // metadata describes what the sequence header and packets tell anyway
    }
    return {};
}

StreamDecoder::Output StreamDecoder::decodeVideo(const FlvTag& tag)
{
    auto packet = rtmp::flv::parseVideo(tag.body);
    if (!packet) {
        // The unreadable tag may have held a picture that later ones build on, so the decoder is
        // told of the gap.
        m_video.packetLost();
        m_log.report("video tag too short");
        return {};
    }
    if (packet->codec != rtmp::flv::kCodecH264) {
        // The codec number is part of the text, so each foreign codec gets a log line of its own.
        m_log.report("video codec " + std::to_string(packet->codec) + " is not played");
        return {};
    }
    switch (packet->avcPacketType) {
    case rtmp::flv::kAvcSequenceHeader:
        if (m_video.configure(packet->data) == H264Decoder::Result::BadConfig)
            m_log.report("bad H.264 sequence header");
        return {};
    case rtmp::flv::kAvcEndOfSequence:
        return {};
    case rtmp::flv::kAvcNalu:
        break;
    default:
        m_video.packetLost();
        m_log.report("unknown AVC packet type");
        return {};
    }
    // The tag carries the decoding time; adding the composition offset gives the time to show the
    // picture. A tag at 1000 ms with an offset of 40 is shown at 1040. Widening first keeps the
    // sum from wrapping at 32 bits.
    const auto decoded = m_video.decode(packet->data, static_cast<std::int64_t>(tag.timestampMs) + packet->compositionTime);
    switch (decoded.result) {
    case H264Decoder::Result::Picture:
        return { decoded.frame, {} };
    case H264Decoder::Result::NotConfigured:
        m_log.report("H.264 pictures before any sequence header");
        break;
    case H264Decoder::Result::BadPacket:
        m_log.report("damaged H.264 packet");
        break;
    case H264Decoder::Result::BadConfig:
    case H264Decoder::Result::NoPicture:
        break;
    }
    return {};
}

StreamDecoder::Output StreamDecoder::decodeAudio(const FlvTag& tag)
{
    auto packet = rtmp::flv::parseAudio(tag.body);
    if (!packet) {
        m_log.report("audio tag too short");
        return {};
    }
    if (packet->codec != rtmp::flv::kCodecSpeex) {
        m_log.report("audio codec " + std::to_string(packet->codec) + " is not played");
        return {};
    }
    auto samples = m_audio.decode(packet->data);
    if (!samples) {
        m_log.report("damaged Speex packet");
        return {};
    }
    return { nullptr, std::move(*samples) };
}

} // namespace quillo::media
