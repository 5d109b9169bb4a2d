#pragma once
// VideoSurface: a box that shows the latest picture of a VideoSource (a camera preview or a
// played stream), scaled to the box. Setting width/height sets the box. Cleared, it shows
// nothing (or its background colour). Rotate it with rotation(), about its origin — layouts
// that turn a picture put its container's origin at the picture's centre.
//
// Live pictures: while a source is attached the surface watches it, and each new picture asks
// the stage for a redraw — only while the surface is on a stage and shown (it and every clip
// above it visible and in frame, not fully transparent). A still screen is thus drawn only on
// the frame tick and after input, a live picture at the rate it arrives. The window tells the
// surface when it painted a picture of it (notePainted), so that a picture shown can be told
// from a picture received.

#include "display/DisplayObject.h"
#include "display/Graphics.h"
#include "display/VideoSource.h"

#include <memory>
#include <optional>

namespace quillo {

class VideoSurface : public DisplayObject {
public:
    static constexpr const char* kKind = "video surface"; // how error messages name this kind
    VideoSurface(double width = 320, double height = 240)
        : m_boxWidth(width)
        , m_boxHeight(height)
    {
    }

    void attach(std::shared_ptr<VideoSource> source);
    // Detaches the source; nothing is shown until the next attach.
    void clear();
    const std::shared_ptr<VideoSource>& source() const { return m_source; }
    // The picture to draw now, or null.
    std::shared_ptr<const VideoFrame> currentFrame() const { return m_source ? m_source->latestFrame() : nullptr; }

    bool smoothing() const { return m_smoothing; }
    void setSmoothing(bool smoothing) { assignNoting(m_smoothing, smoothing); }
    // Mirrored left to right (a front camera's preview).
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored) { assignNoting(m_mirrored, mirrored); }
    const std::optional<Color>& background() const { return m_background; }
    void setBackground(std::optional<Color> color) { assignNoting(m_background, color); }

    double boxWidth() const { return m_boxWidth; }
    double boxHeight() const { return m_boxHeight; }
    void setWidth(double width) override { assignNoting(m_boxWidth, width); }
    void setHeight(double height) override { assignNoting(m_boxHeight, height); }
    Rect contentBounds() const override { return { 0, 0, m_boxWidth, m_boxHeight }; }

    // ── what the screen showed ──
    // Called by the window each time it paints this surface with `frame` (null: nothing to
    // show), at `nowMs` on the monotonic clock (steadyClockMs()).
    void notePainted(const std::shared_ptr<const VideoFrame>& frame, std::int64_t nowMs) const;
    // When the surface was last painted, or -1 before the first paint.
    std::int64_t paintTimeMs() const { return m_paintTimeMs; }
    // How many different pictures have been painted so far.
    std::uint64_t paintedPictures() const { return m_paintedPictures; }
    // The capture time of the picture painted last, or -1 when none was.
    std::int64_t paintedPictureTimeUs() const { return m_paintedPictureTimeUs; }
    // How many new pictures its sources announced while attached, shown or not.
    std::uint64_t receivedPictures() const { return m_receivedPictures; }
    // How many times a new picture (not an attach or a clear) has asked the stage for a redraw.
    std::uint64_t redrawsAsked() const { return m_redrawsAsked; }

    // Milliseconds on the monotonic clock that notePainted() takes.
    static std::int64_t steadyClockMs();

private:
    void onNewPicture();
    // On a stage, and it and every clip above it drawn.
    bool isDrawn() const;

    std::shared_ptr<VideoSource> m_source;
    double m_boxWidth;
    double m_boxHeight;
    bool m_smoothing { true };
    bool m_mirrored { false };
    std::optional<Color> m_background;
    Subscription m_watch;
    mutable std::weak_ptr<const VideoFrame> m_lastPainted;
    mutable std::int64_t m_paintTimeMs { -1 };
    mutable std::int64_t m_paintedPictureTimeUs { -1 };
    mutable std::uint64_t m_paintedPictures { 0 };
    std::uint64_t m_receivedPictures { 0 };
    std::uint64_t m_redrawsAsked { 0 };
};

} // namespace quillo
