#pragma once
// VideoSource: something that produces pictures for a VideoSurface — a camera's local preview
// or a played stream. The renderer asks for the latest frame each time it draws; whoever shows
// the pictures watches for new ones (watchPictures) to have them drawn as they come, so that a
// still screen costs nothing and a live one is drawn at the picture's own rate.

#include "model/EventDispatcher.h"
#include "model/Value.h"

#include <cstdint>
#include <functional>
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

    // `listener` runs on the event loop each time a new picture has become the latest, for as
    // long as the subscription lives. It must not ask for the picture itself (asking a camera
    // for one starts it); it only learns that there is a new one.
    Subscription watchPictures(std::function<void()> listener)
    {
        return m_pictures.addEventListener(kNewPicture, [listener = std::move(listener)](const Event&) { listener(); });
    }

protected:
    // A producer calls this right after a new picture became its latestFrame().
    void announcePicture() { m_pictures.dispatchEvent(Event(kNewPicture)); }

private:
    static constexpr const char* kNewPicture = "newPicture";
    EventDispatcher m_pictures;
};

} // namespace quillo
