/*
 * Turns pointer and frame events into vertical scrolling of one content object, with fading bars
 * on both axes. Handlers are attached when the scroller reaches the stage and dropped when it or
 * its content is removed. Pointer events record positions and move the content during a drag; the
 * frame step measures speed, runs the glide and spring-back, and updates the bars. The two
 * KineticAxis members hold the limits and opacities, and the horizontal one never moves the
 * content with a drag.
 */
#include "widgets/KineticScroller.h"

#include "display/Stage.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

double sanitize(double size)
{
    // NaN, infinite and negative sizes become 0, so the clip rectangle and limits start from
    // usable numbers.
    return std::isfinite(size) ? std::max(0.0, size) : 0.0;
}

// How long a bar is for a view of `view` showing content `content` long.
double barLength(double view, double content)
{
    // The bar takes the same share of the view as the view takes of the content: view 300 and
    // content 1000 give 90.
    return content > 0 ? view * std::max(0.0, view / content) : 0;
}

} // namespace

KineticScroller::KineticScroller(std::shared_ptr<DisplayObject> content, double width, double height,
    std::optional<double> startOffset, std::optional<double> fixedTotalHeight, Host host)
    : m_content(std::move(content))
    , m_widthView(sanitize(width))
    , m_heightView(sanitize(height))
    , m_fixedTotalHeight(fixedTotalHeight)
    , m_hostKind(host)
{
    // The view clips the content (and the bars sit inside it).
    setClipRect(Rect { 0, 0, m_widthView, m_heightView });
    // The bars show only once something moves.
    m_vertical.setIndicatorOpacity(0);
    m_horizontal.setIndicatorOpacity(0);
    if (m_content) {
        if (startOffset)
            m_content->setY(*startOffset);
        // Read after the start offset is applied, so it holds the position the content really
        // starts from.
        m_autoscrollHeight = m_content->y();
        addChild(m_content);
        m_life += m_content->addEventListener(DisplayEventType::REMOVED, [this](const Event&) { destroy(); });
    }
    m_life += addEventListener(DisplayEventType::ADDED_TO_STAGE, [this](const Event&) { attach(); });
    m_life += addEventListener(DisplayEventType::REMOVED_FROM_STAGE, [this](const Event&) { destroy(); });
}

KineticScroller::~KineticScroller() = default;

double KineticScroller::totalScrollHeight() const
{
    // A fixed height wins over the measured one; without it the content is measured at each call,
    // so growth is picked up.
    if (m_fixedTotalHeight)
        return *m_fixedTotalHeight;
    return m_content ? m_content->height() : 0;
}

double KineticScroller::contentWidth() const
{
    return m_content ? m_content->width() : 0;
}

DisplayObject& KineticScroller::host()
{
    // Host::Content dereferences m_content, so attach checks the pointer before its first call
    // here.
    return m_hostKind == Host::Content ? *m_content : *this;
}

void KineticScroller::attach()
{
    // Can run again each time the scroller returns to the stage. It does nothing when the handlers
    // are already in place or the content has moved to another parent.
    if (attached() || !m_content || m_content->parent() != this)
        return;
    DisplayObject& on = host();
    m_handling += on.on<PointerEvent>(DisplayEventType::MOUSE_DOWN, [this](const PointerEvent& event) {
        if (!m_pressed)
            press(pointerIn(event));
    });
    m_handling += on.on<PointerEvent>(DisplayEventType::MOUSE_MOVE, [this](const PointerEvent& event) {
        if (m_pressed)
            move(pointerIn(event));
    });
    m_handling += on.on<PointerEvent>(DisplayEventType::MOUSE_UP, [this](const PointerEvent& event) {
        if (m_pressed)
            lift(pointerIn(event));
    });
    m_handling += on.addEventListener(DisplayEventType::ENTER_FRAME, [this](const Event&) { frame(); });

    // The bars are made once and reused after a later attach. They are added after the content so
    // that they are drawn above it, and take no mouse input so that they do not catch presses
    // meant for it.
    if (!m_scrollV) {
        m_scrollV = std::make_shared<Shape>();
        m_scrollV->setName("scrollV");
        m_scrollV->setMouseEnabled(false);
        m_scrollV->setX(m_widthView - kBarInset);
        m_scrollV->setAlpha(0);
        addChild(m_scrollV);
        m_scrollH = std::make_shared<Shape>();
        m_scrollH->setName("scrollH");
        m_scrollH->setMouseEnabled(false);
        m_scrollH->setY(m_heightView - kBarInset);
        m_scrollH->setAlpha(0);
        addChild(m_scrollH);
    }
}

// Ends a press without throwing the content. The capture is released only if this scroller's host
// holds it, so another object's capture stays untouched.
void KineticScroller::destroy()
{
    m_handling.clear();
    if (m_pressed) {
        m_pressed = false;
        m_isDragging = false;
        if (Stage* stage = this->stage(); stage && stage->pointerCapture().get() == &host())
            stage->releasePointerCapture();
    }
}

Point KineticScroller::pointerIn(const PointerEvent& event) const
{
    // The host may be the content, which moves: measure in the scroller's own space.
    return globalToLocal(event.stagePoint());
}

// ── pointer ──

void KineticScroller::press(Point at)
{
    // Leaves a capture held by another object alone.
    if (Stage* stage = this->stage(); stage && !stage->pointerCapture())
        stage->capturePointer(host());
    m_pressed = true;
    m_pointer = at;
    // The frame step measures the pointer's speed from here: a quick tap must not inherit a
    // jump from wherever the pointer was before.
    m_lastP = at;
    m_diff = {};
    m_firstP = at;
    m_firstPanelP = { m_content->x(), m_content->y() };
    // The limits are fixed here for the whole drag; content that grows meanwhile counts from the
    // next press.
    m_vertical.press(m_content->y(), m_heightView, totalScrollHeight());
    m_horizontal.press(m_content->x(), m_widthView, contentWidth());
    drawBars();
}

void KineticScroller::move(Point at)
{
    m_pointer = at;
    m_totalX = at.x - m_firstP.x;
    m_totalY = at.y - m_firstP.y;
    // Movement along either axis starts the drag, and it stays one until the release, even if the
    // pointer comes back within the threshold.
    if (m_vertical.passesThreshold(m_totalY) || m_horizontal.passesThreshold(m_totalX))
        m_isDragging = true;
    if (!m_isDragging)
        return;
    // The sideways band is worked out like the vertical one, but the content never moves sideways.
    m_totalX = m_horizontal.band(m_totalX);
    // Content pressed at -100 and pulled down by 125 has an upper limit of 100, so the band gives
    // 105 and the content stands at 5, slightly past its top.
    m_totalY = m_vertical.band(m_totalY);
    m_content->setY(m_firstPanelP.y + m_totalY);
}

void KineticScroller::lift(Point at)
{
    m_pointer = at;
    m_pressed = false;
    // Only a drag throws the content: a press that never passed the threshold leaves it still.
    if (m_isDragging) {
        m_isDragging = false;
        // The speed is the distance covered between the last two frame steps: 12 units there start
        // a glide of 12 per frame, and a pointer that rested for a frame gives no throw.
        m_vertical.setVelocity(m_diff.y);
    }
}

// ── frames ──

void KineticScroller::frame()
{
    if (!m_content)
        return;
    // Measured per frame and not per move event, so several moves between two frames add up to one
    // distance.
    m_diff = { m_pointer.x - m_lastP.x, m_pointer.y - m_lastP.y };
    m_lastP = m_pointer;
    const double total = totalScrollHeight();

    if (!m_isDragging) {
        m_content->setY(m_vertical.settle(m_content->y(), m_heightView, total));
        // Springing back sets the velocity to 0, so the bar fades during it and moves only in a
        // real glide.
        bool gliding = m_vertical.velocity() != 0;
        m_vertical.fadeIndicator(gliding);
        if (gliding)
            m_scrollV->setY(KineticAxis::indicatorTop(m_content->y(), m_heightView, total));

        double x = m_content->x();
        // Clears only a leftover of less than one unit; a larger sideways offset is kept.
        if ((x > 0 && x < 1) || (x > -1 && x < 0 && contentWidth() < m_widthView))
            m_content->setX(0);
        m_horizontal.fadeIndicator(false);
    } else {
        m_vertical.fadeIndicator(true);
        m_horizontal.fadeIndicator(true);
        m_scrollV->setY(KineticAxis::indicatorTop(m_content->y(), m_heightView, total));
        // The calculation is the same for both axes, so here it gives the bar's left edge.
        m_scrollH->setX(KineticAxis::indicatorTop(m_content->x(), m_widthView, contentWidth()));
    }
    m_scrollV->setAlpha(m_vertical.indicatorOpacity());
    m_scrollH->setAlpha(m_horizontal.indicatorOpacity());
}

// Called at each press, so the bar lengths match the content size at that moment and stay
// unchanged until the next one. The bars exist by then, because attach creates them along with the
// press handler.
void KineticScroller::drawBars()
{
    Graphics& v = m_scrollV->graphics();
    v.clear();
    v.beginFill(kBarColor, kBarAlpha);
    v.drawRoundRect(2, 0, kBarThickness, barLength(m_heightView, totalScrollHeight()), kBarCorner);
    v.endFill();
    Graphics& h = m_scrollH->graphics();
    h.clear();
    h.beginFill(kBarColor, kBarAlpha);
    h.drawRoundRect(0, 2, barLength(m_widthView, contentWidth()), kBarThickness, kBarCorner);
    h.endFill();
}

} // namespace quillo
