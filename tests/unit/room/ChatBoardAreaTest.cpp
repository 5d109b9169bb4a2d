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
    const std::size_t total = ChatArea::kMaxLines + 3 * ChatArea::kLinesPerPage + 5;
    for (std::size_t i = 0; i < total; ++i)
        area.append({ "bob", "line " + std::to_string(i) });
    EXPECT_LE(area.lineCount(), ChatArea::kMaxLines);
    EXPECT_GT(area.lineCount(), ChatArea::kMaxLines - ChatArea::kLinesPerPage);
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
    EXPECT_NEAR(area.fit(600), wide, 1e-6);
}

TEST(ChatBoardArea, NotesAreTheBoardsOwnLines)
{
    ChatArea area;
    area.appendNote("<i>not sent</i>");
    EXPECT_EQ(area.plainText(), "<i>not sent</i>");
    ASSERT_EQ(area.outputField().runs().size(), 1u);
    EXPECT_NE(area.outputField().runs()[0].style.color, 0x333333u);
}

} // namespace
} // namespace quillo
