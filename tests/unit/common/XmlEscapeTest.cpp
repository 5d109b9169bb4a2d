/*
 * Checks escapeXml() with a table that gives, for each text, the form expected as element content
 * and as an attribute value.
 */
#include "common/XmlEscape.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(XmlEscape, WritesMarkupCharactersAsEntitiesAndWhiteSpaceByPlace)
{
    struct Case {
        std::string_view text;
        std::string content;
        std::string attribute;
    };
    // The two forms differ only in tabs and line ends: a parser turns these into blanks in an
    // attribute, so there they are written as numbers. An "&amp;" in the input is escaped again,
    // since the input counts as plain text.
    const Case cases[] = {
        { "plain text, unchanged", "plain text, unchanged", "plain text, unchanged" },
        { "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "&lt;b&gt;&amp;amp;&lt;/b&gt;" },
        { "\"double\" 'single'", "&quot;double&quot; &apos;single&apos;", "&quot;double&quot; &apos;single&apos;" },
        { "a\tb\nc\rd", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d" },
        { "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F" }, // UTF-8 passes through
        { std::string_view("nul\0end", 7), std::string("nul\0end", 7), std::string("nul\0end", 7) },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeXml(c.text), c.content) << c.text;
        EXPECT_EQ(escapeXml(c.text, XmlPlace::Attribute), c.attribute) << c.text;
    }
}

} // namespace
} // namespace quillo
