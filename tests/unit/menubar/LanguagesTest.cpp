// The translation languages: the table, the panel, choosing the source language and the pair
// reported at every close.

#include "MenuBarFixture.h"

#include "menubar/LanguagePanel.h"
#include "menubar/LanguageTable.h"
#include "widgets/TouchTranslateListItemRenderer.h"

#include <set>

namespace quillo::test {
namespace {

TEST(LanguageTableTest, NinetyEntriesWithTheirParticulars)
{
    const auto& table = languageTable();
    ASSERT_EQ(table.size(), 90u);
    struct Entry {
        std::size_t index;
        const char* name;
        const char* code;
    };
    // The indexes matter because other tests pick rows by them. FILIPINO and TAGALOG share the
    // code "tl", so a code alone does not identify an entry.
    for (const Entry& entry : { Entry { 0, "AFRIKAANS", "af" }, Entry { 13, "CHEROKEE", "chr" }, Entry { 14, "CHINESE", "zh" },
             Entry { 15, "CHINESE_SIMPLIFIED", "zh-CN" }, Entry { 16, "CHINESE_TRADITIONAL", "zh-TW" },
             Entry { 22, "ENGLISH", "en" }, Entry { 24, "FILIPINO", "tl" }, Entry { 29, "GERMAN", "de" },
             Entry { 33, "HEBREW", "iw" }, Entry { 63, "PORTUGUESE", "pt-PT" }, Entry { 76, "TAJIK", "tg" },
             Entry { 77, "TAMIL", "ta" }, Entry { 78, "TAGALOG", "tl" }, Entry { 83, "UKRAINIAN", "uk" },
             Entry { 85, "UZBEK", "uz" }, Entry { 86, "UIGHUR", "ug" }, Entry { 89, "YIDDISH", "yi" } }) {
        EXPECT_EQ(table[entry.index].name, entry.name) << entry.index;
        EXPECT_EQ(table[entry.index].code, entry.code) << entry.index;
    }
    // Alphabetical but for the two entries placed late.
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        names.insert(table[i].name);
        // Skips just the two comparisons that would fail; the entry after each of them is still
        // compared with it.
        if (i > 0 && i != 78 && i != 86)
            EXPECT_LT(table[i - 1].name, table[i].name) << i;
    }
    // The order check compares neighbours and leaves out two places, so a repeated name could slip
    // through there; the set catches it.
    EXPECT_EQ(names.size(), 90u) << "no name twice";
    // G sorts before M, so alphabetical order would put TAGALOG first.
    EXPECT_LT(table[78].name, table[77].name) << "TAGALOG placed after TAMIL";
    EXPECT_LT(table[86].name, table[85].name) << "UIGHUR after UZBEK";
}

class LanguagesTest : public MenuBarTest {
protected:
    LanguagePanel* panel() { return dynamic_cast<LanguagePanel*>(bar->panel()); }
    // Keeps the two language events in the order raised, with their payloads, so that others such
    // as PERFORMANCE and USER_FREE do not disturb the comparison.
    std::vector<std::pair<std::string, Value>> pairEvents() const
    {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& event : raised) {
            if (event.type == "RECEIVE_TRANSLATE_FROM_LIST" || event.type == "RECEIVE_TRANSLATE_TO_LIST")
                out.emplace_back(event.type, event.data);
        }
        return out;
    }
    static Value language(const char* name, const char* code) { return Record { { "Language", name }, { "LanguageKZ", code } }; }
};

TEST_F(LanguagesTest, ThePanelListsEveryLanguage)
{
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST, Record { { "receiver", "anna" } });
    ASSERT_NE(bar->touchTranslateList(), nullptr);
    ASSERT_EQ(bar->touchTranslateList()->numItems(), 90u);
    // Row 22 is ENGLISH in the table, so the rows follow the table's order.
    auto& english = static_cast<TouchTranslateListItemRenderer&>(*bar->touchTranslateList()->itemAt(22));
    EXPECT_EQ(english.Language(), "ENGLISH");
    EXPECT_EQ(english.LanguageKZ(), "en");
    EXPECT_EQ(english.itemHeight(), 96);
    // Nothing has been chosen yet: English is the source language a new bar starts with.
    EXPECT_EQ(ui.text("sprache_from_txt"), "ENGLISH");
    auto button = bar->panel()->control<Container>("translate_from_btn");
    EXPECT_TRUE(button->isPlaying());
    // Twenty frames are enough for one round, after which the button must rest on frame 1 and not
    // start over.
    for (int i = 0; i < 20; ++i)
        fake.stage->tickFrame();
    EXPECT_FALSE(button->isPlaying()) << "the animation runs once round";
    EXPECT_EQ(button->currentFrame(), 1);
}

TEST_F(LanguagesTest, ChoosingTheSourceLanguage)
{
    struct Choice {
        std::size_t index;
        const char* name;
        const char* code;
    };
    // GERMAN is the plain case. The other two share the code "tl", so the panel can show the right
    // name on reopening just if the choice is remembered by more than its code.
    for (const Choice& choice :
        { Choice { 29, "GERMAN", "de" }, Choice { 24, "FILIPINO", "tl" }, Choice { 78, "TAGALOG", "tl" } }) {
        SCOPED_TRACE(choice.name);
        make();
        send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
        raised.clear();
        auto* list = bar->touchTranslateList();
        // Rows far down, such as 78, have to be scrolled to before they can be tapped.
        scrollToRow(list, choice.index);
        tapRow(list, choice.index);
        // A choice reports the source language alone, once; the target is not reported along with
        // it, unlike at the closes tested below.
        EXPECT_EQ(pairEvents(),
            (std::vector<std::pair<std::string, Value>> {
                { "RECEIVE_TRANSLATE_FROM_LIST", language(choice.name, choice.code) } }));
        EXPECT_EQ(bar->activeList(), "");
        EXPECT_EQ(bar->panel(), nullptr);
        EXPECT_EQ(last("PERFORMANCE"), "down");
        EXPECT_EQ(count("USER_FREE"), 1);
        // The same bar is opened again, so this shows that the choice outlives the panel it was
        // made in.
        send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
        EXPECT_EQ(ui.text("sprache_from_txt"), choice.name);
    }
}

TEST_F(LanguagesTest, EveryCloseReportsThePair)
{
    struct Close {
        const char* name;
        std::function<void(LanguagesTest&)> run;
    };
    // Two of these closes come from the user; the third is an incoming call that takes the panel's
    // place.
    for (const Close& close : { Close { "close button", [](LanguagesTest& t) { t.tap("close_btn"); } },
             Close { "back key", [](LanguagesTest& t) { t.back(); } },
             Close { "presented call", [](LanguagesTest& t) {
                        t.send(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, Record { { "fromUser", "bert" } });
                    } } }) {
        SCOPED_TRACE(close.name);
        make();
        send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
        raised.clear();
        close.run(*this);
        // Source first, then target. Both are English because nothing was chosen on this new bar.
        EXPECT_EQ(pairEvents(),
            (std::vector<std::pair<std::string, Value>> { { "RECEIVE_TRANSLATE_FROM_LIST", language("ENGLISH", "en") },
                { "RECEIVE_TRANSLATE_TO_LIST", language("ENGLISH", "en") } }));
        EXPECT_EQ(bar->activeList(), "");
        EXPECT_EQ(bar->panel(), nullptr);
        // With a panel open the back key closes the panel and must not quit the app.
        EXPECT_EQ(fake.lifecycle.quits(), 0);
    }
}

TEST_F(LanguagesTest, TheSourceButtonKeepsThePanel)
{
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
    // Lets two seconds pass before clearing, so that anything the opening raises in that time is
    // not counted as the button's doing.
    fake.clock.advance(2000);
    raised.clear();
    tap("translate_from_btn");
    // Neither a language event nor USER_FREE may appear: the tap is not a choice and does not
    // close the panel.
    EXPECT_EQ(types(), (std::vector<std::string> { "PERFORMANCE" }));
    EXPECT_EQ(bar->activeList(), "spracheFrom");
    EXPECT_TRUE(bar->panel()->control<Container>("translate_from_btn")->isPlaying());
}

} // namespace
} // namespace quillo::test
