// One conversation's message area: lines, pages, the cap, and a new width.

#include "display/TextField.h"
#include "room/ChatArea.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(ChatBoardArea, TurnsPagesWithoutAGapAndKeepsTheNewestLines)
{
    ChatArea area;
    area.fit(300);
    // The count passes the cap by three pages and five lines, so at least that many of the oldest
    // lines have to go before the checks below run.
    const std::size_t total = ChatArea::kMaxLines + 3 * ChatArea::kLinesPerPage + 5;
    for (std::size_t i = 0; i < total; ++i)
        area.append({ "bob", "line " + std::to_string(i) });
    EXPECT_LE(area.lineCount(), ChatArea::kMaxLines);
    // Together the two bounds say the area may drop a page of lines at once, but may never end a
    // full page or more below the cap.
    EXPECT_GT(area.lineCount(), ChatArea::kMaxLines - ChatArea::kLinesPerPage);
    // "bob: line " is 10 bytes, so 20 per line leaves room for the number and a newline: the field
    // with the newest lines holds no more than about one page, and older lines live in the
    // outputPage fields.
    EXPECT_LE(area.outputField().text().size(), ChatArea::kLinesPerPage * 20);

    // The kept lines are the newest, in order, one per message.
    std::string text = area.plainText();
    std::size_t first = total - area.lineCount();
    EXPECT_EQ(text.rfind("bob: line " + std::to_string(first) + "\n", 0), 0u);
    const std::string last = "\nbob: line " + std::to_string(total - 1);
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, static_cast<long>(area.lineCount()));

    // Pages lie one below the other, the newest lines below them all, each box holding its lines.
    double y = area.outputField().y() - area.textHeight() + area.outputField().textHeight();
    std::size_t pages = 0;
    // y starts at the top of the oldest page: with 90 px of text in all, the newest field at 72
    // and 18 px tall, 72 - 90 + 18 = 0. The sum only works if the children come oldest first.
    for (const auto& child : area.clip()->children()) {
        auto* field = dynamic_cast<TextField*>(child.get());
        if (!field || field->name() != "outputPage")
            continue;
        EXPECT_NEAR(field->y(), y, 1e-6);
        EXPECT_GE(field->boxHeight(), field->textHeight());
        y += field->textHeight();
        ++pages;
    }
    EXPECT_EQ(pages, area.pageCount());
    EXPECT_NEAR(area.outputField().y(), y, 1e-6);
    EXPECT_NEAR(area.textHeight(), 18.0 * static_cast<double>(area.lineCount()), 1e-6); // 15 px type, no wrap at 300
}

TEST(ChatBoardArea, ANewWidthWrapsEveryKeptLineAgain)
{
    ChatArea area;
    area.fit(600);
    for (int i = 0; i < 40; ++i)
        area.append({ "bob", "a message long enough to wrap on a narrow screen" });
    double wide = area.textHeight();
    double narrow = area.fit(200);
    EXPECT_GT(narrow, 2 * wide);
    // Back at 600 the height must match the first one, so a narrow wrap leaves nothing behind in
    // the kept lines.
    EXPECT_NEAR(area.fit(600), wide, 1e-6);
}

TEST(ChatBoardArea, NotesAreTheBoardsOwnLines)
{
    ChatArea area;
    area.appendNote("<i>not sent</i>");
    EXPECT_EQ(area.plainText(), "<i>not sent</i>");
    ASSERT_EQ(area.outputField().runs().size(), 1u);
    // 0x333333 is the colour chatLineMarkup gives a person's message, so a note has to differ from
    // it.
    EXPECT_NE(area.outputField().runs()[0].style.color, 0x333333u);
}

} // namespace
} // namespace quillo

namespace quillo {
namespace {

TEST(ChatBoardLine, NamesAndMessagesAreShownAsValidTextOnOneLine)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string raw;
        // The limit counts bytes and leaves out the ellipsis: the euro sign takes three, so with 4
        // the first fits, the second would reach 6, and the cut falls between them.
        std::size_t max;
        std::string shown;
    };
    // The string with the NUL needs its length of 13, or it would end at "nul", and its literal is
    // split so that \x07 doesn't swallow the "de" after it. A complete but forbidden sequence
    // becomes one replacement character, while the one cut short becomes one per byte.
    const Case cases[] = {
        { "plain text", 100, "plain text" },
        { "tab\tnew\nline\rend", 100, "tab new line end" },
        { std::string("nul\0bell\x07"
                      "del\x7f",
              13),
            100, "nul" + fffd + "bell" + fffd + "del" + fffd },
        { "c1\xC2\x85!", 100, "c1" + fffd + "!" },
        { "overlong\xC0\xAF", 100, "overlong" + fffd },
        { "surrogate\xED\xA0\x80", 100, "surrogate" + fffd },
        { "beyond\xF4\x90\x80\x80", 100, "beyond" + fffd },
        { "cut\xE2\x82", 100, "cut" + fffd + fffd },
        { "\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC\xE2\x80\xA6" }, // cut whole, then "…"
        { "exact", 5, "exact" },
        { "longer", 5, "longe\xE2\x80\xA6" },
        { "\xF0\x9F\x98\x80 ok", 100, "\xF0\x9F\x98\x80 ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatDisplayText(c.raw, c.max), c.shown) << c.raw;
    EXPECT_EQ(chatLineMarkup({ "a<b", "x&y" }), "<b>a&lt;b: </b><font color=\"#333333\">x&amp;y</font>");
}

} // namespace
} // namespace quillo
