#pragma once
// VideoSource: something that produces pictures for a VideoSurface — a camera's local preview
// or a played stream. The renderer asks for the latest frame each time it draws.

#include "model/Value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillo {

// One decoded picture, 32-bit pixels in memory order B, G, R, A (QImage::Format_ARGB32 on
// little-endian machines), rows packed at width * 4 bytes.
struct VideoFrame {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> pixels;
    std::int64_t captureTimeUs { 0 }; // when the picture was taken, on the producer's clock
};

class VideoSource : public virtual Object {
public:
    // The newest picture, or nothing before the first one. Called on the event loop.
    virtual std::shared_ptr<const VideoFrame> latestFrame() const = 0;
};

} // namespace quillo
