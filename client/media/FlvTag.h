#pragma once
// FlvTag: one timed media message of a live stream — the unit a published stream sends and a
// played stream receives. Its body is an FLV tag body (rtmp/Flv.h builds and parses them), the
// body of one RTMP audio, video or data message.

#include "rtmp/Bytes.h"

#include <cstdint>

namespace quillo::media {

struct FlvTag {
    enum class Kind : std::uint8_t { Audio = 8, Video = 9, Data = 18 };

    Kind kind { Kind::Data };
    std::uint32_t timestampMs { 0 };
    rtmp::Bytes body;
};

} // namespace quillo::media
