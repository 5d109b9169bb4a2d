/*
 * Checks what a drawing records and what is worked out from it later: the style kept with a
 * command, the bounds, the hit test and the widening of a frame. The tests build their own
 * Graphics or Shape objects, so they share no state and need no stage.
 */
#include "display/Graphics.h"
#include "display/Shape.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(Graphics, CommandsKeepTheStyleCurrentWhenAdded)
{
    Graphics g;
    g.beginFill(0xFF0000, 0.5);
    g.drawRect(0, 0, 10, 10);
    g.lineStyle(2, 0x0000FF);
    g.drawCircle(20, 20, 5);
    g.endFill();
    g.drawRect(0, 0, 1, 1);
    // Three draws make three commands; beginFill, lineStyle and endFill only change the style that
    // later draws copy.
    ASSERT_EQ(g.commands().size(), 3u);
    EXPECT_EQ(g.commands()[0].fill.color, (Color { 0xFF0000, 0.5 }));
    EXPECT_EQ(g.commands()[0].stroke.width, 0);
    EXPECT_EQ(g.commands()[1].kind, DrawCommand::Kind::Ellipse);
    // A circle is stored as the box around it: 20 - 5 = 15 for the corner and 2 * 5 = 10 for the
    // size.
    EXPECT_EQ(g.commands()[1].rect, (Rect { 15, 15, 10, 10 }));
    EXPECT_EQ(g.commands()[1].stroke.width, 2);
    EXPECT_EQ(g.commands()[2].fill.kind, Fill::Kind::None);
}

TEST(Graphics, AFrameWidensByItsRightEdgeWithItsCornersAndStrokeKept)
{
    Shape frame;
    frame.graphics().beginFill(0xffffff);
    frame.graphics().lineStyle(2, 0x8ecae6);
    frame.graphics().drawRoundRect(0, 0, 320, 44, 8);
    for (double width : { 1120.0, 640.0, 100.0 }) {
        frame.setFrameWidth(width);
        EXPECT_DOUBLE_EQ(frame.scaleX(), 1) << width;
        EXPECT_DOUBLE_EQ(frame.width(), width);
        // The stroke counts in the size: 44 plus half of 2 at the top and at the bottom is 46,
        // whatever the width.
        EXPECT_DOUBLE_EQ(frame.height(), 46);
        const DrawCommand& drawn = frame.graphics().commands().front();
        EXPECT_DOUBLE_EQ(drawn.rect.x, 0);
        EXPECT_DOUBLE_EQ(drawn.cornerRadius, 8);
        EXPECT_DOUBLE_EQ(drawn.stroke.width, 2);
    }
    // Anything but rectangles is scaled instead, and left as drawn.
    Shape icon;
    icon.graphics().beginFill(0);
    icon.graphics().drawRect(0, 0, 10, 10);
    icon.graphics().drawCircle(20, 5, 5);
    icon.setFrameWidth(50);
    EXPECT_DOUBLE_EQ(icon.width(), 50);
    // The circle ends at 20 + 5 = 25, so a width of 50 takes a scale of 2.
    EXPECT_DOUBLE_EQ(icon.scaleX(), 2);
    EXPECT_DOUBLE_EQ(icon.graphics().commands().front().rect.width, 10);
}

TEST(Graphics, BoundsIncludeHalfTheStroke)
{
    Graphics g;
    g.lineStyle(4, 0);
    g.moveTo(10, 10);
    g.lineTo(50, 10);
    // Half of 4 goes on each side: x is 10 - 2 = 8 and the width 40 + 4 = 44.
    EXPECT_EQ(g.bounds(), (Rect { 8, 8, 44, 4 }));
}

TEST(Graphics, ContainsFollowsTheShapes)
{
    Graphics g;
    g.beginFill(0);
    g.drawRoundRect(0, 0, 100, 100, 20);
    g.drawEllipse(200, 0, 100, 50);
    struct Case {
        Point p;
        bool inside;
    };
    // The corner's centre is (20, 20) with radius 20: (10, 1) is about 21.5 away and so outside,
    // (20, 1) is 19 away and inside. The right edge at x = 100 no longer belongs to the shape.
    for (const Case& c :
        std::initializer_list<Case> { { { 50, 50 }, true }, { { 1, 1 }, false }, { { 10, 1 }, false }, { { 20, 1 }, true },
            { { 99, 50 }, true }, { { 100, 50 }, false }, { { 250, 25 }, true }, { { 202, 2 }, false }, { { 150, 25 }, false } })
        EXPECT_EQ(g.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(Graphics, UnpaintedCommandsAreNotHit)
{
    Graphics g;
    g.drawRect(0, 0, 10, 10); // neither fill nor stroke
    EXPECT_FALSE(g.contains({ 5, 5 }));
}

} // namespace
} // namespace quillo
