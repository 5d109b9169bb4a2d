#pragma once
// ScrollView: a display object that moves rows through a clipped view under the finger (the
// touch lists). It tells a driver what a user sees of it — which rows it holds, whether in view
// or not, where each stands now, and whether it has come to rest — so that a script can drag it
// until a row shows, the way a person would.

#include "display/Geometry.h"

#include <cstddef>

namespace quillo {

class DisplayObject;

class ScrollView {
public:
    virtual ~ScrollView() = default;

    virtual std::size_t scrollRowCount() const = 0;
    // The row's display object (it may be hidden while it lies outside the view), or null.
    virtual const DisplayObject* scrollRow(std::size_t index) const = 0;
    // Where the row stands now, in the scroll view's own coordinates.
    virtual Rect scrollRowRect(std::size_t index) const = 0;
    // The part of the scroll view's own coordinates that shows rows.
    virtual Rect scrollViewRect() const = 0;
    // Nobody holds it, it does not glide, and it is not past either end (nothing springs back).
    virtual bool scrollAtRest() const = 0;
    // Whether the rows fill more than the view (else dragging only bounces them back).
    virtual bool scrollable() const = 0;

    // ── the keyboard's and a screen reader's way through the rows ──
    // Moves the rows (without gliding) until the row lies wholly in the view, if it fits.
    virtual void revealScrollRow(std::size_t) { }
    // Chooses the row as a tap on it would; false when the view takes no choice now.
    virtual bool chooseScrollRow(std::size_t) { return false; }
};

} // namespace quillo
