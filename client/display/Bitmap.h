#pragma once
// Bitmap: a picture, either an embedded image file (PNG, JPEG — the renderer decodes it) or
// pixels made in code. Its natural size is given (an image asset is not decoded without the
// renderer, so layouts name its size); setting width/height scales it.

#include "display/DisplayObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

// 32-bit pixels in memory order B, G, R, A (not premultiplied), rows packed at width * 4 bytes.
struct PixelImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> pixels;
};

class Bitmap : public DisplayObject {
public:
    static constexpr const char* kKind = "bitmap"; // how error messages name this kind
    // An embedded image ("icons/online.png") drawn into width × height.
    Bitmap(std::string assetPath, double width, double height);
    explicit Bitmap(std::shared_ptr<const PixelImage> pixels);

    const std::string& assetPath() const { return m_assetPath; }
    const std::shared_ptr<const PixelImage>& pixels() const { return m_pixels; }
    // The size the picture is drawn at before scaling.
    double naturalWidth() const { return m_naturalWidth; }
    double naturalHeight() const { return m_naturalHeight; }
    bool smoothing() const { return m_smoothing; }
    void setSmoothing(bool smoothing) { assignNoting(m_smoothing, smoothing); }

    Rect contentBounds() const override { return { 0, 0, m_naturalWidth, m_naturalHeight }; }

private:
    std::string m_assetPath;
    std::shared_ptr<const PixelImage> m_pixels;
    double m_naturalWidth { 0 };
    double m_naturalHeight { 0 };
    bool m_smoothing { true };
};

} // namespace quillo
