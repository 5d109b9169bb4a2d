// The language panel marks the languages that can be translated to the user's language.

#include "MenuBarFixture.h"

#include <map>

#include "menubar/LanguageTable.h"
#include "model/TranslationEvents.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchTranslateListItemRenderer.h"

namespace quillo::test {
namespace {

class TranslatableLanguagesTest : public MenuBarTest {
protected:
    // The marks of every row, by language code.
    std::map<std::string, std::string> marks()
    {
        std::map<std::string, std::string> out;
        auto* list = bar->touchTranslateList();
        // The pointer is tested in the loop condition, so a bar without the list yields an empty
        // map instead of a crash.
        for (std::size_t i = 0; list && i < list->numItems(); ++i) {
            auto& row = static_cast<TouchTranslateListItemRenderer&>(*list->itemAt(i));
            // Unmarked rows stay out of the map, so comparing the whole map also shows that no
            // other row carries a mark.
            if (!row.mark().empty())
                out[row.LanguageKZ()] = row.mark();
            EXPECT_EQ(row.markText().visible(), !row.mark().empty());
        }
        return out;
    }
};

TEST_F(TranslatableLanguagesTest, RowsThatCanBeTranslatedToTheUsersLanguageAreMarked)
{
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
    EXPECT_TRUE(marks().empty()) << "nothing is marked before the service says what it can do";

    // "LanguageKZ" names the target and "sources" the codes that can be translated into it: target
    // "en" with ca and es gives those two rows an arrow and "EN".
    send(TranslationEvents::TRANSLATABLE_LANGUAGES,
        Record { { "LanguageKZ", "en" }, { "sources", List { Value("ca"), Value("es") } } });
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
    EXPECT_EQ(marks(), (std::map<std::string, std::string> { { "ca", "\u2192 EN" }, { "es", "\u2192 EN" } }));
    // Index 73 must be the Spanish row, which the next check confirms; reordering the language
    // table means changing it.
    auto& spanish = static_cast<TouchTranslateListItemRenderer&>(*bar->touchTranslateList()->itemAt(73));
    EXPECT_EQ(spanish.Language(), "SPANISH") << "the name, and what a choice reports, stay as they are";
    // The mark has to start beyond the end of the name, which is the name's x plus its text width.
    EXPECT_GT(spanish.markText().x(), spanish.languageText().x() + spanish.languageText().textWidth());
}

TEST_F(TranslatableLanguagesTest, ANewLanguageOrNoServiceChangesTheMarks)
{
    send(TranslationEvents::TRANSLATABLE_LANGUAGES, Record { { "LanguageKZ", "es" }, { "sources", List { Value("en") } } });
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
    EXPECT_EQ(marks(), (std::map<std::string, std::string> { { "en", "\u2192 ES" } }));
    // An empty source list replaces the earlier one, so the mark on "en" goes.
    send(TranslationEvents::TRANSLATABLE_LANGUAGES, Record { { "LanguageKZ", "es" }, { "sources", List {} } });
    send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST);
    EXPECT_TRUE(marks().empty());
}

} // namespace
} // namespace quillo::test
