#pragma once
// TouchListBase: the kinetic touch list that the four lists share. It shows its rows in a
// holder clipped to the view; the holder's vertical offset is the scroll position (0 at the
// top, negative when scrolled down). The list follows the finger once it has moved more than
// 40 from the press, resists past either end, glides on after a flick, springs back, shows a
// thin indicator while it moves, and turns press, hold and release on a row into itemSelected.
//
// What differs between the four lists is data (TouchListTraits) and the row and event types
// (TouchListOf).
//
// Scrolling moves only the holder. Rows stay in the holder wherever they are, but only those
// that reach into the view are shown, so a list of ten thousand rows draws (and hit-tests) as
// cheaply as one of ten; finding them starts from where the last search began. The holder keeps
// its rows in pages of kRowsPerPage (transparent groups at the holder's origin); a page without
// a row in view is hidden whole, so the renderer and the hit test pass over it in one step.
//
// Life: constructed → initialised the first time it is put on screen (owners that fill a list
// before showing it dispatch "addedToStage" on it themselves) → torn down by removeListItems()
// or when it is taken out of its parent, which also releases the holder and the indicator.
// The owner may tear the list down from inside its own itemSelected handler.

#include "display/Container.h"
#include "display/ScrollView.h"
#include "display/Shape.h"
#include "platform/Timers.h"
#include "widgets/ITouchRow.h"
#include "widgets/KineticAxis.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace quillo {

struct TouchListTraits {
    double tickMs { 23 };
    // Space below every row.
    double rowGap { 1 };
    // Whether the list raises a row's "PrivatChatUser" again as its own.
    bool passesPrivatChat { false };
    // Whether resize() stacks the rows again from the top (rows whose height follows their width).
    bool restacksOnResize { false };
};

class TouchListBase : public Container, public ScrollView {
public:
    // The pointer must travel more than this from the press before the list follows it.
    static constexpr double kScrollRatio = KineticTuning::touchList().dragThreshold;
    // The pressed row is highlighted on the tick that takes the count past this.
    static constexpr int kTapDelayTicks = 5;
    // The indicator: a rounded bar this wide, this far from the right edge.
    static constexpr double kIndicatorWidth = 4;
    static constexpr double kIndicatorMargin = 5;
    static constexpr std::size_t kRowsPerPage = 64;

    ~TouchListBase() override;

    // Takes the row at that position (in the order they were added) out; the rows below keep
    // their places.
    void removeListItem(std::size_t index);
    // Teardown: stops the tap delay and the tick, ends any drag, takes every row out.
    void removeListItems();
    // New view size: background, clip and indicator are rebuilt; every row gets the new width.
    void resize(double width, double height);

    double viewWidth() const { return m_viewWidth; }
    double viewHeight() const { return m_viewHeight; }
    double contentHeight() const { return m_contentHeight; }
    const TouchListTraits& traits() const { return m_traits; }

    // ── state, for the owner and for tests ──
    bool initialized() const { return m_state != State::Fresh; }
    std::size_t numItems() const { return m_order.size(); }
    std::shared_ptr<ITouchRow> rowAt(std::size_t index) const;
    // Marks the row as the owner's choice and unmarks every other (null: none marked).
    void markRow(const ITouchRow* row);
    // The holder's offset: 0 at the top, negative when scrolled down.
    double scrollPosition() const { return m_holder ? m_holder->y() : 0; }
    const Container* holder() const { return m_holder.get(); }
    const Shape* indicator() const { return m_indicator.get(); }
    double indicatorOpacity() const { return m_axis.indicatorOpacity(); }
    bool isTouching() const { return m_isTouching; }
    bool isPressed() const { return m_pressed; }
    double inertiaY() const { return m_axis.velocity(); }
    bool tapEnabled() const { return m_tapEnabled; }
    int tapDelayTime() const { return m_tapDelayTime; }
    bool tickRunning() const { return m_timer && m_timer->running(); }

    // ── ScrollView, for a driver that scrolls like a finger ──
    std::size_t scrollRowCount() const override { return m_order.size(); }
    const DisplayObject* scrollRow(std::size_t index) const override;
    Rect scrollRowRect(std::size_t index) const override;
    Rect scrollViewRect() const override { return { 0, 0, m_viewWidth, m_viewHeight }; }
    bool scrollAtRest() const override;
    bool scrollable() const override { return m_contentHeight > m_viewHeight; }
    void revealScrollRow(std::size_t index) override;
    bool chooseScrollRow(std::size_t index) override;

protected:
    TouchListBase(Timers& timers, double width, double height, TouchListTraits traits);

    void addRow(std::shared_ptr<ITouchRow> row);
    // Raises itemSelected, in the list's own event class, carrying the row.
    virtual void raiseItemSelected(const std::shared_ptr<ITouchRow>& row) = 0;
    // Rows were moved inside the holder (other than by adding them).
    void rowsMoved();

    void onPointer(const PointerEvent& event) override;

private:
    enum class State { Fresh, Running, Released };
    struct RowLink {
        std::shared_ptr<ITouchRow> row;
        Subscriptions listening;
        std::size_t page { 0 };
    };
    struct Slot {
        double top;
        double height;
        DisplayObject* view;
        std::size_t page;
    };

    void initialize();
    void release();
    void drawFrame();
    void redrawIndicator();
    void placeIndicator();
    void restack();
    void insertSlot(DisplayObject& view, ITouchRow& row);
    void showRowsInView();
    void hideShownRows();
    void setRowShown(const Slot& slot, bool shown);

    void press(double y);
    void move(double y);
    void lift();
    void cancelTap();
    void rowPressed(const std::shared_ptr<ITouchRow>& row);
    void rowSelected(const std::shared_ptr<ITouchRow>& row);
    void tick();

    Timers& m_timers;
    TouchListTraits m_traits;
    State m_state { State::Fresh };
    double m_viewWidth;
    double m_viewHeight;
    double m_contentHeight { 0 };

    std::shared_ptr<Container> m_holder;
    std::shared_ptr<Shape> m_indicator;
    std::unordered_map<const DisplayObject*, RowLink> m_rows;
    std::vector<std::shared_ptr<DisplayObject>> m_order; // the rows, in the order they were added
    std::vector<std::shared_ptr<Container>> m_pages; // the holder's children
    std::vector<int> m_pageRowsShown;
    std::size_t m_added { 0 };
    std::vector<Slot> m_slots; // every row, by its top
    double m_tallestRow { 0 };
    std::vector<std::size_t> m_shown; // slots of the rows reaching into the view, in order
    std::vector<std::size_t> m_inView; // scratch for the next m_shown
    static constexpr std::size_t kNoCandidate = static_cast<std::size_t>(-1);
    std::size_t m_firstCandidate { kNoCandidate }; // where the last search for rows in view began
    Subscriptions m_own;

    // Drag state; pointer positions are vertical coordinates in the list's own space.
    KineticAxis m_axis { KineticTuning::touchList() };
    bool m_pressed { false }; // following moves and the release; presses are ignored meanwhile
    bool m_isTouching { false };
    double m_firstY { 0 };
    double m_listY { 0 };
    double m_lastY { 0 };
    double m_diffY { 0 };
    double m_totalY { 0 };

    // Tap state.
    std::weak_ptr<ITouchRow> m_tapItem;
    bool m_tapEnabled { false };
    int m_tapDelayTime { 0 };

    std::unique_ptr<Timer> m_timer;
    Subscription m_ticking;
};

} // namespace quillo
