/*
 * Checks how a small markup language becomes runs of styled text, and that escaping undoes it.
 * Recognised tags change the style, text in one style is gathered into a single run, and
 * unrecognised input stays visible as typed.
 */
#include "display/Markup.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// The fields are bold and colour; this is the base style that text outside any element gets.
constexpr TextStyle kPlain { false, 0x000000 };
constexpr TextStyle kBold { true, 0x000000 };

TEST(Markup, ParsesTheSmallSubsetAndShowsEverythingElseLiterally)
{
    struct Case {
        const char* markup;
        std::vector<TextRun> runs;
    };
    // A closing tag counts only for the innermost open element: in "<b><font ...>x</b></font>" the
    // "</b>" arrives while font is open and so stays as text. Entities are decoded once, so
    // "&amp;amp;" gives "&amp;".
    const Case cases[] = {
        { "plain", { { "plain", kPlain } } },
        { "<b>anna: </b><font color=\"#333333\">hello</font><br>",
            { { "anna: ", kBold }, { "hello", { false, 0x333333 } }, { "\n", kPlain } } },
        { "<B>x</B>", { { "x", kBold } } },
        { "<font color='#FF0000'><b>red</b></font>", { { "red", { true, 0xFF0000 } } } },
        { "a<br/>b<br />c\nd", { { "a\nb\nc\nd", kPlain } } },
        { "<i>not italic</i>", { { "<i>not italic</i>", kPlain } } },
        { "<script>alert(1)</script>", { { "<script>alert(1)</script>", kPlain } } },
        { "<font size=\"20\">x</font>", { { "<font size=\"20\">x</font>", kPlain } } },
        { "<font color=\"red\">x</font>", { { "<font color=\"red\">x</font>", kPlain } } },
        { "</b>stray close", { { "</b>stray close", kPlain } } },
        { "<b>unclosed", { { "unclosed", kBold } } },
        { "<b><font color=\"#00ff00\">x</b></font>", { { "x</b>", { true, 0x00FF00 } } } },
        { "1 < 2 && 3 > 2", { { "1 < 2 && 3 > 2", kPlain } } },
        { "&lt;b&gt; &amp;amp; &quot;&apos; &nbsp;", { { "<b> &amp; \"' &nbsp;", kPlain } } },
        { "<", { { "<", kPlain } } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMarkup(c.markup, kPlain), c.runs) << c.markup;
}

TEST(Markup, EscapedUserTextShowsExactlyAsTyped)
{
    for (const char* typed : { "<b>bold?</b>", "a & b", "\"quoted\" 'single'", "<font color=\"#ff0000\">x</font>", "&amp;" }) {
        // The typed text must come back as one plain run after the bold name. For "&amp;" escaping
        // gives "&amp;amp;", and the single decoding restores it.
        std::string markup = "<b>" + escapeMarkup("anna") + ": </b>" + escapeMarkup(typed);
        auto runs = parseMarkup(markup, kPlain);
        ASSERT_EQ(runs.size(), 2u) << typed;
        EXPECT_EQ(runs[1].text, typed);
        EXPECT_EQ(runs[1].style, kPlain);
    }
}

TEST(Markup, NestingBeyondTheLimitIsShownLiterally)
{
    std::string markup;
    // One tag more than the limit: the last "<b>" becomes text, still bold from those around it.
    for (int i = 0; i < kMaxMarkupDepth + 1; ++i)
        markup += "<b>";
    markup += "deep";
    auto runs = parseMarkup(markup, kPlain);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "<b>deep");
    EXPECT_TRUE(runs[0].style.bold);
}

TEST(Markup, LongRunsOfSpecialCharactersStayLiteral)
{
    std::string angles(200000, '<');
    // The last stray "<" stands directly before "<b>", and the tag must still be recognised.
    auto runs = parseMarkup(angles + "<b>x</b>", kPlain);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, angles);
    EXPECT_EQ(runs[1].text, "x");
}

TEST(Markup, BaseStyleAppliesOutsideElements)
{
    TextStyle base { false, 0x123456 };
    auto runs = parseMarkup("a<b>b</b>", base);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].style, base);
    // Bold is added to the surrounding style, so the base colour carries over into the element.
    EXPECT_EQ(runs[1].style, (TextStyle { true, 0x123456 }));
    EXPECT_EQ(plainText(runs), "ab");
}

} // namespace
} // namespace quillo
