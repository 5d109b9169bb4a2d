#pragma once
// Shape: a display object that draws vector graphics (backgrounds, icons, bars, masks).
// Setting width/height scales it so that its drawing takes that size; setFrameWidth() widens
// a frame without stretching its corners.

#include "display/DisplayObject.h"
#include "display/Graphics.h"

namespace quillo {

class Shape : public DisplayObject {
public:
    static constexpr const char* kKind = "shape"; // how error messages name this kind
    Graphics& graphics() { return m_graphics; }
    const Graphics& graphics() const { return m_graphics; }

    Rect contentBounds() const override { return m_graphics.bounds(); }
    bool hitsLocal(Point local) const override { return m_graphics.contains(local); }

    // A frame of rectangles (a field's rounded background) gets the width by moving their right
    // edges, so its corners and stroke keep their size where setWidth() would stretch them.
    // Any other drawing is scaled as by setWidth().
    void setFrameWidth(double width)
    {
        setScaleX(1);
        if (!m_graphics.widenRects(width - m_graphics.bounds().width))
            setWidth(width);
    }

private:
    Graphics m_graphics;
};

} // namespace quillo
