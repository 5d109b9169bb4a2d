// Names people pick and others read: which ones look alike across scripts, which mix scripts,
// and the text checks that keep a name or a line from showing reordered.
#include "common/Text.h"
#include "web/Names.h"

#include <gtest/gtest.h>

namespace quillo::web {
namespace {

TEST(Names, LookAlikesAcrossScriptsShareOneKey)
{
    struct Case {
        const char* name;
        bool sameAsAnna;
    };
    const Case cases[] = {
        { "anna", true },
        { "ANNA", true },
        { "ａｎｎａ", true }, // full width
        { "ann\u0430", true }, // Cyrillic а at the end
        { "\u0430nna", true }, // and at the start
        { "an\u0578a", true }, // Armenian ո
        { "\u0251nna", true }, // Latin alpha
        { "anne", false },
        { "hanna", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameKey(c.name) == nameKey("anna"), c.sameAsAnna) << c.name;
    EXPECT_EQ(nameKey("rn"), nameKey("m"));
    EXPECT_NE(nameKey("bob"), nameKey("anna"));
}

TEST(Names, NamesThatMixScriptsAreRefused)
{
    struct Case {
        const char* name;
        bool single;
    };
    const Case cases[] = {
        { "anna", true }, { "anna_92", true }, { "Zoë", true }, { "Мария", true }, // Cyrillic alone
        { "Αλέξης", true }, // Greek alone
        { "山田太郎", true }, { "ann\u0430", false }, // Latin with Cyrillic
        { "an\u0578a", false }, // Latin with Armenian
        { "\u03b1nna", false }, // Latin with Greek
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSingleScriptName(c.name), c.single) << c.name;
}

TEST(Names, DirectionControlsAreRefusedInNamesAndTakenOutOfLines)
{
    for (const char* control : { "\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069" }) {
        const std::string name = std::string("anna") + control + "gpj.exe";
        EXPECT_FALSE(isCleanText(name, TextRule::Line)) << "in a name";
        EXPECT_FALSE(isAcceptableName(name));
        EXPECT_TRUE(isCleanText(name, TextRule::Message)) << "a line keeps its words";
        EXPECT_EQ(withoutBidiControls(name), "annagpj.exe");
    }
    EXPECT_EQ(withoutBidiControls("שלום hello ‎ñ"), "שלום hello ‎ñ") << "other characters stay, marks too";
}

} // namespace
} // namespace quillo::web
