#pragma once
// StreamDecoder: a played stream's media, without threads. FLV tags in (the sequence header
// may come late or never, packets may be damaged), pictures and 16 kHz mono sound out. Every
// problem is reported once to the log and never stops the stream: the last good picture
// stays until a key frame brings a new one.

#include "media/FlvTag.h"
#include "media/H264Decoder.h"
#include "media/ProblemLog.h"
#include "media/SpeexDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillo::media {

class StreamDecoder {
public:
    struct Output {
        std::shared_ptr<VideoFrame> picture; // a new picture, or nothing
        std::vector<std::int16_t> sound; // decoded samples, possibly none
    };

    explicit StreamDecoder(ProblemLog& log);

    Output decode(const FlvTag& tag);
    // Whether the video tag is a key frame (a picture that needs no earlier one).
    static bool isKeyFrame(const FlvTag& tag);

private:
    Output decodeVideo(const FlvTag& tag);
    Output decodeAudio(const FlvTag& tag);

    ProblemLog& m_log;
    H264Decoder m_video;
    SpeexDecoder m_audio;
};

} // namespace quillo::media
