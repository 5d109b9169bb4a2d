// The driver's finger: drag and scroll-to on a real touch list of ninety language rows, and
// every way they can fail ending in a failed step with its reason, within its bound.
#include "app/ScriptRunner.h"

#include "display/ScrollView.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "support/client/FakePlatform.h"
#include "widgets/IphoneChatScroller.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchTranslateListItemRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quillo {
namespace {

std::shared_ptr<Shape> box(std::string name, double x, double y, double w, double h)
{
    auto shape = std::make_shared<Shape>();
    shape->setName(std::move(name));
    shape->setPosition(x, y);
    shape->graphics().beginFill(0x224466);
    shape->graphics().drawRect(0, 0, w, h);
    return shape;
}

// A scroll view that a finger cannot move, or that never comes to rest.
class StubbornView final : public Container, public ScrollView {
public:
    // With rests false the view reports motion for ever, so a scroll-to has to give up at its own
    // limit. With true it claims to be at rest, but its row rectangle is a constant, so a drag
    // changes nothing that the runner can measure.
    explicit StubbornView(bool rests)
        : m_rests(rests)
    {
        graphics().beginFill(0x808080);
        graphics().drawRect(0, 0, 480, 400);
        m_row = std::make_shared<TextField>();
        m_row->setText("FAR AWAY");
        // The row lies at 2000, far below the 400-high view, and must agree with scrollRowRect.
        // Though it is hidden, scroll-to finds its text: the failure cases expect complaints about
        // rest and movement, not about a missing row.
        m_row->setPosition(0, 2000);
        m_row->setVisible(false);
        addChild(m_row);
    }
    std::size_t scrollRowCount() const override { return 1; }
    const DisplayObject* scrollRow(std::size_t) const override { return m_row.get(); }
    Rect scrollRowRect(std::size_t) const override { return { 0, 2000, 480, 96 }; }
    Rect scrollViewRect() const override { return { 0, 0, 480, 400 }; }
    bool scrollAtRest() const override { return m_rests; }
    bool scrollable() const override { return true; }

private:
    bool m_rests;
    std::shared_ptr<TextField> m_row;
};

// The tests address rows by their index in this order: 0 is AFRIKAANS, 73 SPANISH and 89 YIDDISH.
// Inserting or sorting names means changing the indexes given to placeOf.
const char* const kLanguages[] = { "AFRIKAANS", "ALBANIAN", "AMHARIC", "ARABIC", "ARMENIAN", "AZERBAIJANI", "BASQUE",
    "BELARUSIAN", "BENGALI", "BIHARI", "BULGARIAN", "BURMESE", "CATALAN", "CHEROKEE", "CHINESE", "CHINESE_SIMPLIFIED",
    "CHINESE_TRADITIONAL", "CROATIAN", "CZECH", "DANISH", "DHIVEHI", "DUTCH", "ENGLISH", "ESPERANTO", "FILIPINO", "FINNISH",
    "FRENCH", "GALICIAN", "GEORGIAN", "GERMAN", "GREEK", "GUARANI", "GUJARATI", "HEBREW", "HINDI", "HUNGARIAN", "ICELANDIC",
    "INDONESIAN", "INUKTITUT", "IRISH", "ITALIAN", "JAPANESE", "KANNADA", "KAZAKH", "KHMER", "KOREAN", "KURDISH", "KYRGYZ",
    "LAOTHIAN", "LATVIAN", "LITHUANIAN", "MACEDONIAN", "MALAY", "MALAYALAM", "MALTESE", "MARATHI", "MONGOLIAN", "NEPALI",
    "NORWEGIAN", "ORIYA", "PASHTO", "PERSIAN", "POLISH", "PORTUGUESE", "PUNJABI", "ROMANIAN", "RUSSIAN", "SANSKRIT", "SERBIAN",
    "SINDHI", "SINHALESE", "SLOVAK", "SLOVENIAN", "SPANISH", "SWAHILI", "SWEDISH", "TAJIK", "TAMIL", "TAGALOG", "TELUGU", "THAI",
    "TIBETAN", "TURKISH", "UKRAINIAN", "URDU", "UZBEK", "UIGHUR", "VIETNAMESE", "WELSH", "YIDDISH" };

// The language panel's list: ninety rows of 96 under an 80-high header, as the menu bar makes it.
class DriveGesturesTest : public testing::Test {
public:
    // Also called directly by the failure test, which rebuilds the list for each case, so it must
    // work on a fixture that has been set up before. The list fills the stage below the header: 80
    // + 720 = 800.
    void SetUp() override
    {
        list = std::make_shared<TouchTranslateList>(fake.clock, 480, 720);
        list->setName("languages");
        list->setY(80);
        fake.stage->addChild(list);
        for (const char* name : kLanguages) {
            auto row = std::make_shared<TouchTranslateListItemRenderer>();
            row->setItemHeight(96);
            row->setLanguage(name);
            list->addListItem(row);
        }
        selections = list->addEventListener("itemSelected", [this](const Event&) { ++selected; });
        fake.clock.advance(1000); // the indicator has faded
    }

    // Runs `text`; returns the exit code and the time it took.
    int run(const std::string& text, double maxMs = 120000)
    {
        auto parsed = parseDriveScript(text);
        EXPECT_TRUE(parsed.script) << parsed.error.message;
        DriveHooks hooks;
        const double startedAt = fake.clock.now();
        hooks.finish = [this, startedAt](int) { took = fake.clock.now() - startedAt; };
        ScriptRunner runner(std::move(*parsed.script), "/nonexistent/gestures.txt", *fake.stage, fake.clock, hooks, out);
        runner.start();
        // The runner lives on the fake clock, so time is pushed on in 5 ms steps until it finishes
        // or maxMs is used up. The default of 120000 ms allows 24000 steps, which keeps a stuck
        // gesture from hanging the test.
        for (double waited = 0; !runner.finished() && waited < maxMs; waited += 5)
            fake.clock.advance(5);
        EXPECT_TRUE(runner.finished()) << "a gesture did not end within " << maxMs << " ms";
        return runner.exitCode();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        std::istringstream in(out.str());
        // rfind with position 0 is a starts-with test. Lines beginning with "drive: cannot" are
        // dropped so that they do not upset the comparisons with step results.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("drive: cannot", 0) != 0)
                all.push_back(line);
        return all;
    }
    // The row of `language` in stage coordinates.
    Rect placeOf(std::size_t index) const
    {
        // The rectangle is relative to the list and already includes the scroll, so the list's own
        // y is all that is added: row 0 of an unscrolled list lands at 80. The argument is an
        // index into kLanguages.
        const Rect local = list->scrollRowRect(index);
        return { local.x, local.y + list->y(), local.width, local.height };
    }

    // Declared first, so destroyed last: the list is built with this platform's clock and sits on
    // its stage.
    test::FakePlatform fake { 480, 800 };
    std::shared_ptr<TouchTranslateList> list;
    Subscription selections;
    int selected { 0 };
    std::ostringstream out;
    double took { 0 };
};

// Row 73 starts at 73 * 96 = 7008 in the list and ends at 7104. To lie between 80 and 800 on the
// stage it needs a scroll position between -7008 and -6384, so the test does not depend on where
// exactly the last drag stops.
TEST_F(DriveGesturesTest, ScrollToBringsARowFarBelowWhollyIntoViewAndLeavesTheListAtRest)
{
    ASSERT_EQ(run("scroll-to SPANISH\n"), 0) << out.str();
    const Rect spanish = placeOf(73);
    EXPECT_GE(spanish.y, 80 - 0.5);
    EXPECT_LE(spanish.y + spanish.height, 800 + 0.5);
    EXPECT_TRUE(list->scrollAtRest());
    EXPECT_LT(list->scrollPosition(), -5000); // some seven screens down
    EXPECT_EQ(selected, 0) << "a drag selects no row";
    // Compared before the second run, because out keeps growing and is not cleared between the
    // two.
    EXPECT_EQ(lines(), (std::vector<std::string> { "drive: ok 1 scroll-to SPANISH" }));
    // And back up to the first row, a part of the name being enough.
    ASSERT_EQ(run("scroll-to AFRIK 200\n"), 0) << out.str();
    EXPECT_GE(placeOf(0).y, 80 - 0.5);
    EXPECT_EQ(selected, 0);
}

// ARABIC is row 3, at 288 to 384 of the 720-high view, so the step has nothing to move. YIDDISH is
// row 89: with 90 * 96 = 8640 of rows the furthest scroll is 8640 - 720 = 7920, which puts its
// bottom edge at 800.
TEST_F(DriveGesturesTest, ScrollToARowInViewMovesNothingAndTheLastRowEndsAtTheBottom)
{
    ASSERT_EQ(run("scroll-to ARABIC\n"), 0) << out.str();
    EXPECT_EQ(list->scrollPosition(), 0);
    EXPECT_LE(took, 2 * ScriptRunner::kTickMs);
    ASSERT_EQ(run("scroll-to YIDDISH\n"), 0) << out.str();
    EXPECT_NEAR(placeOf(89).y + 96, 800, 97); // the list's end, within a row
    EXPECT_TRUE(list->scrollAtRest());
}

TEST_F(DriveGesturesTest, DragMovesTheListThroughManyMovesAndGlidesOnLikeAFlick)
{
    // The sleep gives the glide time to end. Without it, before could be read while the list still
    // moves, and the small drag would seem to have moved it.
    ASSERT_EQ(run("drag languages 0 -300 300\nsleep 2000\n"), 0) << out.str();
    // 300 followed, then the glide of the last step.
    EXPECT_LT(list->scrollPosition(), -300);
    EXPECT_TRUE(list->scrollAtRest());
    EXPECT_EQ(selected, 0);
    const double before = list->scrollPosition();
    ASSERT_EQ(run("drag languages 0 30\n"), 0) << out.str(); // within the threshold: nothing moves
    EXPECT_EQ(list->scrollPosition(), before);
}

TEST_F(DriveGesturesTest, DragWorksTheChatsKineticScrollerAsAFinger)
{
    // A tall conversation in the chat board's scroller, its frames at the active rate.
    fake.stage->removeChildren();
    // This local hides the fixture's lines() for the rest of the test. Its y is what the scroller
    // moves, from 0 at the top to 400 - 3000 = -2600 at the end.
    auto lines = box("lines", 0, 0, 480, 3000);
    auto chat = std::make_shared<IphoneChatScroller>(lines, 480, 400, 0, 3000);
    chat->setName("chat");
    fake.stage->addChild(chat);
    fake.stage->setFrameRate(Stage::kActiveFrameRate);
    ASSERT_EQ(run("drag chat 0 -200 400\n"), 0) << out.str();
    const double dragged = lines->y();
    EXPECT_LT(dragged, -150) << "the content follows the finger";
    ASSERT_EQ(run("sleep 3000\n"), 0);
    EXPECT_LE(lines->y(), dragged) << "and glides on after the release";
    EXPECT_GE(lines->y(), 400 - 3000);
    // A drag down past the top springs back to it.
    ASSERT_EQ(run("drag chat 0 900 300\nsleep 3000\n"), 0) << out.str();
    EXPECT_EQ(lines->y(), 0);
}

TEST_F(DriveGesturesTest, EveryFailureIsAFailedStepWithItsReasonWithinItsBound)
{
    struct Case {
        const char* what;
        // Takes the fixture as an argument because SetUp replaces list for each case, and the
        // function must use the one that is current when it runs.
        std::function<void(DriveGesturesTest&)> prepare;
        const char* script;
        const char* reason;
        // The largest fake time allowed, a little over any limit quoted in the reason: 10000 ms of
        // waiting gets 10100, while a control that is gone or covered gets 50.
        double boundMs;
    };
    const Case cases[] = {
        { "a control that is gone", [](DriveGesturesTest& t) { t.list->setVisible(false); }, "drag languages 0 -100",
            "no shown control named languages", 50 },
        { "a covered control", [](DriveGesturesTest& t) { t.fake.stage->addChild(box("sheet", 0, 0, 480, 800)); },
            "drag languages 0 -100", "a tap on languages hits sheet instead", 50 },
        { "a text no list holds", [](DriveGesturesTest&) {}, "scroll-to KLINGON",
            "no shown list holds a row whose text contains \"KLINGON\" after 10000 ms", 10100 },
        { "a hidden list's rows", [](DriveGesturesTest& t) { t.list->setVisible(false); }, "scroll-to SPANISH",
            "no shown list holds a row whose text contains \"SPANISH\" after 10000 ms", 10100 },
        { "a list covered by a sheet", [](DriveGesturesTest& t) { t.fake.stage->addChild(box("sheet", 0, 0, 480, 800)); },
            "scroll-to SPANISH", "a tap on the list holding \"SPANISH\" hits sheet instead", 50 },
        { "a list that never settles",
            [](DriveGesturesTest& t) {
                t.list->setVisible(false);
                t.fake.stage->addChild(std::make_shared<StubbornView>(false));
            },
            "scroll-to \"FAR AWAY\"", "did not come to rest within 5000 ms", 5100 },
        { "a list that does not move",
            [](DriveGesturesTest& t) {
                t.list->setVisible(false);
                t.fake.stage->addChild(std::make_shared<StubbornView>(true));
            },
            "scroll-to \"FAR AWAY\"", "does not move its rows", 3000 },
    };
    for (const Case& c : cases) {
        // The test framework has already run SetUp before the body, and earlier cases leave sheets
        // or stubborn views behind, so the stage is emptied before the list is built again.
        fake.stage->removeChildren();
        SetUp();
        c.prepare(*this);
        out.str("");
        EXPECT_EQ(run(c.script), 1) << c.what;
        const auto all = lines();
        ASSERT_FALSE(all.empty()) << c.what;
        // The runner echoes the step's source, so a script in this table has to be a single line
        // without a line break for the prefix to match.
        EXPECT_EQ(all[0].rfind(std::string("drive: failed 1 ") + c.script + ": ", 0), 0u) << all[0];
        EXPECT_NE(all[0].find(c.reason), std::string::npos) << c.what << ": " << all[0];
        EXPECT_LE(took, c.boundMs) << c.what;
        EXPECT_FALSE(fake.stage->pointerIsDown()) << c.what << ": the finger stayed down";
    }
}

} // namespace
} // namespace quillo
