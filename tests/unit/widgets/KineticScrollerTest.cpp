// The kinetic scrollers on the fake clock's frames and a real stage: threshold, rubber band,
// spring-back, glide, bars, capture, destroy, and where the two scrollers differ.

#include "widgets/IphoneChatScroller.h"
#include "widgets/IphoneVideoScrollerV.h"

#include "display/Shape.h"
#include "display/Stage.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillo {
namespace {

constexpr double kFrame = 40; // 25 frames per second

// Content of a given size: a filled sheet, so that presses hit it.
std::shared_ptr<Container> sheet(double width, double height)
{
    auto content = std::make_shared<Container>();
    auto fill = std::make_shared<Shape>();
    fill->graphics().beginFill(0x336699);
    fill->graphics().drawRect(0, 0, width, height);
    fill->graphics().endFill();
    content->addChild(fill);
    return content;
}

// Pointer input goes in through the stage and time through the clock, and the result is read from
// the content's own position. Drag, release and settling thus run through the real event dispatch.
class ScrollerTest : public ::testing::Test {
protected:
    // With the stage attached, advancing the clock plays frames on it; glide, spring and bar
    // fading all depend on those.
    void SetUp() override { clock.attachStage(stage); }

    // A chat scroller 480 × 400 over content `height` tall, placed at `start`.
    void chat(double height, double start = 0)
    {
        content = sheet(480, height);
        // The total height passed in is at least the view height, so short content does not report
        // less than one view.
        scroller = std::make_shared<IphoneChatScroller>(content, 480, 400, start, std::max(height, 400.0));
        stage->addChild(scroller);
    }
    void frames(int n) { clock.advance(kFrame * n); }
    // Plays one frame at a time and notes the offset after each, so element 0 is the state after
    // the first frame.
    std::vector<double> offsetsOverFrames(int n)
    {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            frames(1);
            out.push_back(content->y());
        }
        return out;
    }

    test::ManualClock clock;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(480, 800);
    // chat() replaces this and the scroller. A test that calls it in a loop first takes the old
    // scroller off the stage, or both would remain there.
    std::shared_ptr<Container> content;
    std::shared_ptr<KineticScroller> scroller;
};

TEST_F(ScrollerTest, MovesWithinTenPixelsNeverMoveTheContent)
{
    struct Case {
        double dx, dy;
    };
    // Ten along one axis is still within the limit, and 7,7 is a distance of about 9.9.
    for (const Case& c : { Case { 0, 10 }, Case { 0, -10 }, Case { 10, 0 }, Case { 7, 7 } }) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        chat(2000, -500);
        stage->pointerDown(200, 200);
        frames(1);
        // The way is split into two moves with frames between, so a velocity could be picked up
        // from them if small moves were counted.
        stage->pointerMove(200 + c.dx / 2, 200 + c.dy / 2);
        frames(1);
        stage->pointerMove(200 + c.dx, 200 + c.dy);
        frames(1);
        EXPECT_FALSE(scroller->isDragging());
        stage->pointerUp(200 + c.dx, 200 + c.dy);
        // Enough frames for a wrongly started glide or spring to show in the offset.
        frames(30);
        EXPECT_EQ(content->y(), -500);
        EXPECT_EQ(content->x(), 0);
        EXPECT_EQ(scroller->inertiaY(), 0);
        stage->removeChild(*scroller);
    }
}

TEST_F(ScrollerTest, AQuickTapFarFromTheLastPointerDoesNotThrowTheContent)
{
    chat(2000, -500);
    // This tap leaves the pointer last seen at y = 50. If the second press did not start from its
    // own position, the jump of 300 would pass for a fast movement and set off a glide.
    stage->pointerDown(100, 50);
    stage->pointerUp(100, 50);
    frames(2);
    stage->pointerDown(100, 350); // far from where the pointer was last seen
    frames(1);
    stage->pointerUp(100, 350);
    frames(30);
    EXPECT_EQ(content->y(), -500);
}

TEST_F(ScrollerTest, PulledHundredPastTheTopShowsTenAndLosesAFifthPerFrame)
{
    chat(2000);
    stage->pointerDown(100, 100);
    // The content starts at its top, so all 100 are excess and the band shows their square root,
    // 10.
    stage->pointerMove(100, 200);
    EXPECT_TRUE(scroller->isDragging());
    EXPECT_EQ(content->y(), 10);
    frames(1);
    stage->pointerUp(100, 200);
    // The spring runs after the release, keeping 0.8 of the offset per frame: 10, 8, 6.4 and so
    // on.
    std::vector<double> offsets = offsetsOverFrames(12);
    EXPECT_NEAR(offsets[0], 8, 1e-9);
    EXPECT_NEAR(offsets[1], 6.4, 1e-9);
    EXPECT_NEAR(offsets[9], 10 * std::pow(0.8, 10), 1e-9);
    EXPECT_EQ(offsets[10], 0); // below 1: snapped
    EXPECT_EQ(scroller->inertiaY(), 0);
}

TEST_F(ScrollerTest, PulledPastTheBottomEasesBackByAFifthOfTheGap)
{
    chat(2000, -1600); // the bottom at the view's bottom
    stage->pointerDown(100, 300);
    stage->pointerMove(100, 200); // 100 up past the end: shows 10 past
    EXPECT_EQ(content->y(), -1610);
    stage->pointerUp(100, 200);
    frames(1);
    // A fifth of the 10 beyond the end is closed: −1610 becomes −1608, then the remaining 8 shrink
    // to 6.4.
    EXPECT_NEAR(content->y(), -1608, 1e-9);
    frames(1);
    EXPECT_NEAR(content->y(), -1606.4, 1e-9);
    // The gap falls below 1 after eleven frames and closes in the next, so 40 leave ample room.
    frames(40);
    EXPECT_NEAR(content->y(), -1600, 1e-9);
}

TEST_F(ScrollerTest, GlideDecaysFivePercentPerFrame)
{
    // Long content, so that the glide of less than 600 comes nowhere near the end at −19600 and
    // the spring does not interfere.
    chat(20000, -5000);
    stage->pointerDown(100, 300);
    frames(1);
    stage->pointerMove(100, 280);
    frames(1);
    stage->pointerMove(100, 250); // −30 during the last frame
    frames(1);
    stage->pointerUp(100, 250);
    // The velocity is the movement of the last frame, 250 − 280, not the whole drag of −50 or the
    // earlier −20.
    EXPECT_EQ(scroller->inertiaY(), -30);
    double before = content->y();
    double step = -30;
    int moved = 0;
    while (std::abs(step) > 1) {
        frames(1);
        EXPECT_NEAR(content->y() - before, step, 1e-9) << "frame " << moved + 1;
        before = content->y();
        step *= 0.95;
        ++moved;
    }
    // After 67 frames the step has decayed to 1 or less, so further frames must leave the content
    // alone.
    frames(5);
    EXPECT_EQ(content->y(), before);
    EXPECT_EQ(moved, 67);
}

TEST_F(ScrollerTest, SidewaysDragStartsADragButMovesNothingSideways)
{
    chat(2000, -300);
    stage->pointerDown(100, 200);
    // Sixty sideways is past the limit of ten, so this counts as a drag, but content as wide as
    // the view gets neither an offset nor a band.
    stage->pointerMove(160, 200);
    EXPECT_TRUE(scroller->isDragging());
    EXPECT_EQ(content->x(), 0);
    EXPECT_EQ(content->y(), -300);
    frames(3);
    // The bar brightens by a tenth per frame while the drag lasts.
    EXPECT_NEAR(scroller->scrollH()->alpha(), 0.3, 1e-12);
    stage->pointerUp(160, 200);
    frames(10);
    EXPECT_EQ(content->x(), 0);
    EXPECT_EQ(content->y(), -300);
    EXPECT_EQ(scroller->scrollH()->alpha(), 0);
}

TEST_F(ScrollerTest, AFractionalSidewaysOffsetSnapsToZero)
{
    struct Case {
        double contentWidth, x, expected;
    };
    const std::vector<Case> cases {
        { 480, 0.5, 0 }, // just right of the edge: snapped
        { 300, -0.5, 0 }, // narrower than the view, just left of the edge: snapped
        { 480, -0.5, -0.5 }, // as wide as the view: left alone
        { 480, 20, 20 }, // an owner's offset is kept
    };
    for (const Case& c : cases) {
        content = sheet(c.contentWidth, 2000);
        content->setX(c.x);
        scroller = std::make_shared<IphoneChatScroller>(content, 480, 400, 0, 2000);
        stage->addChild(scroller);
        // No press is needed: one idle frame is enough to tidy up the sideways offset.
        frames(1);
        EXPECT_EQ(content->x(), c.expected) << c.contentWidth << " " << c.x;
        stage->removeChild(*scroller);
    }
}

TEST_F(ScrollerTest, TheDragGoesOnOutsideTheViewWhileCaptured)
{
    chat(2000, -800);
    stage->pointerDown(100, 300);
    // The capture is taken at the press, before the pointer has moved far enough for a drag.
    EXPECT_EQ(stage->pointerCapture().get(), scroller.get());
    stage->pointerMove(100, 700); // below the view, over nothing
    // The move of 400 down stays within the free range of 800 above, so the content follows one to
    // one.
    EXPECT_EQ(content->y(), -400);
    stage->pointerUp(100, 700);
    EXPECT_FALSE(scroller->isPressed());
    EXPECT_EQ(stage->pointerCapture(), nullptr);
}

TEST_F(ScrollerTest, NegativeStartShowsTheContentsBottomAtTheViewsBottom)
{
    chat(1000, -(1000 - 400));
    EXPECT_EQ(scroller->autoscrollHeight(), -600);
    EXPECT_EQ(content->y() + 1000, 400);
    // −600 is exactly the end of the range, 400 − 1000, so the idle frames find nothing to spring
    // back.
    frames(10);
    EXPECT_EQ(content->y(), -600);
}

TEST_F(ScrollerTest, ContentShorterThanTheViewAlwaysEndsAtZero)
{
    content = sheet(480, 150);
    // This scroller takes no start or total height; it works from the content's own position and
    // height.
    scroller = std::make_shared<IphoneVideoScrollerV>(content, 480, 400);
    stage->addChild(scroller);
    stage->pointerDown(100, 100);
    stage->pointerMove(100, 0); // up 100: no free range, the band gives 10
    EXPECT_EQ(content->y(), -10);
    stage->pointerUp(100, 0);
    frames(30);
    EXPECT_EQ(content->y(), 0);

    // The second pull goes the other way, 200 down past the top, and has to settle at the same
    // place.
    stage->pointerDown(100, 100);
    stage->pointerMove(100, 300);
    stage->pointerUp(100, 300);
    frames(30);
    EXPECT_EQ(content->y(), 0);
}

TEST_F(ScrollerTest, BarsAreDrawnAtThePressAndFade)
{
    chat(2000, -500);
    const Shape& bar = *scroller->scrollV();
    // Both bars lie in a strip ten wide at the view's edge: 480 − 10 = 470 for the upright one,
    // 400 − 10 = 390 for the lower one.
    EXPECT_EQ(bar.x(), 470);
    EXPECT_EQ(scroller->scrollH()->y(), 390);
    stage->pointerDown(100, 300);
    // The press alone draws the bar, with no frame played and no drag begun.
    ASSERT_EQ(bar.graphics().commands().size(), 1u);
    const DrawCommand& drawn = bar.graphics().commands()[0];
    EXPECT_EQ(drawn.kind, DrawCommand::Kind::RoundRect);
    // The length is the view height times the visible share of the content: 400 × 400 / 2000 = 80.
    EXPECT_EQ(drawn.rect, (Rect { 2, 0, 6, 400 * (400.0 / 2000) }));
    EXPECT_EQ(drawn.fill.color, (Color { 0x888899, 0.5 }));
    const DrawCommand& across = scroller->scrollH()->graphics().commands().at(0);
    // The content is exactly as wide as the view, so this bar spans the full 480.
    EXPECT_EQ(across.rect, (Rect { 0, 2, 480, 6 }));

    // The pointer is still down but has not moved, and such frames count as idle for the fading.
    frames(12); // idle frames fade whatever opacity the bar had
    EXPECT_EQ(bar.alpha(), 0);
    // Fifty up is past the limit, so the bar starts to brighten again, reaching 0.4 after four
    // frames.
    stage->pointerMove(100, 250);
    frames(4);
    EXPECT_NEAR(bar.alpha(), 0.4, 1e-12);
    // The content is at −550 here, which puts the bar at 400 × 550 / 2000 = 110.
    EXPECT_NEAR(bar.y(), 400 * (-content->y() / 2000), 1e-9);
    stage->pointerUp(100, 250);
    frames(40);
    EXPECT_EQ(bar.alpha(), 0);
}

TEST_F(ScrollerTest, TakenOffTheStageItStopsListening)
{
    chat(2000);
    EXPECT_TRUE(scroller->attached());
    stage->pointerDown(100, 100);
    stage->pointerMove(100, 200);
    // Removed in mid-drag, with the content pulled 10 past the top: press, capture and frame
    // listening all have to end with it.
    stage->removeChild(*scroller);
    EXPECT_FALSE(scroller->attached());
    EXPECT_FALSE(scroller->isPressed());
    double y = content->y();
    frames(10);
    // The offset stays at 10, since no frame reaches the scroller any more to spring it back.
    EXPECT_EQ(content->y(), y);
    EXPECT_EQ(stage->pointerCapture(), nullptr);
}

TEST_F(ScrollerTest, LosingItsContentDestroysIt)
{
    chat(2000);
    // Taking the content away ends the scroller's listening, though nobody removed the scroller
    // itself. The frames afterwards must run without the content.
    scroller->removeChild(*content);
    EXPECT_FALSE(scroller->attached());
    frames(3);
}

TEST_F(ScrollerTest, VideoScrollerListensOnTheContentAndReadsItsHeightAtEachUse)
{
    content = sheet(480, 600);
    content->setY(-50);
    auto video = std::make_shared<IphoneVideoScrollerV>(content, 480, 400);
    scroller = video;
    EXPECT_EQ(content->y(), -50); // stays where it is
    EXPECT_EQ(video->autoscrollHeight(), -50);
    stage->addChild(scroller);
    // The frame listener sits on the content, not on the scroller, so it has to be taken off again
    // when the scroller leaves the stage; the content lives on with its owner.
    EXPECT_TRUE(content->hasEventListener(DisplayEventType::ENTER_FRAME));
    EXPECT_FALSE(scroller->hasEventListener(DisplayEventType::ENTER_FRAME));
    EXPECT_EQ(video->totalScrollHeight(), 600);

    // The column grows: the limits follow.
    auto more = sheet(480, 1400);
    // Both sheets start at the same place, so the height becomes the larger one, 1400, not the
    // sum.
    content->addChild(more);
    EXPECT_EQ(video->totalScrollHeight(), 1400);
    stage->pointerDown(100, 300);
    // The capture follows the listeners: here it is held by the content, while the chat scroller
    // holds it itself.
    EXPECT_EQ(stage->pointerCapture().get(), content.get());
    stage->pointerMove(100, -700); // up 1000: the end is 1000 below the press offset's reach
    // The end is now 400 − 1400 = −1000, which is 950 away from −50. The remaining 50 pass through
    // the band as their root, about 7.07.
    EXPECT_NEAR(content->y(), -50 - 950 - std::sqrt(50.0), 1e-9);
    stage->pointerUp(100, -700);
    frames(60);
    // The spring returns to the end worked out from the grown height, not to the one from
    // construction.
    EXPECT_NEAR(content->y(), 400 - 1400, 1e-9);

    stage->removeChild(*scroller);
    EXPECT_FALSE(content->hasEventListener(DisplayEventType::ENTER_FRAME));
}

} // namespace
} // namespace quillo
