#pragma once
// Shape: a display object that draws vector graphics (backgrounds, icons, bars, masks).
// Setting width/height scales it so that its drawing takes that size.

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

private:
    Graphics m_graphics;
};

} // namespace quillo
