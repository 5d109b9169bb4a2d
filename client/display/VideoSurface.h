#pragma once
// VideoSurface: a box that shows the latest picture of a VideoSource (a camera preview or a
// played stream), scaled to the box. Setting width/height sets the box. Cleared, it shows
// nothing (or its background colour). Rotate it with rotation(), about its origin — layouts
// that turn a picture put its container's origin at the picture's centre.

#include "display/DisplayObject.h"
#include "display/Graphics.h"
#include "display/VideoSource.h"

#include <memory>
#include <optional>

namespace quillo {

class VideoSurface : public DisplayObject {
public:
    static constexpr const char* kKind = "video surface"; // how error messages name this kind
    VideoSurface(double width = 320, double height = 240) : m_boxWidth(width), m_boxHeight(height) { }

    void attach(std::shared_ptr<VideoSource> source) { m_source = std::move(source); }
    // Detaches the source; nothing is shown until the next attach.
    void clear() { m_source.reset(); }
    const std::shared_ptr<VideoSource>& source() const { return m_source; }
    // The picture to draw now, or null.
    std::shared_ptr<const VideoFrame> currentFrame() const { return m_source ? m_source->latestFrame() : nullptr; }

    bool smoothing() const { return m_smoothing; }
    void setSmoothing(bool smoothing) { m_smoothing = smoothing; }
    // Mirrored left to right (a front camera's preview).
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }
    const std::optional<Color>& background() const { return m_background; }
    void setBackground(std::optional<Color> color) { m_background = color; }

    double boxWidth() const { return m_boxWidth; }
    double boxHeight() const { return m_boxHeight; }
    void setWidth(double width) override { m_boxWidth = width; }
    void setHeight(double height) override { m_boxHeight = height; }
    Rect contentBounds() const override { return { 0, 0, m_boxWidth, m_boxHeight }; }

private:
    std::shared_ptr<VideoSource> m_source;
    double m_boxWidth;
    double m_boxHeight;
    bool m_smoothing { true };
    bool m_mirrored { false };
    std::optional<Color> m_background;
};

} // namespace quillo
