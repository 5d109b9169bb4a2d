#pragma once
// FrameStamp: a frame counter and a capture time written into a picture as three rows of
// black and white blocks along its top edge, big enough to survive H.264 compression, with a
// 16-bit check so that a damaged stamp reads as nothing rather than as a wrong number. This is
// how tests and benchmarks follow a synthetic picture from the camera to the far end's screen.

#include "display/VideoSource.h"

#include <cstdint>
#include <optional>

namespace quillo::media {

struct FrameStamp {
    std::uint32_t counter { 0 };
    std::int64_t captureTimeMs { 0 }; // 48 bits are kept

    // Pictures narrower than 64 or lower than 8 pixels carry no stamp.
    static void write(VideoFrame& frame, const FrameStamp& stamp);
    static std::optional<FrameStamp> read(const VideoFrame& frame);
    // Rows at the top that the stamp covers.
    static int height(int width);
};

inline std::optional<FrameStamp> readStamp(const VideoFrame& frame)
{
    return FrameStamp::read(frame);
}

} // namespace quillo::media
