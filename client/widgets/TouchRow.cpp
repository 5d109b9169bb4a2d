/*
 * Keeps a row's size and highlight state and turns pointer events into item events. Each change of
 * size or state is stored first and then passed to the subclass's redraw(), which places its
 * labels with placeLabel() and paints the background with drawCard() or drawSheet(). Both of these
 * start from cleared graphics and finish by clipping the row to the size they were given.
 */
#include "widgets/TouchRow.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

constexpr std::uint32_t kCardFill = 0xEDEDF0;
constexpr std::uint32_t kCardSeparator = 0xC4C4CC;
constexpr std::uint32_t kSheetFill = 0xFFFFFF;
constexpr std::uint32_t kSheetSeparator = 0xB8B8C0;
constexpr std::uint32_t kSheetHighlight = 0xD8D8DC;
constexpr std::uint32_t kDarkSeparator = 0x5A2D00;
constexpr double kShadowDepth = 8;

// Sizes come from owners and from screen sizes: keep them finite and not negative.
double sanitize(double size)
{
    // NaN and infinity become 0, and so does -5. The finite test comes first because std::max
    // alone would let infinity through.
    return std::isfinite(size) ? std::max(0.0, size) : 0.0;
}

} // namespace

TouchRow::TouchRow()
{
    // With the children out of hit testing, a press on a text or icon has the row as its target,
    // which onPointer() insists on.
    setMouseChildren(false);
}

void TouchRow::setItemWidth(double width)
{
    m_itemWidth = sanitize(width);
    redraw();
}

void TouchRow::setItemHeight(double height)
{
    m_itemHeight = sanitize(height);
    redraw();
}

// The list un-highlights its pressed row on every step of a drag: only a change redraws.
void TouchRow::selectItem()
{
    if (m_selected)
        return;
    m_selected = true;
    redraw();
}

void TouchRow::unselectItem()
{
    if (!m_selected)
        return;
    m_selected = false;
    redraw();
}

void TouchRow::setMarked(bool marked)
{
    // Kept apart from the selection: a marked row stays highlighted after unselectItem().
    if (m_marked == marked)
        return;
    m_marked = marked;
    redraw();
}

void TouchRow::onPointer(const PointerEvent& event)
{
    // Only where the row itself is hit: a press bubbling through from elsewhere is not ours.
    if (event.target() != this)
        return;
    // A press is reported without selecting the row here. A release counts only if selectItem()
    // was called and not undone since, so un-highlighting during a drag keeps the release from
    // choosing the row.
    if (event.type() == DisplayEventType::MOUSE_DOWN)
        raiseItemEvent("itemPressed");
    else if (event.type() == DisplayEventType::MOUSE_UP && m_selected)
        raiseItemEvent("itemSelected");
}

std::shared_ptr<TextField> TouchRow::makeLabel(double size, std::uint32_t color)
{
    auto label = std::make_shared<TextField>();
    label->setFontSize(size);
    label->setColor(color);
    label->setMouseEnabled(false);
    return label;
}

void TouchRow::placeLabel(TextField& label, double x, double y, double width)
{
    label.setPosition(x, y);
    label.setWidth(std::max(0.0, width));
    // Measured from the label's current text, so the text has to be set before this call.
    label.setHeight(label.textHeight() + 2 * TextField::kGutter);
}

void TouchRow::drawCard(double width, double height)
{
    Graphics& g = graphics();
    g.clear();
    g.lineStyle(0);
    if (m_selected || m_marked) {
        g.beginFill(kHighlight, 0.9);
        g.drawRect(0, 0, width, height);
        g.endFill();
        drawInnerShadow(width, height, 0x000000, 0.35);
        // This fill stays open on purpose: the separator after the branches is drawn with
        // whichever colour was begun last.
        g.beginFill(kDarkSeparator);
    } else {
        g.beginFill(kCardFill);
        g.drawRect(0, 0, width, height);
        g.endFill();
        g.beginFill(kCardSeparator);
    }
    // At height 80 the line covers 79 to 80. At height 0.5 it starts at 0 and is 0.5 high, so it
    // never leaves the row.
    g.drawRect(0, std::max(0.0, height - 1), width, std::min(1.0, height));
    g.endFill();
    clipTo(width, height);
}

void TouchRow::drawSheet(double width, double height)
{
    Graphics& g = graphics();
    g.clear();
    g.lineStyle(0);
    if (m_selected || m_marked) {
        g.beginFill(kSheetHighlight, 0.9);
        g.drawRect(0, 0, width, height);
        g.endFill();
        drawInnerShadow(width, height, 0x202028, 0.4);
    } else {
        g.beginFill(kSheetFill);
        g.drawRect(0, 0, width, height);
        g.endFill();
        g.beginFill(kSheetSeparator);
        g.drawRect(0, std::max(0.0, height - 1), width, std::min(1.0, height));
        g.endFill();
    }
    clipTo(width, height);
}

void TouchRow::drawInnerShadow(double width, double height, std::uint32_t rgb, double alpha)
{
    // Four strips along the edges, dark at the edge and clear towards the middle.
    Graphics& g = graphics();
    // Half the size is the limit, so opposite strips meet but don't overlap: a row 10 high gets
    // strips 5 deep, not 8.
    double depthX = std::min(kShadowDepth, width / 2);
    double depthY = std::min(kShadowDepth, height / 2);
    std::vector<GradientStop> fade { { 0, { rgb, alpha } }, { 1, { rgb, 0 } } };
    auto strip = [&](Point from, Point to, Rect rect) {
        g.beginLinearGradient(from, to, fade);
        g.drawRect(rect.x, rect.y, rect.width, rect.height);
        g.endFill();
    };
    strip({ 0, 0 }, { 0, depthY }, { 0, 0, width, depthY });
    strip({ 0, height }, { 0, height - depthY }, { 0, height - depthY, width, depthY });
    strip({ 0, 0 }, { depthX, 0 }, { 0, 0, depthX, height });
    strip({ width, 0 }, { width - depthX, 0 }, { width - depthX, 0, depthX, height });
}

void TouchRow::clipTo(double width, double height)
{
    setClipRect(Rect { 0, 0, width, height });
}

} // namespace quillo
