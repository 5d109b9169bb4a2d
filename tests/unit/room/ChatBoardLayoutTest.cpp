// The chat board's layouts and its place on the screen at every size.

#include "unit/room/ChatBoardFixture.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "room/ChatGeometry.h"
#include "widgets/IphoneChatScroller.h"

#include <cmath>

namespace quillo::test {
namespace {

TEST(ChatBoardLayouts, CarryEveryControlTheBoardLooksUp)
{
    struct Case {
        const char* layout;
        std::vector<const char*> texts;
        std::vector<const char*> buttons;
        std::vector<const char*> others;
    };
    const Case cases[] = {
        { "chatLayout", { "roomTxt", "chatWhoTxt", "inputField", "noteTxt", "language_btn.language_txt" },
            { "room_wall_btn", "public_chat_btn", "privat_chat_btn", "room_users_btn", "call_close_btn", "send_btn",
                "language_btn" },
            { "header_mc", "balken_hg", "footer", "input_hg" } },
        { "Chatitem", { "outputField" }, {}, { "chatbg_mc" } },
        { "privatchatrequestwindow_mov", { "chatWhoTxt" }, { "accept_message_btn", "cancel_message_btn" }, {} },
    };
    for (const Case& c : cases) {
        Layout layout = Layout::load(c.layout);
        for (const char* name : c.texts)
            EXPECT_NO_THROW(layout.require<TextField>(name)) << c.layout << " " << name;
        for (const char* name : c.buttons)
            EXPECT_NO_THROW(layout.require<Button>(name)) << c.layout << " " << name;
        for (const char* name : c.others)
            EXPECT_NO_THROW(layout.require(name)) << c.layout << " " << name;
    }
    EXPECT_TRUE(Layout::load("chatLayout").require<TextField>("inputField")->isInput());
    EXPECT_TRUE(Layout::load("Chatitem").require<TextField>("outputField")->multiline());
}

TEST(ChatBoardGeometry, FollowsTheRoomFiguresWhereTheyFitAndClampsWhereTheyDoNot)
{
    struct Case {
        double width, height;
        double boardX, boardY, boardWidth, header, footerY, messages;
    };
    const Case cases[] = {
        { 480, 800, 0, 296.77, 480, 160, 233.23, 73.23 },
        // Wider than 480: the buttons and the footer keep a 480-wide phone's size.
        { 540, 960, 0, 333.87, 540, 160, 346.13, 186.13 },
        // Landscape: the right pane from the top to the bottom edge; the video row and the
        // menu bar share the left pane, as wide as they fill it.
        { 800, 480, 471.37, 0, 328.63, 134.77, 425.23, 290.46 },
        // A desktop window: the same, the left pane as wide as the video row and bar fill.
        { 1280, 800, 879.05, 0, 400.95, 146.83, 733.17, 586.35 },
        // A phone a little too low: the video row gives way a little, and the board below it
        // keeps its buttons' size.
        { 420, 700, 0, 256, 420, 150, 194, ChatGeometry::kMinMessageHeight },
        // A small phone (a column 0.6 × 480 wide): the row gives way more; the board still
        // starts below it.
        { 320, 480, 0, 102, 288, 128, 172, ChatGeometry::kMinMessageHeight },
    };
    for (const Case& c : cases) {
        ChatGeometry g = ChatGeometry::compute(c.width, c.height);
        EXPECT_NEAR(g.boardX, c.boardX, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(g.boardY, c.boardY, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(g.width, c.boardWidth, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(g.headerHeight, c.header, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(g.footerY, c.footerY, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(g.messageHeight, c.messages, 0.01) << c.width << "x" << c.height;
    }
    // Whatever the screen, nothing is negative and the board ends above the menu bar's band.
    for (double w : { 0.0, 100.0, 320.0, 480.0, 800.0, 1920.0 }) {
        for (double h : { 0.0, 200.0, 480.0, 800.0, 1080.0 }) {
            ChatGeometry g = ChatGeometry::compute(w, h);
            for (double v : { g.boardY, g.unit, g.headerHeight, g.heightLeft, g.footerY, g.messageHeight })
                EXPECT_TRUE(std::isfinite(v) && v >= 0) << w << "x" << h;
            EXPECT_LE(g.unit, g.width / 6 + 1e-9);
            EXPECT_LE(g.boardX + g.width, w + 1e-9);
            EXPECT_NEAR(g.footerY - g.headerHeight, g.messageHeight, 1e-9);
        }
    }
    ChatGeometry nan = ChatGeometry::compute(std::nan(""), INFINITY);
    EXPECT_EQ(nan.messageHeight, 0);
}

class ChatBoardAt : public ChatBoardTest, public ::testing::WithParamInterface<std::pair<double, double>> {
protected:
    ChatBoardAt()
        : ChatBoardTest(GetParam().first, GetParam().second)
    {
    }
};

TEST_P(ChatBoardAt, PlacesItsControlsByTheGeometry)
{
    const auto [stageWidth, h] = GetParam();
    const ChatGeometry g = ChatGeometry::compute(stageWidth, h);
    const double w = g.width; // the board's own width
    EXPECT_NEAR(board->x(), g.boardX, 1e-9);
    EXPECT_NEAR(board->y(), g.boardY, 1e-9);
    EXPECT_NEAR(control("header_mc")->width(), w, 1e-6);
    EXPECT_NEAR(control("header_mc")->height(), g.headerHeight, 1e-6);
    const std::pair<const char*, int> slots[] = { { "room_wall_btn", 0 }, { "public_chat_btn", 1 }, { "privat_chat_btn", 2 },
        { "room_users_btn", 3 }, { "call_close_btn", 5 } };
    for (auto [name, slot] : slots) {
        auto button = control(name);
        EXPECT_NEAR(button->x(), slot * w / 6, 1e-6) << name;
        EXPECT_NEAR(button->width(), g.unit, 1e-6) << name;
        EXPECT_NEAR(button->height(), g.unit, 1e-6) << name;
    }
    EXPECT_NEAR(control("footer")->y(), g.footerY, 1e-9);
    EXPECT_NEAR(control("footer")->width(), w, 1e-6);
    EXPECT_NEAR(control("footer")->height(), g.unit, 1e-6);
    EXPECT_NEAR(control("balken_hg")->y(), g.headerHeight, 1e-9);
    EXPECT_NEAR(control("balken_hg")->height(), g.messageHeight, 1e-6);
    auto sendButton = control("send_btn");
    EXPECT_NEAR(sendButton->x(), w - sendButton->width() - 5, 1e-9);
    // The send button and the input a finger high at least, in the middle of the footer.
    EXPECT_NEAR(sendButton->y() + sendButton->height() / 2, g.footerY + g.unit / 2, 1e-9);
    EXPECT_LE(sendButton->y() + sendButton->height(), g.footerY + g.unit + 1e-9) << "the send button leaves its footer";
    EXPECT_GE(sendButton->height(), 44 - 1e-9);
    EXPECT_DOUBLE_EQ(sendButton->scaleX(), sendButton->scaleY());
    auto backdrop = control("input_hg");
    EXPECT_NEAR(backdrop->y() + backdrop->height() / 2, g.footerY + g.unit / 2, 1e-9);
    EXPECT_NEAR(backdrop->x() + backdrop->width(), sendButton->x() - 10, 1e-6);
    auto input = std::dynamic_pointer_cast<TextField>(control("inputField"));
    ASSERT_TRUE(input);
    EXPECT_NEAR(input->y(), backdrop->y(), 1e-9);
    EXPECT_NEAR(input->height(), backdrop->height(), 1e-9);
    EXPECT_GE(input->height(), 44 - 1e-9);
    // Its line in the middle: as much room above the text as below it.
    EXPECT_GT(input->topPadding(), 0);
    // The field lies inside its frame, as far from the frame's right edge as from its left.
    const Rect frame = backdrop->getBounds(nullptr);
    const Rect field = input->getBounds(nullptr);
    EXPECT_GT(field.x, frame.x);
    EXPECT_NEAR(frame.right() - field.right(), field.x - frame.x, 1e-6) << "the field's right margin";
    auto who = control("chatWhoTxt");
    EXPECT_NEAR(who->y(), g.headerHeight - 25, 1e-9);
    EXPECT_NEAR(who->width(), w - 5, 1e-9);
    auto notice = control("privatchatrequestwindow_mov");
    EXPECT_NEAR(notice->y(), g.headerHeight, 1e-9);
    EXPECT_NEAR(notice->x() + notice->width() / 2, w / 2, 1e-6);
    EXPECT_NEAR(notice->width() / notice->height(), 2.922, 1e-6);
    if (h > stageWidth) {
        EXPECT_NEAR(notice->width(), w - 100, 1e-6);
    }
    EXPECT_LE(notice->y() + notice->height(), g.heightLeft + 1e-6);
    EXPECT_NEAR(board->scroller()->heightView(), g.messageHeight, 1e-9);
    EXPECT_NEAR(board->scroller()->widthView(), w, 1e-9);
    EXPECT_NEAR(board->publicArea().outputField().boxWidth(), w - 10, 1e-9);

    // Every control a user needs lies on the screen and can be tapped.
    for (const char* name :
        { "room_wall_btn", "public_chat_btn", "privat_chat_btn", "room_users_btn", "language_btn", "send_btn", "inputField" }) {
        Rect bounds = control(name)->getBounds(nullptr);
        EXPECT_GE(bounds.y, 0) << name;
        EXPECT_LE(bounds.y + bounds.height, h) << name;
        EXPECT_GE(bounds.x, g.boardX) << name;
        EXPECT_LE(bounds.x + bounds.width, stageWidth + 1e-6) << name;
    }
    send("it works");
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Screens, ChatBoardAt,
    ::testing::Values(std::make_pair(480.0, 800.0), std::make_pair(540.0, 960.0), std::make_pair(800.0, 480.0),
        std::make_pair(1280.0, 800.0), std::make_pair(1024.0, 768.0)),
    [](const auto& screen) {
        return std::to_string(static_cast<int>(screen.param.first)) + "x" + std::to_string(static_cast<int>(screen.param.second));
    });

} // namespace
} // namespace quillo::test
