#pragma once
// SyntheticCamera: the camera of tests and of devices without one. It paints a moving test
// pattern (colour bars sliding sideways and a bouncing square) and stamps each picture with
// its frame counter and capture time (FrameStamp), so the far end can tell which picture it
// shows and how old it is.

#include "display/VideoSource.h"
#include "media/FrameStamp.h"

#include <cstdint>
#include <memory>

namespace quillo::media {

class SyntheticCamera {
public:
    SyntheticCamera(int width = 320, int height = 240);

    void setSize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t framesMade() const { return m_counter; }

    // The next picture, taken at captureTimeUs (microseconds on the caller's clock).
    std::shared_ptr<VideoFrame> nextFrame(std::int64_t captureTimeUs);

private:
    int m_width;
    int m_height;
    std::uint32_t m_counter { 0 };
};

} // namespace quillo::media
