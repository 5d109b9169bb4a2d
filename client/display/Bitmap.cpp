/*
 * Builds a picture from an asset path or from shared pixels.
 */
#include "display/Bitmap.h"

namespace quillo {

Bitmap::Bitmap(std::string assetPath, double width, double height)
    : m_assetPath(std::move(assetPath))
    , m_naturalWidth(width)
    , m_naturalHeight(height)
{
}

// The sizes read m_pixels, which is declared before them and so already set; a null image measures
// 0 by 0.
Bitmap::Bitmap(std::shared_ptr<const PixelImage> pixels)
    : m_pixels(std::move(pixels))
    , m_naturalWidth(m_pixels ? m_pixels->width : 0)
    , m_naturalHeight(m_pixels ? m_pixels->height : 0)
{
}

} // namespace quillo
