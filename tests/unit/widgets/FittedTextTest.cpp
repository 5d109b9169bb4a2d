// One line in a narrow box: shrunk first, then cut between whole glyphs with an ellipsis
// (on the estimated metrics, a code point is 0.6 × the font size wide).
#include "display/TextField.h"
#include "display/Utf8.h"
#include "widgets/FittedText.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillo::test {
namespace {

class FittedTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        setTextMetrics(std::make_shared<EstimatedTextMetrics>());
        field.setWidth(120); // ten characters at 20
    }
    void TearDown() override { setTextMetrics(nullptr); }
    TextField field;
};

TEST_F(FittedTextTest, ShrinksThenCutsBetweenWholeCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        double size; // the font size it ends at
        std::string shown; // the text it shows
    };
    const Case cases[] = {
        { "fits as it is", "Annabelle", 20, "Annabelle" },
        { "fits a little smaller", "Annabellina", 18, "Annabellina" }, // 11 × 0.6 × 18 = 118.8
        { "cut at the smallest size", "Maximiliane-Rosalind", 14, "Maximiliane-R\u2026" }, // 14 code points fit at 14
        { "three-byte letters are cut whole",
            "\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8", 14,
            "\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u66f8\u2026" },
        { "an accent stays with its letter", "Rosalind-Rene\u0301e-Marie", 14, "Rosalind-Ren\u2026" },
        // 13 code points would fit: the joined family and the flag go whole.
        { "a joined emoji stays whole", "abcdefghijk\U0001F468\u200D\U0001F469\u200D\U0001F467", 14, "abcdefghijk\u2026" },
        { "a flag stays whole", "abcdefghijkl\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 14, "abcdefghijkl\u2026" },
        { "flags are paired from the start of their run", "abcdefghijk\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 14,
            "abcdefghijk\U0001F1E9\U0001F1EA\u2026" },
    };
    for (const Case& c : cases) {
        fitOneLine(field, c.text, 20);
        EXPECT_EQ(field.fontSize(), c.size) << c.what;
        EXPECT_LE(field.textWidth(), field.boxWidth()) << c.what;
        EXPECT_EQ(field.text(), c.shown) << c.what;
    }
    // A shorter text afterwards gets the whole size back.
    fitOneLine(field, "Anna", 20);
    EXPECT_EQ(field.fontSize(), 20);
    EXPECT_EQ(field.text(), "Anna");
}

TEST_F(FittedTextTest, OnlyTheMiddleOfAThreePartLineIsCut)
{
    field.setWidth(240); // twenty characters at 20, 28 at the smallest size (14)
    fitOneLine(field, "ROOM - ", "The Longest Room of All", "  online: 3", 20);
    EXPECT_EQ(field.fontSize(), 14);
    EXPECT_EQ(field.text(), "ROOM - The Longe\u2026  online: 3"); // 7 + 9 + 1 + 11 = 28 code points
    EXPECT_LE(field.textWidth(), field.boxWidth());
    fitOneLine(field, "ROOM - ", "Lobby", "  online: 3", 20);
    EXPECT_EQ(field.text(), "ROOM - Lobby  online: 3");
    EXPECT_EQ(field.fontSize(), 17) << "23 code points: a little smaller, nothing cut";
}

TEST_F(FittedTextTest, ABoxTooNarrowForAnyLetterShowsTheEllipsisAlone)
{
    field.setWidth(10);
    fitOneLine(field, "Anna", 20);
    EXPECT_EQ(field.text(), "\u2026");
}

} // namespace
} // namespace quillo::test
