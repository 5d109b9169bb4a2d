// The rows, a scrolled list and a dragged chat scroller as the Qt renderer draws them, with the
// real fonts. Each picture is saved for a person to look at and checked for what must show.

#include "app/DemoWidgets.h"
#include "widgets/IphoneChatScroller.h"
#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"
#include "widgets/TouchRoomListItemRenderer.h"
#include "widgets/TouchTranslateListItemRenderer.h"
#include "widgets/TouchWallListItemRenderer.h"

#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <QProcess>

#include <functional>

namespace quillo {
namespace {

// Creates the process's single QGuiApplication on first use and keeps it for all tests. argc and
// argv are static because Qt holds on to them for as long as the application lives; the platform
// variable must be set before the constructor, which loads the platform plugin.
QGuiApplication& offscreenApp()
{
    static int argc = 1;
    static char name[] = "widgets_integration_tests";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// Gives each test the real Qt font metrics and a renderer, plus colour counters. The tests count
// pixels of a colour in an area and compare with a threshold, so small differences in drawing do
// not break them as an exact image comparison would.
class WidgetScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        offscreenApp();
        setTextMetrics(metrics);
        QDir().mkpath(QUILLO_SCREENSHOT_DIR);
    }
    // The metrics are set globally, so they are cleared here and do not carry over into the next
    // test.
    void TearDown() override { setTextMetrics(nullptr); }

    QImage shoot(const std::shared_ptr<Stage>& stage, const char* name)
    {
        QImage image = renderer.renderToImage(*stage);
        // EXPECT, not ASSERT: when saving fails the test is marked failed, but the image is still
        // returned and checked.
        EXPECT_TRUE(image.save(QString(QUILLO_SCREENSHOT_DIR) + "/" + name + ".png"));
        return image;
    }
    // Pixels of the area for which `match` holds.
    static int count(const QImage& image, QRect area, const std::function<bool(QColor)>& match)
    {
        int n = 0;
        // Clipping keeps pixelColor inside the image. An area wholly outside becomes empty and
        // counts 0, so an "equals 0" check would also pass on a misplaced area.
        area = area.intersected(image.rect());
        // QRect's bottom() and right() are the last row and column inside the area, hence <=.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        }
        return n;
    }
    // Dark and orange exclude each other (red below 110 against red above 170), so orange fill
    // never counts as text. Orange and red overlap where green is 71 to 79.
    static bool dark(QColor c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }
    static bool orange(QColor c) { return c.red() > 170 && c.green() > 70 && c.green() < 130 && c.blue() < 60; }
    static bool red(QColor c) { return c.red() > 160 && c.green() < 80 && c.blue() < 80; }
    static bool green(QColor c) { return c.green() > 130 && c.red() < 90 && c.blue() < 110; }
    static bool blue(QColor c) { return c.blue() > 160 && c.red() < 90; }

    // Must stay above the renderer, which is initialised from it.
    std::shared_ptr<QtTextMetrics> metrics = std::make_shared<QtTextMetrics>();
    QtRenderer renderer { metrics };
};

// One row of each kind, normal and highlighted, stacked on one stage.
TEST_F(WidgetScreenshots, RowsNormalAndHighlighted)
{
    // A provisional height; the stage is resized once the rows have told their real heights.
    auto stage = std::make_shared<Stage>(480, 8 * 180);
    std::vector<std::shared_ptr<TouchRow>> rows;

    // The tags in the name let the picture show how a row treats markup in user text.
    auto user = [] {
        auto row = std::make_shared<TouchListItemRenderer>();
        row->setUsername("anna <b>not bold</b>");
        row->setRoomname("lobby");
        row->setOwner("bert");
        row->setDescription("the lobby");
        row->setOnlinestatus("true");
        row->setPrivatchat("true");
        row->setItemHeight(96);
        return row;
    };
    // Online status "off" together with label "true" is the case whose status icon must be red
    // below.
    auto bannedUser = [] {
        auto row = std::make_shared<TouchListItemRenderer>();
        row->setUsername("carl");
        row->setOnlinestatus("off");
        row->setLabel("true");
        row->setItemHeight(96);
        return row;
    };
    auto room = [] {
        auto row = std::make_shared<TouchRoomListItemRenderer>();
        row->setRoomname("lounge");
        row->setOwner("anna");
        row->setDescription("a quiet place to talk");
        row->setTotalRoomUser(3);
        row->setLabel("true");
        row->setItemHeight(96);
        return row;
    };
    auto wall = [] {
        auto row = std::make_shared<TouchWallListItemRenderer>();
        row->setNachricht("Welcome to the wall of this room. Write something nice, and keep it short "
                          "enough to read on a phone.");
        row->setAbsender("dora");
        row->setTime("today 12:30");
        row->setMessageart(0);
        row->setTotalcomments(2);
        row->setItemHeight(96);
        return row;
    };
    auto language = [] {
        auto row = std::make_shared<TouchTranslateListItemRenderer>();
        row->setLanguage("Deutsch");
        row->setLanguageKZ("de");
        row->setItemHeight(96);
        return row;
    };
    double y = 0;
    // Functions instead of finished rows, because each kind is built twice. Row index is 2 * kind
    // + highlighted: users are 0 and 1, banned users 2 and 3, rooms 4 and 5, wall 6 and 7,
    // languages 8 and 9.
    for (const auto& make : std::vector<std::function<std::shared_ptr<TouchRow>()>> { user, bannedUser, room, wall, language }) {
        for (bool highlighted : { false, true }) {
            auto row = make();
            // The width comes before rowHeight() is read, since the height of wrapped text depends
            // on it.
            row->setItemWidth(480);
            if (highlighted)
                row->selectItem();
            row->setY(y);
            y += row->rowHeight() + 8;
            stage->addChild(row);
            rows.push_back(row);
        }
    }
    // y has become the total height of all ten rows, including the 8 pixel gap after each.
    stage->resize(480, y);
    QImage image = shoot(stage, "rows");

    auto area
        = [&](std::size_t i) { return QRect(0, static_cast<int>(rows[i]->y()), 480, static_cast<int>(rows[i]->rowHeight())); };
    // Normal rows are light; highlighted user, room and language rows are orange.
    for (std::size_t i : { 0u, 2u, 4u, 8u })
        EXPECT_EQ(count(image, area(i).adjusted(0, 0, -120, -2), orange), 0) << i;
    // 480 * 40 is 19,200 pixels, as much as 40 full lines of the row. The wall rows 6 and 7 are in
    // neither orange check.
    for (std::size_t i : { 1u, 3u, 5u, 9u })
        EXPECT_GT(count(image, area(i), orange), 480 * 40) << i;
    // Texts show: the name line is dark on the normal rows.
    for (std::size_t i : { 0u, 2u, 4u, 6u, 8u })
        EXPECT_GT(count(image, area(i).adjusted(5, 0, -200, 0), dark), 50) << i;
    // Icons: online (green) and chat (blue) on the first user; the ban sign (red) on the banned
    // user and on the room that may not be entered.
    QRect statusIcon(430, 16, 40, 40), chatIcon(380, 16, 40, 40);
    // The icon rectangles are relative to a row, so they are moved down by that row's top.
    EXPECT_GT(count(image, statusIcon.translated(0, area(0).top()), green), 200);
    EXPECT_GT(count(image, chatIcon.translated(0, area(0).top()), blue), 200);
    EXPECT_GT(count(image, statusIcon.translated(0, area(2).top()), red), 150);
    // The red sign must replace the green one, not be drawn beside it.
    EXPECT_EQ(count(image, statusIcon.translated(0, area(2).top()), green), 0);
    // The room's sign is looked for 28 pixels below the row top, not 16 as for users.
    EXPECT_GT(count(image, QRect(430, area(4).top() + 28, 40, 40), red), 150);
    // The wall row is as tall as its wrapped text plus 100.
    EXPECT_GT(rows[6]->rowHeight(), 140);
}

TEST_F(WidgetScreenshots, ScrolledListWithItsIndicator)
{
    test::ManualClock clock;
    auto stage = std::make_shared<Stage>(480, 600);
    auto list = std::make_shared<TouchList>(clock, 480, 600);
    stage->addChild(list);
    // Sixty rows at 97 pixels each make 5820 pixels, far more than the 600 visible, so there is
    // plenty to scroll.
    for (int i = 0; i < 60; ++i) {
        auto row = std::make_shared<TouchListItemRenderer>();
        row->setUsername("user " + std::to_string(i));
        row->setDescription(i % 3 ? "x" : "");
        row->setRoomname("room " + std::to_string(i % 7));
        row->setOwner("owner");
        // Cycles through the three states: user 0 is "off", user 1 "true", user 2 "false", user 3
        // "off" again.
        row->setOnlinestatus(i % 3 == 0 ? "off" : i % 3 == 1 ? "true" : "false");
        row->setItemHeight(96);
        list->addListItem(row);
    }
    // The finger goes from 500 to 200, and the list must follow it exactly: scroll position -300.
    stage->pointerDown(200, 500);
    stage->pointerMove(200, 400);
    stage->pointerMove(200, 200); // held: the indicator fades in while the list is dragged
    // Moves the manual clock by 230 ms without real waiting; by then the fade must have reached
    // full opacity.
    clock.advance(23 * 10);
    QImage image = shoot(stage, "list-scrolled");

    EXPECT_EQ(list->scrollPosition(), -300);
    EXPECT_EQ(list->indicatorOpacity(), 1);
    // The bar's place is read from the indicator itself. The strip is 2 wide and barLength - 2
    // high, so more than barLength dark pixels means that over half of it is filled.
    const int barTop = static_cast<int>(list->indicator()->y());
    const int barLength = static_cast<int>(list->indicator()->height());
    EXPECT_GT(count(image, QRect(472, barTop + 1, 2, barLength - 2), dark), barLength);
    // The list is scrolled: the row of user 3 (at 291 … 387 in the holder) is at −9 … 87.
    EXPECT_GT(count(image, QRect(5, 0, 300, 80), dark), 100);
    // Released only after the picture and the checks, which need the list held.
    stage->pointerUp(200, 200);
}

TEST_F(WidgetScreenshots, ChatScrollerDraggedShowsItsBar)
{
    test::ManualClock clock;
    auto stage = std::make_shared<Stage>(480, 400);
    // The scroller gets no clock in its constructor, unlike the list above, so the clock is
    // attached to the stage.
    clock.attachStage(stage);
    auto content = std::make_shared<Container>();
    content->graphics().beginFill(0xFFFFFF);
    content->graphics().drawRect(0, 0, 480, 1200);
    content->graphics().endFill();
    for (int i = 0; i < 30; ++i) {
        auto line = std::make_shared<TextField>();
        line->setFontSize(22);
        line->setWidth(460);
        line->setHeight(30);
        line->setPosition(10, 40 * i);
        line->setHtmlText("<b>anna:</b> message number " + std::to_string(i));
        content->addChild(line);
    }
    // Content of 1200 in a view of 400 leaves 800 to scroll, so -800 is the position that shows
    // the last lines.
    auto scroller = std::make_shared<IphoneChatScroller>(content, 480, 400, -(1200 - 400), 1200);
    stage->addChild(scroller);
    stage->pointerDown(200, 300);
    clock.advance(40);
    stage->pointerMove(200, 360);
    // 400 ms with the finger still down, enough for the bar to become fully opaque.
    clock.advance(40 * 10);
    QImage image = shoot(stage, "chat-scroller-dragged");
    EXPECT_EQ(scroller->scrollV()->alpha(), 1);
    const int barTop = static_cast<int>(scroller->scrollV()->y());
    // A mid-tone with more blue than red: white, black and neutral grey all fail, so neither the
    // background nor plain black text can be taken for the bar.
    auto greyish = [](QColor c) { return c.blue() > c.red() && c.red() > 40 && c.red() < 200; };
    // The strip holds 4 * 100 = 400 pixels, of which more than a quarter must match.
    EXPECT_GT(count(image, QRect(473, barTop + 6, 4, 100), greyish), 100);
    // The last lines show at the bottom, dragged down by the band-free 60.
    EXPECT_GT(count(image, QRect(10, 0, 300, 400), dark), 500);
    stage->pointerUp(200, 360);
}

TEST_F(WidgetScreenshots, DemoScreenShowsTheListAndTheScroller)
{
    test::ManualClock clock;
    auto stage = std::make_shared<Stage>(540, 960);
    clock.attachStage(stage);
    AppContext context { *stage, clock, {} };
    auto demo = makeDemoWidgets(context);
    std::shared_ptr<TouchList> list;
    std::shared_ptr<IphoneChatScroller> scroller;
    std::shared_ptr<TextField> status;
    // The widgets are found by type among the stage's direct children. If a type occurs twice the
    // last one wins; if one is absent its pointer stays null and the ASSERT stops the test before
    // it is used.
    for (const auto& child : stage->children()) {
        if (auto found = std::dynamic_pointer_cast<TextField>(child))
            status = found;
        if (auto found = std::dynamic_pointer_cast<TouchList>(child))
            list = found;
        if (auto found = std::dynamic_pointer_cast<IphoneChatScroller>(child))
            scroller = found;
    }
    ASSERT_TRUE(list && scroller && status);
    EXPECT_EQ(list->numItems(), 200u);
    EXPECT_EQ(scroller->autoscrollHeight() + scroller->totalScrollHeight(), scroller->heightView());

    // Hold the third row until it is highlighted, then let go: the status line names it.
    stage->pointerDown(100, 2 * 97 + 40);
    // Rows are 97 apart, so y = 234 lies in the third one (194 to 291). Pressing and releasing at
    // the same point keeps this a selection and not a drag.
    clock.advance(23 * 6);
    stage->pointerUp(100, 2 * 97 + 40);
    EXPECT_EQ(status->text(), "selected: user 3");
    shoot(stage, "demo-widgets");

    // `list` and `scroller` still hold the portrait widgets after this, so they say nothing about
    // the new layout.
    stage->resize(960, 540); // turned: a new list and scroller for the new size
    clock.advance(100);
    QImage turned = shoot(stage, "demo-widgets-landscape");
    EXPECT_EQ(turned.width(), 960);
    // Destroying the demo must take all its widgets off the stage, which lives on because the test
    // holds it too.
    demo.reset();
    EXPECT_EQ(stage->numChildren(), 0u);
}

#ifdef QUILLO_BINARY
// Runs the built program as a separate process, so argument handling and start-up are covered too,
// and judges it by its exit code and the picture it writes.
TEST_F(WidgetScreenshots, QuilloRunsTheDemoScreen)
{
    QString file = QString(QUILLO_SCREENSHOT_DIR) + "/quillo-demo-widgets.png";
    // Without this a picture left by an earlier run could let the test pass.
    QFile::remove(file);
    QProcess quillo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    quillo.setProcessEnvironment(env);
    quillo.start(QUILLO_BINARY, { "--demo-widgets", "--screenshot", file });
    // False when the program cannot be started as well as when it is still running after 60
    // seconds.
    ASSERT_TRUE(quillo.waitForFinished(60000));
    EXPECT_EQ(quillo.exitCode(), 0) << quillo.readAllStandardError().toStdString();
    QImage image(file);
    // The image is null when the file is missing or cannot be decoded, even if the exit code was
    // 0.
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, QRect(5, 10, 200, 40), dark), 100); // the first row's name
}
#endif

} // namespace
} // namespace quillo
