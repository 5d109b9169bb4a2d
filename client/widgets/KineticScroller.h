#pragma once
// KineticScroller: a tall piece of content seen through a fixed view, dragged up and down with
// a finger. The content follows the pointer once it has moved more than 10 from the press (the
// pointer is captured at the stage, so the drag goes on outside the view), resists past either
// end, glides on after the release, springs back each frame, and shows a thin bar while it
// moves. Only the content's vertical position ever changes.
//
// The two scrollers differ in data: where the press and frame handling is attached (the
// scroller or the content) and whether the content height is fixed at construction or read
// from the content at each use. A scroller never resizes itself: owners build a new one when
// the view or the content changes. Taken off the stage, or losing its content, it stops
// listening (destroy).

#include "display/Container.h"
#include "display/Shape.h"
#include "widgets/KineticAxis.h"

#include <memory>
#include <optional>

namespace quillo {

class KineticScroller : public Container {
public:
    // The drag threshold, in pixels.
    static constexpr double kScrollRatio = KineticTuning::scroller().dragThreshold;
    // The bars: 6 thick, this far inside the view's right and bottom edges.
    static constexpr double kBarInset = 10;
    static constexpr double kBarThickness = 6;
    static constexpr std::uint32_t kBarColor = 0x888899;
    static constexpr double kBarAlpha = 0.5;
    static constexpr double kBarCorner = 4; // radius: corners 8 across

    ~KineticScroller() override;

    const std::shared_ptr<DisplayObject>& content() const { return m_content; }
    double widthView() const { return m_widthView; }
    double heightView() const { return m_heightView; }
    // The content height every limit, spring-back and the bar use.
    double totalScrollHeight() const;
    // The content's vertical position at construction.
    double autoscrollHeight() const { return m_autoscrollHeight; }
    bool isDragging() const { return m_isDragging; }
    bool isPressed() const { return m_pressed; }
    // Pointer displacement since the press, after the rubber band.
    double totalX() const { return m_totalX; }
    double totalY() const { return m_totalY; }
    // Glide speed in pixels per frame.
    double inertiaY() const { return m_vertical.velocity(); }
    const Shape* scrollV() const { return m_scrollV.get(); }
    const Shape* scrollH() const { return m_scrollH.get(); }
    // Listening to presses and frames (between being put on the stage and destroy).
    bool attached() const { return m_handling.size() > 0; }

protected:
    enum class Host { Scroller, Content };
    // startOffset: where the content is placed, or nothing to leave it where it is.
    // fixedTotalHeight: the content height for limits and bar, or nothing to read the content's
    // own height at each use.
    KineticScroller(std::shared_ptr<DisplayObject> content, double width, double height, std::optional<double> startOffset,
        std::optional<double> fixedTotalHeight, Host host);

private:
    DisplayObject& host();
    void attach();
    void destroy();
    Point pointerIn(const PointerEvent& event) const;
    double contentWidth() const;

    void press(Point at);
    void move(Point at);
    void lift(Point at);
    void frame();
    void drawBars();

    std::shared_ptr<DisplayObject> m_content;
    double m_widthView;
    double m_heightView;
    std::optional<double> m_fixedTotalHeight;
    double m_autoscrollHeight { 0 };
    Host m_hostKind;

    KineticAxis m_vertical { KineticTuning::scroller() };
    KineticAxis m_horizontal { KineticTuning::scroller() };
    bool m_pressed { false };
    bool m_isDragging { false };
    Point m_pointer;
    Point m_firstP;
    Point m_firstPanelP;
    Point m_lastP;
    Point m_diff;
    double m_totalX { 0 };
    double m_totalY { 0 };

    std::shared_ptr<Shape> m_scrollV;
    std::shared_ptr<Shape> m_scrollH;
    Subscriptions m_handling; // presses and frames, on the host
    Subscriptions m_life; // being put on and taken off the stage
};

} // namespace quillo
