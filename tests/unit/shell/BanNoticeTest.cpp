// The ban notice: "from <name>" in banned_win, centred on the stage in front of everything,
// taken away after 4000 ms.

#include "shell/BanNotice.h"

#include "display/TextField.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

class BanNoticeTest : public ::testing::Test {
protected:
    // Without an earlier child the window would be last on the stage anyway, and the check for
    // being in front would prove nothing.
    BanNoticeTest() { fake.stage->addChild(std::make_shared<Container>()); } // something already shown

    // Declared before notice, which is built from its stage and clock.
    test::FakePlatform fake { 480, 800 };
    BanNotice notice { *fake.stage, fake.clock };
};

TEST_F(BanNoticeTest, ShowsWhoBannedCentredInFront)
{
    notice.show("bob");
    ASSERT_TRUE(notice.showing());
    const auto& window = notice.window();
    EXPECT_EQ(window->name(), "banned_win");
    EXPECT_EQ(window->find<TextField>("bannedfrom_txt")->text(), "from bob");
    EXPECT_EQ(fake.stage->children().back(), window);
    // The stage is 480 by 800, so the centre is 240, 400. The width check rules out an empty
    // window, which could pass as centred.
    EXPECT_DOUBLE_EQ(window->x() + window->width() / 2, 240);
    EXPECT_DOUBLE_EQ(window->y() + window->height() / 2, 400);
    EXPECT_GT(window->width(), 0);
}

TEST_F(BanNoticeTest, GoesAfterFourSeconds)
{
    const auto timersBefore = fake.clock.activeTimers();
    notice.show("bob");
    // A copy keeps the window alive after the notice drops it, so its parent can still be checked.
    const auto window = notice.window();
    fake.clock.advance(3999);
    EXPECT_TRUE(notice.showing());
    fake.clock.advance(1);
    EXPECT_FALSE(notice.showing());
    EXPECT_EQ(window->parent(), nullptr);
    fake.clock.advance(8000); // the timer stopped at its first tick
    EXPECT_EQ(fake.clock.activeTimers(), timersBefore);
}

TEST_F(BanNoticeTest, ASecondNoticeReplacesTheFirstAndGetsItsOwnFourSeconds)
{
    notice.show("bob");
    const auto first = notice.window();
    fake.clock.advance(3000);
    notice.show("carl");
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(notice.window()->find<TextField>("bannedfrom_txt")->text(), "from carl");
    // The first notice's timer was due 1000 ms after the second show(); still showing at 3999 ms
    // proves it was stopped.
    fake.clock.advance(3999);
    EXPECT_TRUE(notice.showing());
    fake.clock.advance(1);
    EXPECT_FALSE(notice.showing());
}

} // namespace
} // namespace quillo
