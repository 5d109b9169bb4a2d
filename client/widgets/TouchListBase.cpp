#include "widgets/TouchListBase.h"

#include <algorithm>
#include <cmath>

namespace quillo {

namespace {

constexpr std::uint32_t kBackground = 0xF4F4F6;
constexpr std::uint32_t kIndicatorColor = 0x5A5A66;
constexpr const char* kItemPressed = "itemPressed";
constexpr const char* kItemSelected = "itemSelected";
constexpr const char* kPrivatChatUser = "PrivatChatUser";

// View sizes come from screen sizes: keep them finite and not negative.
double sanitize(double size)
{
    return std::isfinite(size) ? std::max(0.0, size) : 0.0;
}

} // namespace

TouchListBase::TouchListBase(Timers& timers, double width, double height, TouchListTraits traits)
    : m_timers(timers)
    , m_traits(traits)
    , m_viewWidth(sanitize(width))
    , m_viewHeight(sanitize(height))
{
    m_own += addEventListener(DisplayEventType::ADDED_TO_STAGE, [this](const Event&) { initialize(); });
    m_own += addEventListener(DisplayEventType::REMOVED, [this](const Event&) { release(); });
}

TouchListBase::~TouchListBase() = default;

// ── life ──

void TouchListBase::initialize()
{
    // Lets just the first call through, whether it comes from the stage event or from addRow, and
    // keeps a released list from being set up again.
    if (m_state != State::Fresh)
        return;
    m_state = State::Running;
    m_timer = std::make_unique<Timer>(m_timers, m_traits.tickMs);
    m_ticking = m_timer->addEventListener(Timer::TIMER, [this](const Event&) { tick(); });
    m_timer->start();
    m_contentHeight = 0;
    m_holder = std::make_shared<Container>();
    m_holder->setName("holder");
    addChild(m_holder);
    drawFrame();
    m_indicator = std::make_shared<Shape>();
    m_indicator->setName("indicator");
    m_indicator->setMouseEnabled(false);
    addChild(m_indicator);
    redrawIndicator();
}

void TouchListBase::removeListItems()
{
    m_tapEnabled = false;
    m_tapDelayTime = 0;
    m_tapItem.reset();
    if (m_timer)
        m_timer->stop();
    m_isTouching = false;
    m_pressed = false;
    m_contentHeight = 0;
    // Stop listening first: a row taken out must not reach the list any more.
    m_rows.clear();
    // Slots hold raw view pointers, so they go while m_order still owns the views.
    m_slots.clear();
    m_shown.clear();
    m_firstCandidate = kNoCandidate;
    m_tallestRow = 0;
    for (const auto& view : m_order)
        view->setVisible(true); // a row handed back is not left hidden
    m_order.clear();
    for (const auto& page : m_pages)
        page->removeChildren();
    m_pages.clear();
    m_pageRowsShown.clear();
    m_added = 0;
    if (m_holder)
        m_holder->removeChildren();
    if (m_indicator)
        redrawIndicator();
}

void TouchListBase::release()
{
    if (m_state == State::Released)
        return;
    // Has to come before the holder and the indicator are dropped, because it empties the one and
    // redraws the other.
    removeListItems();
    m_state = State::Released;
    m_ticking.reset();
    m_timer.reset();
    // Moving the pointer out leaves m_holder null before removeChild runs, so code reached during
    // the removal already sees a list without a holder.
    if (auto holder = std::move(m_holder))
        removeChild(*holder);
    if (auto indicator = std::move(m_indicator))
        removeChild(*indicator);
}

// ── rows ──

void TouchListBase::addRow(std::shared_ptr<ITouchRow> row)
{
    if (!row)
        return;
    // Rows need the holder; a list filled before anyone showed it sets itself up now.
    initialize();
    if (m_state == State::Released)
        return;
    DisplayObject& view = row->rowView();
    // A row is identified by its view; adding the same one again changes nothing.
    if (m_rows.contains(&view))
        return;

    // The content height so far is the new row's top: rows 40 high with a gap of 1 land at 0, 41
    // and 82.
    view.setY(m_contentHeight);
    RowLink link { row, {} };
    // The handlers sit on the row's own view, where a strong pointer could make the row keep
    // itself alive.
    std::weak_ptr<ITouchRow> weak = row;
    link.listening += view.addEventListener(kItemPressed, [this, weak](const Event&) {
        if (auto pressed = weak.lock())
            rowPressed(pressed);
    });
    link.listening += view.addEventListener(kItemSelected, [this, weak](const Event&) {
        if (auto selected = weak.lock())
            rowSelected(selected);
    });
    if (m_traits.passesPrivatChat) {
        link.listening += view.addEventListener(kPrivatChatUser, [this](const Event& event) {
            // Keeps the list alive through the dispatch even if a handler drops the owner's last
            // pointer to it.
            auto self = weak_from_this().lock();
            dispatchEvent(event);
        });
    }
    m_rows.emplace(&view, std::move(link));

    // The width goes in before the height is read, since a row's height may follow its width.
    row->setItemWidth(m_viewWidth);
    m_contentHeight += row->rowHeight() + m_traits.rowGap;
    view.setVisible(false);
    // m_added counts additions and is not lowered by removeListItem, so pages fill strictly in
    // turn: the 64th row (count 63) goes to page 0, the 65th to page 1.
    const std::size_t page = m_added++ / kRowsPerPage;
    if (page == m_pages.size()) {
        auto holderPage = std::make_shared<Container>();
        holderPage->setVisible(false);
        m_holder->addChild(holderPage);
        m_pages.push_back(std::move(holderPage));
        m_pageRowsShown.push_back(0);
    }
    // Must be set before insertSlot, which copies the page into the slot.
    m_rows.at(&view).page = page;
    m_order.push_back(view.shared_from_this());
    m_pages[page]->addChild(view.shared_from_this());
    insertSlot(view, *row);
    showRowsInView();
    redrawIndicator();
}

// Call this just for a real change of state: the page's count moves by one each time, and a
// repeated call would leave the page shown or hidden wrongly.
void TouchListBase::setRowShown(const Slot& slot, bool shown)
{
    slot.view->setVisible(shown);
    int& count = m_pageRowsShown[slot.page];
    count += shown ? 1 : -1;
    m_pages[slot.page]->setVisible(count > 0);
}

void TouchListBase::insertSlot(DisplayObject& view, ITouchRow& row)
{
    Slot slot { view.y(), row.rowHeight(), &view, m_rows.at(&view).page };
    auto at = std::upper_bound(
        m_slots.begin(), m_slots.end(), slot.top, [](double top, const Slot& other) { return top < other.top; });
    // Slots after the new one move up by one: forget what was shown and show it again.
    if (at != m_slots.end())
        hideShownRows();
    m_slots.insert(at, slot);
    m_firstCandidate = kNoCandidate;
    m_tallestRow = std::max(m_tallestRow, slot.height);
}

void TouchListBase::hideShownRows()
{
    for (std::size_t index : m_shown)
        setRowShown(m_slots[index], false);
    m_shown.clear();
}

// Slots carry copies of each row's top and height, so after a move they are all rebuilt from the
// views. Hiding comes first, while m_shown still matches the old slots.
void TouchListBase::rowsMoved()
{
    hideShownRows();
    m_slots.clear();
    m_firstCandidate = kNoCandidate;
    m_tallestRow = 0;
    if (!m_holder)
        return;
    for (const auto& view : m_order)
        insertSlot(*view, *m_rows.at(view.get()).row);
    showRowsInView();
}

void TouchListBase::showRowsInView()
{
    if (!m_holder)
        return;
    const double top = -m_holder->y();
    const double bottom = top + m_viewHeight;
    // No row starts more than the tallest row's height above the first one in view. Scrolling
    // moves the view a little at a time, so the first candidate is found by stepping from the
    // last one; a long way (a new set of slots, a jump) takes a binary search.
    const double from = top - m_tallestRow;
    constexpr std::size_t kMaxSteps = 32;
    std::size_t first = std::min(m_firstCandidate, m_slots.size());
    std::size_t steps = 0;
    while (first > 0 && m_slots[first - 1].top >= from && ++steps <= kMaxSteps)
        --first;
    while (first < m_slots.size() && m_slots[first].top < from && ++steps <= kMaxSteps)
        ++first;
    if (steps > kMaxSteps || m_firstCandidate > m_slots.size()) {
        first = static_cast<std::size_t>(std::lower_bound(m_slots.begin(), m_slots.end(), from, [](const Slot& slot, double y) {
            return slot.top < y;
        }) - m_slots.begin());
    }
    m_firstCandidate = first;

    std::vector<std::size_t>& inView = m_inView;
    inView.clear();
    for (std::size_t i = first; i < m_slots.size() && m_slots[i].top < bottom; ++i) {
        if (m_slots[i].top + m_slots[i].height > top)
            inView.push_back(i);
    }
    // Both lists are in slot order: touch only the rows that leave or enter the view.
    std::size_t a = 0, b = 0;
    while (a < m_shown.size() || b < inView.size()) {
        if (b == inView.size() || (a < m_shown.size() && m_shown[a] < inView[b])) {
            setRowShown(m_slots[m_shown[a++]], false);
        } else if (a == m_shown.size() || inView[b] < m_shown[a]) {
            setRowShown(m_slots[inView[b++]], true);
        } else {
            ++a, ++b;
        }
    }
    std::swap(m_shown, inView);
}

const DisplayObject* TouchListBase::scrollRow(std::size_t index) const
{
    return index < m_order.size() ? m_order[index].get() : nullptr;
}

Rect TouchListBase::scrollRowRect(std::size_t index) const
{
    if (index >= m_order.size() || !m_holder)
        return {};
    const DisplayObject& view = *m_order[index];
    // Pages stand at the holder's origin: a row's place in the holder is its own.
    return { view.x(), m_holder->y() + view.y(), m_viewWidth, m_rows.at(&view).row->rowHeight() };
}

bool TouchListBase::scrollAtRest() const
{
    if (!m_holder || m_pressed || m_isTouching || m_axis.velocity() != 0)
        return false;
    const double y = m_holder->y();
    return y <= 0 && y >= std::min(0.0, m_viewHeight - m_contentHeight);
}

std::shared_ptr<ITouchRow> TouchListBase::rowAt(std::size_t index) const
{
    if (index >= m_order.size())
        return nullptr;
    return m_rows.at(m_order[index].get()).row;
}

void TouchListBase::removeListItem(std::size_t index)
{
    if (index >= m_order.size())
        return;
    // This copy keeps the view alive after its entries in m_rows and m_order are erased.
    std::shared_ptr<DisplayObject> view = m_order[index];
    const std::size_t page = m_rows.at(view.get()).page;
    // Needs the slots as they were, since erasing one shifts the indexes in m_shown.
    // m_contentHeight stays as it is, matching the rows below, which do not move up.
    hideShownRows();
    m_rows.erase(view.get());
    m_order.erase(m_order.begin() + static_cast<std::ptrdiff_t>(index));
    std::erase_if(m_slots, [&view](const Slot& slot) { return slot.view == view.get(); });
    m_firstCandidate = kNoCandidate;
    view->setVisible(true);
    m_pages[page]->removeChild(*view);
    showRowsInView();
}

void TouchListBase::resize(double width, double height)
{
    m_viewWidth = sanitize(width);
    m_viewHeight = sanitize(height);
    if (!m_holder)
        return; // not set up yet, or released: the sizes wait for initialisation
    drawFrame();
    // Widths come first because heights may follow them, then the new tops, and last the slots,
    // which copy both.
    for (const auto& view : m_order)
        m_rows.at(view.get()).row->setItemWidth(m_viewWidth);
    if (m_traits.restacksOnResize)
        restack();
    rowsMoved();
    redrawIndicator();
}

// Stacks in the order of adding, which also closes gaps left by removed rows.
void TouchListBase::restack()
{
    double y = 0;
    for (const auto& view : m_order) {
        view->setY(y);
        y += m_rows.at(view.get()).row->rowHeight() + m_traits.rowGap;
    }
    m_contentHeight = y;
}

// ── drawing ──

void TouchListBase::drawFrame()
{
    // The list's own fill takes the pointer anywhere in its view and shows between the rows
    // wherever the holder's background has moved away.
    graphics().clear();
    graphics().beginFill(kBackground);
    graphics().drawRect(0, 0, m_viewWidth, m_viewHeight);
    graphics().endFill();
    setClipRect(Rect { 0, 0, m_viewWidth, m_viewHeight });

    Graphics& background = m_holder->graphics();
    background.clear();
    background.beginFill(kBackground);
    background.drawRect(0, 0, m_viewWidth, m_viewHeight);
    background.endFill();
}

void TouchListBase::redrawIndicator()
{
    Graphics& bar = m_indicator->graphics();
    bar.clear();
    if (m_contentHeight > m_viewHeight) {
        bar.beginFill(kIndicatorColor);
        bar.drawRoundRect(0, 0, kIndicatorWidth, m_viewHeight / m_contentHeight * m_viewHeight, kIndicatorWidth / 2);
        bar.endFill();
        m_axis.setIndicatorOpacity(0);
    }
    m_indicator->setX(m_viewWidth - kIndicatorMargin - kIndicatorWidth);
    m_indicator->setAlpha(m_axis.indicatorOpacity());
}

void TouchListBase::placeIndicator()
{
    m_indicator->setY(KineticAxis::indicatorTop(m_holder->y(), m_viewHeight, m_contentHeight));
}

// ── pointer ──

void TouchListBase::onPointer(const PointerEvent& event)
{
    if (!m_holder)
        return;
    const std::string& type = event.type();
    if (type == DisplayEventType::MOUSE_DOWN) {
        if (!m_pressed)
            press(event.localY());
    } else if (type == DisplayEventType::MOUSE_MOVE) {
        if (m_pressed)
            move(event.localY());
    } else if (type == DisplayEventType::MOUSE_UP) {
        if (m_pressed)
            lift();
    }
}

// Records where the pointer and the holder stand. Each move is worked out afresh from this pair,
// so the resistance past an end does not build up from move to move.
void TouchListBase::press(double y)
{
    m_pressed = true;
    m_firstY = y;
    m_listY = m_holder->y();
    m_axis.press(m_listY, m_viewHeight, m_contentHeight);
}

void TouchListBase::move(double y)
{
    m_totalY = y - m_firstY;
    // The flag stays set until the release, so a drag that comes back close to the press point
    // still moves the list.
    if (m_axis.passesThreshold(m_totalY))
        m_isTouching = true;
    if (!m_isTouching)
        return;
    // lastY survives between drags, so a drag's first step counts from where the last one ended.
    m_diffY = y - m_lastY;
    m_lastY = y;
    m_totalY = m_axis.band(m_totalY);
    m_holder->setY(m_listY + m_totalY);
    showRowsInView();
    cancelTap();
}

void TouchListBase::lift()
{
    m_pressed = false;
    if (m_isTouching) {
        m_isTouching = false;
        // The last step of the drag becomes the glide speed: 12 between the last two moves means a
        // speed of 12. A press that did not become a drag leaves the speed alone here.
        m_axis.setVelocity(m_diffY);
    }
    cancelTap();
}

// ── taps ──

void TouchListBase::cancelTap()
{
    // m_tapItem is kept, so each further move of a drag unselects the same row again.
    if (auto row = m_tapItem.lock()) {
        row->unselectItem();
        m_tapEnabled = false;
        m_tapDelayTime = 0;
    }
}

void TouchListBase::markRow(const ITouchRow* chosen)
{
    for (const auto& [view, link] : m_rows) {
        if (link.row)
            link.row->setMarked(link.row.get() == chosen);
    }
}

void TouchListBase::rowPressed(const std::shared_ptr<ITouchRow>& row)
{
    if (auto previous = m_tapItem.lock())
        previous->unselectItem();
    m_tapItem = row;
    // A press that stops a moving list (or one whose indicator still fades) is not a tap.
    if (m_axis.indicatorOpacity() == 0) {
        m_tapEnabled = true;
        m_tapDelayTime = 0;
    }
}

void TouchListBase::rowSelected(const std::shared_ptr<ITouchRow>& row)
{
    m_tapItem = row;
    // While the indicator shows, the release counts as the end of a scroll and selects nothing.
    if (m_axis.indicatorOpacity() != 0)
        return;
    // Cleared before the event goes out, so a later tick does not highlight the row after its
    // selection.
    m_tapEnabled = false;
    row->unselectItem();
    // The owner may tear the list down (and drop it) in its handler; the rest of this
    // release must still find a live list.
    auto self = weak_from_this().lock();
    raiseItemSelected(row);
}

// ── keyboard ──

void TouchListBase::revealScrollRow(std::size_t index)
{
    if (!m_holder || index >= m_order.size() || m_isTouching)
        return;
    const Rect row = scrollRowRect(index);
    const double top = row.y - m_holder->y(); // in the holder
    double y = m_holder->y();
    if (row.y < 0)
        y = -top;
    else if (row.y + row.height > m_viewHeight)
        y = m_viewHeight - (top + row.height);
    y = std::clamp(y, std::min(0.0, m_viewHeight - m_contentHeight), 0.0);
    if (y == m_holder->y())
        return;
    m_axis.setVelocity(0);
    m_holder->setY(y);
    showRowsInView();
}

bool TouchListBase::chooseScrollRow(std::size_t index)
{
    // A list still gliding (its indicator showing) takes no choice, from a finger or a key.
    if (!m_holder || index >= m_order.size() || m_pressed || m_axis.indicatorOpacity() != 0)
        return false;
    auto* view = m_order[index].get();
    auto link = m_rows.find(view);
    if (link == m_rows.end())
        return false;
    cancelTap();
    m_axis.setVelocity(0);
    // As a finger would: the row highlights, then the release chooses it.
    link->second.row->selectItem();
    rowSelected(link->second.row);
    return true;
}

// ── tick ──

void TouchListBase::tick()
{
    if (!m_holder)
        return;
    // Five ticks wait and the sixth highlights: with a 23 ms tick, roughly 115 to 138 ms after the
    // press.
    if (m_tapEnabled && ++m_tapDelayTime > kTapDelayTicks) {
        if (auto row = m_tapItem.lock())
            row->selectItem();
        m_tapDelayTime = 0;
        m_tapEnabled = false;
    }
    // During a drag the pointer alone places the holder; settling it here as well would pull it
    // away from the finger.
    if (!m_isTouching) {
        const double before = m_holder->y();
        m_holder->setY(m_axis.settle(before, m_viewHeight, m_contentHeight));
        if (m_holder->y() != before)
            showRowsInView();
        bool moving = m_axis.velocity() != 0;
        // Fading goes on after the glide has ended until the opacity is 0, the value rowPressed
        // and rowSelected wait for before they accept a tap.
        if (moving || m_axis.indicatorOpacity() > 0)
            m_axis.fadeIndicator(moving);
        if (moving)
            placeIndicator();
    } else {
        m_axis.fadeIndicator(true);
        placeIndicator();
    }
    m_indicator->setAlpha(m_axis.indicatorOpacity());
}

} // namespace quillo
