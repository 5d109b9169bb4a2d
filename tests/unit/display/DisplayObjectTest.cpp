/*
 * Exercises the display tree: sizes and scales, coordinate transforms, adding and removing
 * children, stage notices, frames and button presses. Most tests build a small tree of containers
 * with rectangles of known size as leaves, change one thing and read back the numbers. Tests that
 * need notices, frame ticks or pointer input put the tree under a Stage, which passes them down to
 * the objects on it. No window or real input is involved, as ticks and pointer events are direct
 * calls on the stage.
 */
#include "display/Button.h"
#include "display/Container.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

// The rectangle starts at the shape's own origin, so at scale 1 its width and height are exactly w
// and h. That is what makes the figures in the tests easy to work out.
std::shared_ptr<Shape> box(double w, double h, std::string name = {})
{
    auto shape = std::make_shared<Shape>();
    shape->setName(std::move(name));
    shape->graphics().beginFill(0xFF0000);
    shape->graphics().drawRect(0, 0, w, h);
    return shape;
}

// Compares with a small tolerance because a quarter turn worked out in floating point need not
// land on whole numbers.
void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// A clip has no size of its own, only that of its contents, so a new width becomes a scale: 440 /
// 400 = 1.1, and later for the height 100 / 200 = 0.5.
TEST(DisplayObject, SettingAClipsWidthScalesIt)
{
    auto clip = std::make_shared<Container>();
    clip->addChild(box(400, 200));
    clip->setWidth(440);
    EXPECT_DOUBLE_EQ(clip->scaleX(), 1.1);
    EXPECT_DOUBLE_EQ(clip->width(), 440);
    EXPECT_DOUBLE_EQ(clip->scaleY(), 1); // the other axis keeps its scale
    clip->setHeight(100);
    EXPECT_DOUBLE_EQ(clip->scaleY(), 0.5);
    EXPECT_DOUBLE_EQ(clip->height(), 100);
}

// The shape stretches, 100 / 50 = 2, while a text field and a video surface take the new size as
// their box and stay at scale 1.
TEST(DisplayObject, SettingAShapesWidthScalesItButATextFieldsSetsTheBox)
{
    auto shape = box(50, 10);
    shape->setWidth(100);
    EXPECT_DOUBLE_EQ(shape->scaleX(), 2);

    TextField field;
    field.setWidth(300);
    field.setHeight(40);
    EXPECT_DOUBLE_EQ(field.scaleX(), 1);
    EXPECT_DOUBLE_EQ(field.boxWidth(), 300);
    EXPECT_DOUBLE_EQ(field.width(), 300);

    VideoSurface video;
    video.setWidth(640);
    EXPECT_DOUBLE_EQ(video.scaleX(), 1);
    EXPECT_DOUBLE_EQ(video.width(), 640);
}

// With contents 0 wide no scale could reach 100, so the scale has to stay 1 instead of coming from
// a division by zero.
TEST(DisplayObject, SettingTheWidthOfAnEmptyClipChangesNothing)
{
    Container empty;
    empty.setWidth(100);
    EXPECT_DOUBLE_EQ(empty.scaleX(), 1);
    EXPECT_DOUBLE_EQ(empty.width(), 0);
}

TEST(DisplayObject, RotationTurnsClockwiseAboutTheOwnOrigin)
{
    auto parent = std::make_shared<Container>();
    auto child = box(100, 20);
    parent->addChild(child);
    child->setPosition(50, 50);
    child->setRotation(90);
    // The child's x axis now points down the screen.
    expectNear(child->localToGlobal({ 10, 0 }), { 50, 60 });
    // The local point (0, 10) turns to (-10, 0), and adding the position (50, 50) gives (40, 50).
    expectNear(child->localToGlobal({ 0, 10 }), { 40, 50 });
    expectNear(child->localToGlobal({ 0, 0 }), { 50, 50 }); // the origin stays put
    expectNear(child->globalToLocal({ 50, 60 }), { 10, 0 });
    // The 100 by 20 box lies on its side in the parent: x runs from 50 - 20 = 30 to 50, and y from
    // 50 to 150.
    Rect bounds = child->getBounds(parent.get());
    EXPECT_NEAR(bounds.x, 30, 1e-9);
    EXPECT_NEAR(bounds.y, 50, 1e-9);
    EXPECT_NEAR(bounds.width, 20, 1e-9);
    EXPECT_NEAR(bounds.height, 100, 1e-9);
}

TEST(DisplayObject, TransformsComposeDownTheTree)
{
    auto outer = std::make_shared<Container>();
    auto inner = std::make_shared<Container>();
    auto leaf = box(10, 10);
    outer->addChild(inner);
    inner->addChild(leaf);
    outer->setPosition(100, 0);
    outer->setScaleX(2);
    inner->setPosition(5, 5);
    leaf->setPosition(1, 1);
    // Going up the tree, (0, 0) becomes (1, 1) in inner and (6, 6) in outer. Outer then doubles x
    // and adds 100, giving 112, and leaves y at 6.
    expectNear(leaf->localToGlobal({ 0, 0 }), { 112, 6 });
    expectNear(leaf->globalToLocal({ 112, 6 }), { 0, 0 });
    EXPECT_DOUBLE_EQ(outer->width(), 20);
}

TEST(Container, AddingAChildAgainBringsItToTheTop)
{
    Container clip;
    auto a = box(1, 1, "a"), b = box(1, 1, "b"), c = box(1, 1, "c");
    clip.addChild(a);
    clip.addChild(b);
    clip.addChild(c);
    // The child leaves its old slot before it goes to the end, so the order becomes b, c, a and
    // the count stays 3.
    clip.addChild(a);
    ASSERT_EQ(clip.numChildren(), 3u);
    EXPECT_EQ(clip.childAt(0)->name(), "b");
    EXPECT_EQ(clip.childAt(2)->name(), "a");
    clip.addChildAt(a, 0);
    EXPECT_EQ(clip.childAt(0)->name(), "a");
}

TEST(Container, AddingAChildOfAnotherClipMovesIt)
{
    Container first, second;
    auto child = box(1, 1);
    first.addChild(child);
    second.addChild(child);
    EXPECT_EQ(first.numChildren(), 0u);
    EXPECT_EQ(child->parent(), &second);
}

TEST(Container, AClipCannotHoldItsOwnAncestor)
{
    auto outer = std::make_shared<Container>();
    auto inner = std::make_shared<Container>();
    outer->addChild(inner);
    // This would close a loop in the tree. The call is ignored without an error, and both objects
    // keep the parents they had.
    inner->addChild(outer);
    EXPECT_EQ(inner->numChildren(), 0u);
    EXPECT_EQ(outer->parent(), nullptr);
}

TEST(Container, FindsNamedChildrenByDottedPath)
{
    Container screen;
    auto videos = std::make_shared<Container>();
    videos->setName("video_container");
    videos->addChild(box(1, 1, "user_video"));
    screen.addChild(videos);
    screen.addChild(box(1, 1, "output_txt"));

    EXPECT_EQ(screen.find("output_txt")->name(), "output_txt");
    EXPECT_EQ(screen.find("video_container.user_video")->name(), "user_video");
    EXPECT_NE(screen.find<Shape>("video_container.user_video"), nullptr);
    EXPECT_EQ(screen.find<TextField>("output_txt"), nullptr); // wrong kind
    // Each miss gives a null pointer: an empty path, an unknown name, a trailing dot, a step into
    // a shape that has no children, and an unknown last part.
    for (const char* absent : { "", "nothing", "video_container.", "output_txt.inner", "video_container.none" })
        EXPECT_EQ(screen.find(absent), nullptr) << absent;
}

// The test still owns the child when the clip is destroyed, so the clip has to clear the child's
// parent pointer or it would be left dangling.
TEST(Container, ParentDiesFirstLeavesChildWithoutParent)
{
    auto child = box(1, 1);
    {
        Container clip;
        clip.addChild(child);
    }
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(Container, StageNoticesReachTheWholeSubtree)
{
    auto stage = std::make_shared<Stage>(100, 100);
    auto screen = std::make_shared<Container>();
    auto leaf = box(1, 1);
    screen->addChild(leaf);
    std::vector<std::string> log;
    Subscriptions subs;
    subs += screen->addEventListener(DisplayEventType::ADDED_TO_STAGE, [&](const Event&) { log.push_back("screen+"); });
    subs += leaf->addEventListener(DisplayEventType::ADDED_TO_STAGE,
        [&](const Event&) { log.push_back(leaf->stage() == stage.get() ? "leaf+ on stage" : "leaf+ off stage"); });
    subs += leaf->addEventListener(DisplayEventType::REMOVED_FROM_STAGE,
        [&](const Event&) { log.push_back(leaf->stage() == stage.get() ? "leaf- still on stage" : "leaf- gone"); });
    subs += screen->addEventListener(DisplayEventType::REMOVED_FROM_STAGE, [&](const Event&) { log.push_back("screen-"); });

    stage->addChild(screen);
    stage->addChild(screen); // reordering on the same parent says nothing
    // Parents hear of it before their children, and the removed notice goes out while stage()
    // still returns the stage. The link is gone only once removeChild has returned.
    stage->removeChild(*screen);
    EXPECT_EQ(log, (std::vector<std::string> { "screen+", "leaf+ on stage", "screen-", "leaf- still on stage" }));
    EXPECT_EQ(leaf->stage(), nullptr);
}

TEST(Container, RemovingAChildInsideItsRemovedNoticeIsSafe)
{
    auto stage = std::make_shared<Stage>(100, 100);
    auto child = box(1, 1);
    stage->addChild(child);
    // The listener empties the stage while the outer removal of the same child is still under way,
    // so that removal has to cope with the child already being gone.
    auto sub = child->addEventListener(DisplayEventType::REMOVED_FROM_STAGE, [&](const Event&) { stage->removeChildren(); });
    stage->removeChild(*child);
    EXPECT_EQ(stage->numChildren(), 0u);
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(Container, FramesShowOnlyTheirChildren)
{
    Container button;
    auto up = box(10, 10, "up_art"), down = box(10, 10, "down_art"), label = box(5, 5, "label");
    button.addChild(up);
    button.addChild(down);
    button.addChild(label);
    // A frame range limits when a child is shown. The label gets none and so appears on every
    // frame.
    up->setFrames(1, 1);
    down->setFrames(2, 2);
    button.setFrameLabels({ "up", "down" });
    EXPECT_EQ(button.totalFrames(), 2);

    button.gotoAndStop(1);
    EXPECT_TRUE(up->isShown());
    EXPECT_FALSE(down->isShown());
    EXPECT_TRUE(label->isShown());
    EXPECT_TRUE(button.gotoAndStop("down"));
    EXPECT_EQ(button.currentFrame(), 2);
    EXPECT_EQ(button.currentLabel(), "down");
    EXPECT_FALSE(up->isShown());
    EXPECT_TRUE(down->isShown());
    EXPECT_TRUE(down->visible()); // frames do not touch the visible flag
    // An unknown label returns false and leaves the clip on the frame it was on.
    EXPECT_FALSE(button.gotoAndStop("over"));
    EXPECT_EQ(button.currentFrame(), 2);
    button.gotoAndStop(99);
    EXPECT_EQ(button.currentFrame(), 2); // clamped
}

TEST(Container, PlayingClipAdvancesOneFramePerTickAndWraps)
{
    auto stage = std::make_shared<Stage>(100, 100);
    auto spinner = std::make_shared<Container>();
    spinner->setTotalFrames(3);
    stage->addChild(spinner);
    spinner->play();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        stage->tickFrame();
        seen.push_back(spinner->currentFrame());
    }
    // The clip starts on frame 1 and play() alone does not move it, so the first tick gives 2, and
    // the third wraps from 3 back to 1.
    EXPECT_EQ(seen, (std::vector<int> { 2, 3, 1, 2 }));
    spinner->stop();
    stage->tickFrame();
    EXPECT_EQ(spinner->currentFrame(), 2);
}

TEST(Button, PressShowsTheDownFrame)
{
    auto stage = std::make_shared<Stage>(100, 100);
    auto button = std::make_shared<Button>();
    auto up = box(50, 50), down = box(50, 50);
    button->addChild(up);
    button->addChild(down);
    up->setFrames(1, 1);
    down->setFrames(2, 2);
    button->setTotalFrames(2);
    stage->addChild(button);

    // The point lies inside both 50 by 50 boxes, so the release still falls on the button after
    // the press has swapped the up art for the down art.
    stage->pointerDown(10, 10);
    EXPECT_TRUE(button->pressed());
    EXPECT_EQ(button->currentFrame(), 2);
    stage->pointerUp(10, 10);
    EXPECT_FALSE(button->pressed());
    EXPECT_EQ(button->currentFrame(), 1);
}

} // namespace
} // namespace quillo
