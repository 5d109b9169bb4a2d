#pragma once
// StreamEncoder: a published stream's media, without threads. Pictures and sound in, FLV tags
// out in the order a player needs them: onMetaData, the AVC sequence header, then audio and
// video packets whose millisecond timestamps never go back, and never repeat within a track
// (players and muxers refuse two packets of one track at the same time).

#include "media/EchoCanceller.h"
#include "media/FlvTag.h"
#include "media/H264Encoder.h"
#include "media/MicrophoneSettings.h"
#include "media/ProblemLog.h"
#include "media/SendAdaptation.h"
#include "media/SpeexEncoder.h"
#include "rtmp/Amf0.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quillo::media {

class StreamEncoder {
public:
    struct Settings {
        bool video { true };
        H264Encoder::Settings videoSettings {};
        bool audio { true };
    };

    // startUs: the stream's time zero on the capture clock. The echo canceller may be null.
    StreamEncoder(const Settings& settings, std::int64_t startUs, std::shared_ptr<EchoCanceller> echo, ProblemLog& log);
    ~StreamEncoder();

    // The tags that open the stream: metadata and, with video, the sequence header.
    std::vector<FlvTag> header();
    std::vector<FlvTag> video(const VideoFrame& frame);
    // Samples at 16 kHz mono; captureUs is when the first of them was taken.
    std::vector<FlvTag> audio(std::span<const std::int16_t> samples, std::int64_t captureUs, const MicrophoneSettings& settings);

    bool hasVideo() const { return m_video != nullptr; }

    // What the link allows: from the next picture on, the encoder works at this rung (a new
    // encoder, so the change comes with a sequence header and a key frame), and pictures come
    // through at its share of the camera's rate. A rung without video sends sound only.
    void setLevel(const VideoLevel& level);
    const VideoLevel& level() const { return m_level; }
    // The next picture is encoded as a key frame.
    void requestKeyFrame() { m_keyFrameWanted = true; }
    // The encoder settings at a rung, from the camera's.
    static H264Encoder::Settings settingsAt(const H264Encoder::Settings& camera, const VideoLevel& level);
    // The onMetaData object of a stream with these settings.
    static rtmp::AmfObject metadataFor(const Settings& settings);

private:
    enum Track { AudioTrack, VideoTrack };
    std::uint32_t timestampFor(Track track, std::int64_t captureUs);
    void openVideo(const H264Encoder::Settings& settings);

    Settings m_settings;
    std::int64_t m_startUs;
    std::shared_ptr<EchoCanceller> m_echo;
    ProblemLog& m_log;
    std::unique_ptr<H264Encoder> m_video;
    std::unique_ptr<SpeexEncoder> m_audio;
    std::vector<std::int16_t> m_pending; // samples waiting for a whole Speex frame
    std::int64_t m_pendingStartUs { 0 }; // capture time of m_pending's first sample
    std::uint32_t m_lastTimestamp { 0 }; // of any tag
    std::int64_t m_lastOfTrack[2] { -1, -1 };
    VideoLevel m_level {};
    bool m_levelChanged { false };
    bool m_keyFrameWanted { false };
    std::int64_t m_lastPictureUs { INT64_MIN / 2 }; // capture time of the last picture encoded
};

} // namespace quillo::media
