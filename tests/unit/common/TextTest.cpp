// The text checks every side uses on what people send: well-formed UTF-8, control characters by
// rule, and the character count.
#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo {
namespace {

using namespace std::string_literals;

// One text with the verdict of each check. The columns only get more lenient to the right of
// "line": a text that passes as a Line also passes as a Message, and one that is not valid UTF-8
// passes as neither.
struct TextCase {
    const char* what;
    // A std::string, so that a NUL can stand inside; that needs the s suffix, as a plain literal
    // would end there. Some texts are split into two literals because a \x escape swallows every
    // hex digit after it: "\x9B31m" would be read as one number.
    std::string text;
    bool valid; // isValidUtf8
    bool line; // isCleanText(Line)
    bool message; // isCleanText(Message)
};

// Bidirectional embeddings, overrides and isolates (U+202A–E, U+2066–9) make a name or a line
// read otherwise than it is stored: a Line refuses them, a Message keeps them. The marks
// (U+200E/F) change no order and pass.
const TextCase kCases[] = {
    { "empty", "", true, true, true },
    { "ASCII", "anna 42", true, true, true },
    { "two-byte letters", "Grüße", true, true, true },
    { "CJK and emoji", "日本 🎥", true, true, true },
    { "tab", "a\tb", true, false, true },
    { "line feed", "a\nb", true, false, true },
    { "carriage return", "a\rb", true, false, true },
    { "NUL", "a\0b"s, true, false, false },
    { "escape (C0)", "\x1b[31mred", true, false, false },
    { "unit separator (last of C0)", "\x1f", true, false, false },
    { "DEL", "a\x7f", true, false, false },
    { "C1 next line U+0085", "\xC2\x85", true, false, false },
    { "C1 CSI U+009B",
        "\xC2\x9B"
        "31m",
        true, false, false },
    { "C1 last U+009F", "\xC2\x9F", true, false, false },
    { "no-break space U+00A0 (after C1)", "\xC2\xA0", true, true, true },
    { "overlong '/' in two bytes", "\xC0\xAF", false, false, false },
    { "overlong in three bytes", "\xE0\x80\xAF", false, false, false },
    { "overlong in four bytes", "\xF0\x80\x80\xAF", false, false, false },
    { "overlong NUL", "\xC0\x80", false, false, false },
    { "surrogate U+D800", "\xED\xA0\x80", false, false, false },
    { "surrogate U+DFFF", "\xED\xBF\xBF", false, false, false },
    { "U+D7FF (before the surrogates)", "\xED\x9F\xBF", true, true, true },
    { "U+10FFFF (the last)", "\xF4\x8F\xBF\xBF", true, true, true },
    { "beyond U+10FFFF", "\xF4\x90\x80\x80", false, false, false },
    { "lead byte F5", "\xF5\x80\x80\x80", false, false, false },
    { "truncated sequence", "\xE2\x82", false, false, false },
    { "stray continuation byte", "a\x80", false, false, false },
    { "continuation missing in the middle", "\xE2\x28\xA1", false, false, false },
    { "left-to-right mark U+200E", "\xE2\x80\x8E", true, true, true },
    { "right-to-left mark U+200F", "\xE2\x80\x8F", true, true, true },
    { "right-to-left override U+202E",
        "abc\xE2\x80\xAE"
        "fdp.exe",
        true, false, true },
    { "pop directional formatting U+202C", "\xE2\x80\xAC", true, false, true },
    { "left-to-right isolate U+2066", "\xE2\x81\xA6", true, false, true },
    { "pop directional isolate U+2069", "\xE2\x81\xA9", true, false, true },
    { "left-to-right embedding U+202A", "\xE2\x80\xAA", true, false, true },
    { "U+2029 paragraph separator (not a direction control)", "\xE2\x80\xA9", true, true, true },
};

// The table goes to both sides of each border. C2 9F is the last refused control and C2 A0 right
// after it passes; ED 9F BF is valid and ED A0 80, the first surrogate, is not; F4 8F BF BF is the
// last code point and F4 90 80 80 is beyond it.
TEST(Text, EachCaseIsJudgedByItsRule)
{
    for (const TextCase& c : kCases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
        EXPECT_EQ(isCleanText(c.text, TextRule::Line), c.line) << c.what;
        EXPECT_EQ(isCleanText(c.text, TextRule::Message), c.message) << c.what;
        // Tabs, line breaks and direction controls are the rows that tell the two rules apart, so
        // they would show a changed default.
        EXPECT_EQ(isCleanText(c.text), c.line) << c.what << ": Line is the default";
    }
}

// Counts code points and not bytes: the five letters of the third text take seven bytes, and the
// camera with its "x" takes five bytes for two characters.
TEST(Text, CodePointsCountCharactersNotBytes)
{
    EXPECT_EQ(codePoints(""), 0u);
    EXPECT_EQ(codePoints("anna"), 4u);
    EXPECT_EQ(codePoints("Grüße"), 5u);
    EXPECT_EQ(codePoints("日本"), 2u);
    EXPECT_EQ(codePoints("🎥x"), 2u);
    // Here 4003 bytes make 4001 characters, with the only multi-byte one at the very end of a long
    // text.
    EXPECT_EQ(codePoints(std::string(4000, 'a') + "\xE2\x82\xAC"), 4001u);
}

} // namespace
} // namespace quillo
