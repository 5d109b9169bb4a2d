// The user list on the fake clock and a real stage: drag, rubber band, spring-back, glide,
// indicator, tap delay and selection, showChatItem, teardown (also from inside the owner's
// itemSelected handler) and sizes.

#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"

#include "display/Stage.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo {
namespace {

constexpr double kTick = 23;
constexpr double kRow = 96; // owners' row height
constexpr double kPitch = 97; // row height + the gap

class TouchListTest : public ::testing::Test {
protected:
    // A list of `rows` user rows "u0", "u1", … in a view 480 × `height`, at the stage's top left.
    void make(double height, int rows)
    {
        // At least 200 of stage stays free below the list, so a pointer can be released outside
        // it. The tall view of 3000 gets a stage of 3200.
        stage = std::make_shared<Stage>(480, std::max(800.0, height + 200));
        list = std::make_shared<TouchList>(clock, 480, height);
        stage->addChild(list);
        for (int i = 0; i < rows; ++i) {
            auto row = std::make_shared<TouchListItemRenderer>();
            char name[16];
            std::snprintf(name, sizeof name, "u%d", i);
            row->setUsername(name);
            row->setItemHeight(kRow);
            list->addListItem(row);
        }
        // Assigning replaces the subscription of an earlier make(). The collected names are kept,
        // so tests that call make() in a loop clear them first.
        selecting = list->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED,
            [this](const ListItemEvent& event) { selected.push_back(event.renderer()->username()); });
    }

    void ticks(int n) { clock.advance(kTick * n); }
    // The pointer keeps to x 100 in all three helpers, so gestures are purely vertical.
    void press(double y) { stage->pointerDown(100, y); }
    void move(double y) { stage->pointerMove(100, y); }
    void release(double y) { stage->pointerUp(100, y); }
    // Offsets after each of `n` ticks.
    std::vector<double> offsetsOverTicks(int n)
    {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            ticks(1);
            out.push_back(list->scrollPosition());
        }
        return out;
    }
    ITouchListItemRenderer& row(std::size_t i)
    {
        auto found = list->itemAt(i);
        if (!found)
            throw std::out_of_range("no row " + std::to_string(i));
        return *found;
    }

    // Members are destroyed from the last to the first: the subscription goes before the vector
    // its handler fills, and the clock goes after the list that runs on it.
    test::ManualClock clock;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<TouchList> list;
    std::vector<std::string> selected;
    Subscription selecting;
};

// Compares offsets with a small tolerance, as repeated multiplication is not exact. A wrong count
// ends this helper before an index can run past the end.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "tick " << i + 1;
}

TEST_F(TouchListTest, InitialisesWhenPutOnScreen)
{
    // Built by hand because make() puts the list on the stage at once, and this test needs to see
    // it before that.
    stage = std::make_shared<Stage>(480, 800);
    list = std::make_shared<TouchList>(clock, 480, 400);
    EXPECT_FALSE(list->initialized());
    EXPECT_EQ(clock.activeTimers(), 0u);
    stage->addChild(list);
    EXPECT_TRUE(list->initialized());
    EXPECT_TRUE(list->tickRunning());
    ASSERT_NE(list->holder(), nullptr);
    EXPECT_EQ(list->clipRect(), (Rect { 0, 0, 480, 400 }));
    EXPECT_EQ(list->holder()->graphics().bounds(), (Rect { 0, 0, 480, 400 })); // the background

    // An owner that fills the list before showing it sends the notice itself.
    auto early = std::make_shared<TouchList>(clock, 480, 400);
    // Sets the list up while it is still off the stage, which starts its timer early.
    early->dispatchEvent(Event(DisplayEventType::ADDED_TO_STAGE));
    EXPECT_TRUE(early->initialized());
    stage->addChild(early); // the real notice does not set it up twice
    // One timer for each of the two lists; a third would mean that the second list was set up
    // twice.
    EXPECT_EQ(clock.activeTimers(), 2u);
}

TEST_F(TouchListTest, RowsStackWithTheGapAndTakeTheViewWidth)
{
    make(400, 3);
    EXPECT_EQ(list->numItems(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i).rowView().y(), kPitch * i);
        EXPECT_EQ(row(i).itemWidth(), 480);
    }
    // 3 × 97 = 291, so the gap below the last row belongs to the content.
    EXPECT_EQ(list->contentHeight(), 3 * kPitch);
}

TEST_F(TouchListTest, PulledFiftyPastTheTopReturnsInFourTicks)
{
    // The view is this tall to make room for a drag of 2500, whose square root is a round number.
    make(3000, 10);
    press(10);
    move(2510); // 2500 past the top: the band lets it go √2500 = 50
    EXPECT_TRUE(list->isTouching());
    EXPECT_EQ(list->scrollPosition(), 50);
    release(2510);
    // Each tick keeps three tenths of the distance: 50, 15, 4.5, 1.35. The next value would be
    // 0.405, and below 1 the list goes straight to its resting place.
    expectNear(offsetsOverTicks(5), { 15, 4.5, 1.35, 0, 0 });
}

TEST_F(TouchListTest, FlickGlidesWithTheLastStepDecaying)
{
    // 200 rows make 19400 of content, so the glide of about 290 stays far from either end and no
    // spring mixes in.
    make(400, 200);
    press(300);
    move(250);
    move(220); // last step −30
    release(220);
    EXPECT_EQ(list->scrollPosition(), -80);
    EXPECT_EQ(list->inertiaY(), -30);
    double before = list->scrollPosition();
    double step = -30;
    int moved = 0;
    while (std::abs(step) > 1) {
        ticks(1);
        // The first tick moves by the full last step; the decay to nine tenths applies from the
        // second tick on.
        EXPECT_NEAR(list->scrollPosition() - before, step, 1e-9) << "tick " << moved + 1;
        before = list->scrollPosition();
        step *= 0.9;
        ++moved;
    }
    // The leftover step, about 0.93, is dropped: further ticks neither move the list nor leave any
    // inertia.
    ticks(3);
    EXPECT_EQ(list->scrollPosition(), before);
    EXPECT_EQ(list->inertiaY(), 0);
    // 30 × 0.9^32 is about 1.03, still above 1, and 30 × 0.9^33 about 0.93, so the 33rd step is
    // the last.
    EXPECT_EQ(moved, 33);
}

TEST_F(TouchListTest, FlickPastTheEndSpringsBack)
{
    make(400, 10); // content 970, end at −570
    press(300);
    move(250);
    move(100);
    move(0); // last step −100, offset −300
    release(0);
    // From -300 a last step of -100 carries the list past the end at -570. Sixty ticks leave time
    // for both the overshoot and the way back.
    ticks(60);
    EXPECT_NEAR(list->scrollPosition(), 400 - 970, 1e-9);
    EXPECT_EQ(list->inertiaY(), 0);
}

TEST_F(TouchListTest, ShortContentFollowsWithTheBandAndSpringsBackWithPointEight)
{
    make(400, 2); // 194 in a 400 view
    press(300);
    move(200);
    EXPECT_EQ(list->scrollPosition(), -10); // −√100 from 0
    release(200);
    std::vector<double> offsets = offsetsOverTicks(11);
    EXPECT_NEAR(offsets[0], -8, 1e-9);
    EXPECT_NEAR(offsets[1], -6.4, 1e-9);
    EXPECT_NEAR(offsets[2], -5.12, 1e-9);
    // After ten ticks about -1.07 is left, still more than 1 away. The eleventh would give about
    // -0.86, so the list snaps to 0.
    EXPECT_NEAR(offsets[9], -10 * std::pow(0.8, 10), 1e-9);
    EXPECT_EQ(offsets[10], 0);
}

TEST_F(TouchListTest, MovesWithinTheThresholdLeaveTheListStill)
{
    make(400, 200);
    press(150);
    move(190); // 40: not more than the threshold
    EXPECT_FALSE(list->isTouching());
    EXPECT_EQ(list->scrollPosition(), 0);
    // The distance counts from the press at 150, not from the last move at 190. Once past the
    // threshold the list follows the full 41, without subtracting the 40.
    move(109); // −41
    EXPECT_TRUE(list->isTouching());
    EXPECT_EQ(list->scrollPosition(), -41);
}

TEST_F(TouchListTest, HighlightOnTheSixthTickAndSelectionOnlyAfterIt)
{
    struct Case {
        int ticksHeld;
        bool highlighted;
    };
    // 5 and 6 are the two sides of the limit; 1 and 9 show that nothing else happens well before
    // or after it.
    for (const Case& c : { Case { 1, false }, Case { 5, false }, Case { 6, true }, Case { 9, true } }) {
        SCOPED_TRACE(c.ticksHeld);
        selected.clear();
        make(400, 200);
        press(150); // row u1
        EXPECT_TRUE(list->tapEnabled());
        ticks(c.ticksHeld);
        EXPECT_EQ(row(1).isSelected(), c.highlighted);
        release(150);
        // The release takes the highlight away in either case, also when it has just selected the
        // row.
        EXPECT_FALSE(row(1).isSelected());
        EXPECT_EQ(selected, c.highlighted ? std::vector<std::string> { "u1" } : std::vector<std::string> {});
        EXPECT_FALSE(list->tapEnabled());
    }
}

TEST_F(TouchListTest, AMoveOfMoreThanFortyCancelsTheHighlight)
{
    struct Case {
        double distance;
        bool selects;
    };
    for (const Case& c : { Case { 40, true }, Case { 41, false }, Case { -41, false } }) {
        SCOPED_TRACE(c.distance);
        selected.clear();
        make(400, 200);
        // u1 covers 97 to 193, so the three end points 185, 186 and 104 all lie within its
        // starting place. The distance decides the outcome, not a change of row.
        press(145);
        ticks(6);
        ASSERT_TRUE(row(1).isSelected());
        move(145 + c.distance);
        EXPECT_EQ(row(1).isSelected(), c.selects);
        // Dropping the highlight and starting to drag happen together, so a gesture is either a
        // tap or a drag.
        EXPECT_EQ(list->isTouching(), !c.selects);
        release(145 + c.distance);
        EXPECT_EQ(selected.size(), c.selects ? 1u : 0u);
    }
}

TEST_F(TouchListTest, ReleaseOverAnotherRowSelectsNothing)
{
    make(400, 200);
    press(150);
    ticks(6);
    release(250); // over u2, which is not highlighted; the pointer never moved
    // u2 is under the pointer but not highlighted, and u1 is highlighted but not under the
    // pointer, so neither reports a selection.
    EXPECT_TRUE(selected.empty());
    EXPECT_FALSE(row(1).isSelected());
}

TEST_F(TouchListTest, PressOnAMovingListStopsItAndStartsNoTap)
{
    make(400, 200);
    press(300);
    move(250);
    move(200);
    release(200);
    ticks(2);
    // Makes sure the list is still gliding; on a resting list the press below would start a normal
    // tap.
    ASSERT_NE(list->inertiaY(), 0);
    EXPECT_GT(list->indicatorOpacity(), 0);
    press(150);
    EXPECT_EQ(list->inertiaY(), 0);
    EXPECT_FALSE(list->tapEnabled());
    // More than the six ticks a highlight needs, so a tap started by mistake would show up as a
    // selection.
    ticks(8);
    release(150);
    EXPECT_TRUE(selected.empty());
}

TEST_F(TouchListTest, ShortContentTakesNoTapWhileTheIndicatorFadesOut)
{
    make(400, 2);
    // With short content the indicator starts fully opaque though it draws nothing, and this
    // opacity holds back taps until it has faded.
    EXPECT_EQ(list->indicatorOpacity(), 1);
    EXPECT_TRUE(list->indicator()->graphics().empty()); // nothing to show with short content
    press(50);
    EXPECT_FALSE(list->tapEnabled());
    release(50);
    ticks(9);
    EXPECT_GT(list->indicatorOpacity(), 0);
    // The opacity falls by a tenth per tick, so it takes exactly ten ticks to get from 1 to 0.
    ticks(1);
    EXPECT_EQ(list->indicatorOpacity(), 0);
    press(50);
    EXPECT_TRUE(list->tapEnabled());
}

TEST_F(TouchListTest, IndicatorShowsWhileMovingAndFades)
{
    make(400, 200);
    const Shape& bar = *list->indicator();
    EXPECT_EQ(list->indicatorOpacity(), 0);
    // The view's share of the content, scaled to the view: 400 / 19400 × 400, about 8.2.
    EXPECT_NEAR(bar.height(), 400.0 / (200 * kPitch) * 400, 1e-9);
    EXPECT_EQ(bar.x(), 480 - 5 - 4);
    EXPECT_EQ(bar.width(), 4);

    press(300);
    move(100);
    ticks(3);
    EXPECT_NEAR(bar.alpha(), 0.3, 1e-12);
    // The bar's top stands at the same fraction of the view as the offset does of the content: 400
    // × 200 / 19400, about 4.1.
    EXPECT_NEAR(bar.y(), 400 * (-list->scrollPosition() / list->contentHeight()), 1e-9);
    release(100); // no last step after the first move: lastY was 0, so a big one
    // The fade-in goes on after the release because the list is still gliding.
    ticks(1);
    EXPECT_NEAR(bar.alpha(), 0.4, 1e-12);
    while (list->inertiaY() != 0)
        ticks(1);
    // Ten ticks are enough to fade out even from full opacity.
    ticks(10);
    EXPECT_EQ(bar.alpha(), 0);
}

TEST_F(TouchListTest, ReleaseOutsideTheListIsNotSeen)
{
    make(400, 200);
    press(150);
    move(100);
    release(600); // below the list's view
    // The list hears of a release only when it happens over it, so press and drag both stay in
    // force.
    EXPECT_TRUE(list->isPressed());
    EXPECT_TRUE(list->isTouching());
    ticks(5);
    EXPECT_EQ(list->scrollPosition(), -50); // still held: no spring, no glide
    move(80); // back over the list: the same press goes on
    // Measured from the original press at 150: 80 - 150 = -70.
    EXPECT_EQ(list->scrollPosition(), -70);
    release(80);
    EXPECT_FALSE(list->isPressed());
    EXPECT_FALSE(list->isTouching());
}

TEST_F(TouchListTest, ShowChatItem)
{
    make(400, 5);
    auto positions = [this] {
        std::vector<double> ys;
        for (std::size_t i = 0; i < list->numItems(); ++i)
            ys.push_back(row(i).rowView().y());
        return ys;
    };
    const std::vector<double> start = positions();

    // An unknown name must change neither the order nor any row's flag.
    list->showChatItem("nobody", "true");
    EXPECT_EQ(positions(), start);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(row(i).privatchat(), "");

    list->showChatItem("u0", "true"); // already on top: only the flag
    EXPECT_EQ(positions(), start);
    EXPECT_EQ(row(0).privatchat(), "true");
    EXPECT_TRUE(dynamic_cast<TouchListItemRenderer&>(row(0)).myChatIcon().visible());

    list->showChatItem("u3", "true");
    EXPECT_EQ(row(3).rowView().y(), 0);
    // The two rows swap places: u0 goes to 3 × 97 = 291, and the rows between them stay put.
    EXPECT_EQ(row(0).rowView().y(), 3 * kPitch);
    EXPECT_EQ(row(3).privatchat(), "true");
    EXPECT_EQ(row(1).rowView().y(), kPitch);
}

TEST_F(TouchListTest, OnlyRowsReachingIntoTheViewAreShown)
{
    make(400, 200);
    // Lists the visible rows by index, not by their place on screen, so a row moved to the top
    // still appears late in the result.
    auto shown = [this] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list->numItems(); ++i) {
            if (row(i).rowView().visible())
                names.push_back(row(i).username());
        }
        return names;
    };
    auto pagesShown = [this] {
        std::vector<std::size_t> pages;
        for (std::size_t i = 0; i < list->holder()->numChildren(); ++i) {
            if (list->holder()->childAt(i)->visible())
                pages.push_back(i);
        }
        return pages;
    };
    EXPECT_EQ(list->numItems(), 200u); // all in the holder, 64 to a page
    // 200 rows at 64 to a page fill three pages and start a fourth.
    EXPECT_EQ(list->holder()->numChildren(), 4u);
    // u4 begins at 388 and so reaches 12 pixels into the 400 view; u5 begins at 485.
    EXPECT_EQ(shown(), (std::vector<std::string> { "u0", "u1", "u2", "u3", "u4" }));
    EXPECT_EQ(pagesShown(), std::vector<std::size_t> { 0 });
    press(300);
    move(100); // offset −200: u2 (194 … 290) to u6 (582 … 678)
    EXPECT_EQ(shown(), (std::vector<std::string> { "u2", "u3", "u4", "u5", "u6" }));
    release(100);
    ticks(60); // glides back to the top
    EXPECT_EQ(list->scrollPosition(), 0);
    EXPECT_EQ(shown(), (std::vector<std::string> { "u0", "u1", "u2", "u3", "u4" }));

    list->showChatItem("u150", "true"); // u150 to the top, u0 to u150's place
    EXPECT_EQ(shown(), (std::vector<std::string> { "u1", "u2", "u3", "u4", "u150" }));
    // Index 150 lies on page 2, which holds 128 to 191. The row stays on that page when it moves
    // to the top, so a page's visibility must follow where its rows now are.
    EXPECT_EQ(pagesShown(), (std::vector<std::size_t> { 0, 2 }));
    // Moving the row must also move where it can be touched.
    EXPECT_EQ(stage->hitTest({ 100, 20 }).get(), &row(150).rowView());

    list->resize(480, 200);
    EXPECT_EQ(shown(), (std::vector<std::string> { "u1", "u2", "u150" })); // u2 shows its top 6 pixels
    DisplayObject& kept = row(3).rowView();
    // Holds the row beyond its removal from the list, so that it can still be examined. At y 291
    // it lies outside the 200 view and is hidden at this moment.
    auto keep = kept.shared_from_this();
    list->removeListItems();
    EXPECT_TRUE(kept.visible()); // handed back as it came
}

TEST_F(TouchListTest, RemoveListItemKeepsThePlacesOfTheOthers)
{
    make(400, 4);
    list->removeListItem(1);
    ASSERT_EQ(list->numItems(), 3u);
    EXPECT_EQ(row(1).username(), "u2");
    // The index moves up by one but the place does not: u2 stays at 194, with a hole where u1 was.
    EXPECT_EQ(row(1).rowView().y(), 2 * kPitch);
    EXPECT_EQ(list->contentHeight(), 4 * kPitch);
    list->removeListItem(3); // past the end
    EXPECT_EQ(list->numItems(), 3u);
}

TEST_F(TouchListTest, TeardownTwiceAndRemovalStayConsistent)
{
    make(400, 200);
    press(150);
    // Starts a drag, so the teardown happens in the middle of a gesture and has to end it.
    move(50);
    list->removeListItems();
    list->removeListItems();
    EXPECT_EQ(list->numItems(), 0u);
    EXPECT_EQ(list->contentHeight(), 0);
    EXPECT_FALSE(list->tickRunning());
    EXPECT_FALSE(list->isTouching());
    EXPECT_FALSE(list->isPressed());
    // The release of the drag that was cut off arrives after the rows are gone.
    release(50);
    ticks(10);

    stage->removeChild(*list); // taken off the panel: holder and indicator are let go
    EXPECT_EQ(list->holder(), nullptr);
    EXPECT_EQ(list->indicator(), nullptr);
    EXPECT_EQ(clock.activeTimers(), 0u);
    // Holder and indicator are gone by now, so each of these calls has to cope without them.
    list->removeListItems();
    list->resize(300, 300);
    list->showChatItem("u1", "true");
    list->addListItem(std::make_shared<TouchListItemRenderer>()); // never refilled
    EXPECT_EQ(list->numItems(), 0u);
}

TEST_F(TouchListTest, OwnerTearsTheListDownInsideItsItemSelectedHandler)
{
    make(400, 200);
    // Does not keep the list alive, so it can show whether the list was really destroyed.
    std::weak_ptr<TouchList> weak = list;
    // Keeps the pressed row alive after its list is gone, so its highlight can be checked at the
    // end.
    auto pressed = row(1).rowView().sharedAs<TouchListItemRenderer>();
    Subscription owner = list->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED, [this](const ListItemEvent&) {
        list->removeListItems();
        // Stage and fixture each hold the list, so both must let go before it can be destroyed.
        stage->removeChild(*list);
        list.reset(); // the owner drops it: the rest of the release must not touch freed memory
    });
    press(150);
    ticks(6);
    release(150);
    EXPECT_EQ(selected, std::vector<std::string> { "u1" });
    EXPECT_TRUE(weak.expired());
    // The highlight is cleared even though the list was dropped in the middle of handling the
    // release.
    EXPECT_FALSE(pressed->isSelected());
    EXPECT_EQ(clock.activeTimers(), 0u);
    ticks(10);
    press(150);
    release(150);
}

TEST_F(TouchListTest, ResizeToZeroAndToAHugeSize)
{
    make(400, 20);
    list->resize(0, 0);
    EXPECT_EQ(list->clipRect(), (Rect { 0, 0, 0, 0 }));
    EXPECT_EQ(row(0).itemWidth(), 0);
    // Zero width does not change the stacking: the content stays at 20 × 97 = 1940.
    EXPECT_EQ(list->contentHeight(), 20 * kPitch);
    ticks(20);
    EXPECT_EQ(list->scrollPosition(), 0);

    list->resize(1e9, 1e9);
    EXPECT_EQ(row(5).itemWidth(), 1e9);
    EXPECT_EQ(row(5).rowView().y(), 5 * kPitch); // rows keep their places
    EXPECT_TRUE(list->indicator()->graphics().empty());
    // A drag of 400 on content far shorter than the view: the list gives way a little and must be
    // back at 0 within the 30 ticks.
    press(100);
    move(500);
    release(500);
    ticks(30);
    EXPECT_EQ(list->scrollPosition(), 0);

    // Negative and not-a-number sizes both count as 0. A NaN that got through would spread into
    // the offset at the next tick, which the last check would show.
    list->resize(-5, std::nan(""));
    EXPECT_EQ(list->viewWidth(), 0);
    EXPECT_EQ(list->viewHeight(), 0);
    ticks(5);
    EXPECT_TRUE(std::isfinite(list->scrollPosition()));
}

TEST_F(TouchListTest, ResizeRedrawsTheIndicatorAndRowWidths)
{
    make(400, 200);
    ticks(12);
    list->resize(320, 600);
    EXPECT_EQ(row(0).itemWidth(), 320);
    // The inset from the right edge is the same as at the old width: 5 of margin and 4 of bar.
    EXPECT_EQ(list->indicator()->x(), 320 - 9);
    EXPECT_NEAR(list->indicator()->height(), 600.0 / (200 * kPitch) * 600, 1e-9);
    // A resize alone must not make the indicator appear.
    EXPECT_EQ(list->indicatorOpacity(), 0);
    EXPECT_EQ(list->holder()->graphics().bounds(), (Rect { 0, 0, 320, 600 }));
}

} // namespace
} // namespace quillo
