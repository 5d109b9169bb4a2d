// The four row renderers: what they write, which icons they show, how tall they are, how they
// look highlighted, and which item events they raise.

#include "widgets/ListItemEvent.h"
#include "widgets/ListRoomItemEvent.h"
#include "widgets/ListTranslateItemEvent.h"
#include "widgets/ListWallItemEvent.h"
#include "widgets/TouchListItemRenderer.h"
#include "widgets/TouchRoomListItemRenderer.h"
#include "widgets/TouchTranslateListItemRenderer.h"
#include "widgets/TouchWallListItemRenderer.h"

#include "display/Stage.h"
#include "display/TextMetrics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillo {
namespace {

// Feeds single rows through their setters and reads back text fields, icons, drawing commands and
// heights, with no list around them. The tests of one row kind come first. everyKind() then passes
// all four kinds through TouchRow to the checks of highlight and sizes, and RowOnStage puts a row
// on a real stage so that pointer calls come out as item events. The order of setter calls
// matters: some values are stored and show up only when a later setter redraws the row.
std::shared_ptr<TouchListItemRenderer> userRow()
{
    auto row = std::make_shared<TouchListItemRenderer>();
    // The sizes go in before the texts here, so a test that sets a text and reads its field at
    // once relies on the text setter itself bringing the field up to date.
    row->setItemHeight(96);
    row->setItemWidth(480);
    return row;
}

TEST(UserRow, SecondLineSaysWhereTheUserIs)
{
    struct Case {
        std::string roomname, owner, description, expected;
    };
    // The description alone picks the form of the line. The last case has neither room nor owner
    // but a description, so the room form appears with both names blank, which leaves three spaces
    // between the colon and "owner".
    const std::vector<Case> cases {
        { "lobby", "anna", "our room", "is in room: lobby  owner: anna" },
        { "lobby", "anna", "", "is offline" }, // no description: not in a room
        { "", "", "", "is offline" },
        { "", "", "x", "is in room:   owner: " },
    };
    for (const Case& c : cases) {
        auto row = userRow();
        row->setRoomname(c.roomname);
        row->setOwner(c.owner);
        row->setDescription(c.description);
        EXPECT_EQ(row->placeText().text(), c.expected) << c.roomname << "/" << c.description;
    }
}

TEST(UserRow, NameLineInItsPlaceAndSize)
{
    auto row = userRow();
    row->setUsername("bert");
    EXPECT_EQ(row->nameText().text(), "bert");
    EXPECT_EQ(row->nameText().fontSize(), 36);
    EXPECT_EQ(row->nameText().x(), 5);
    EXPECT_EQ(row->nameText().y(), 10);
    // The box takes what is left of the row after the left offset: 480 - 5 = 475, so it ends
    // exactly at the right edge.
    EXPECT_EQ(row->nameText().boxWidth(), 475);
    EXPECT_EQ(row->placeText().fontSize(), 24);
    EXPECT_EQ(row->placeText().y(), 45);
}

TEST(UserRow, IconVisibilityFollowsStatusChatAndBan)
{
    struct Case {
        std::vector<std::string> statuses; // set in this order
        std::string label, privatchat;
        bool online, talk, offline, chat, ban;
    };
    const std::vector<Case> cases {
        { {}, "", "", false, false, false, false, false }, { { "true" }, "", "", true, false, false, false, false },
        { { "false" }, "", "", false, true, false, false, false }, { { "off" }, "", "", false, false, true, false, false },
        { { "true", "busy" }, "", "", true, false, false, false, false }, // other values leave them
        { { "false", "TRUE" }, "", "", false, true, false, false, false }, // compared exactly
        { { "true" }, "", "true", true, false, false, true, false },
        { { "true" }, "", "false", true, false, false, false, false },
        { { "true" }, "true", "", false, false, false, false, true }, // banned: no status icon
        { { "off" }, "true", "true", false, false, false, true, true }, // chat still follows privatchat
    };
    for (const Case& c : cases) {
        auto row = userRow();
        for (const auto& status : c.statuses)
            row->setOnlinestatus(status);
        row->setLabel(c.label);
        row->setPrivatchat(c.privatchat);
        SCOPED_TRACE(::testing::Message() << "label " << c.label << " chat " << c.privatchat << " last status "
                                          << (c.statuses.empty() ? "-" : c.statuses.back()));
        EXPECT_EQ(row->myonlineStatusIcon().visible(), c.online);
        EXPECT_EQ(row->myTalkIcon().visible(), c.talk);
        EXPECT_EQ(row->myofflinestatusIcon().visible(), c.offline);
        EXPECT_EQ(row->myChatIcon().visible(), c.chat);
        EXPECT_EQ(row->myBannIcon().visible(), c.ban);
    }
}

TEST(UserRow, IconsSitAtTheRightEdgeOfTheWidth)
{
    auto row = userRow();
    // A width other than the helper's 480 shows that the icons follow the width: 600 - 50 = 550
    // for status and ban, and another 50 to the left for chat.
    row->setItemWidth(600);
    EXPECT_EQ(row->myonlineStatusIcon().x(), 550);
    // Ban and online icon share this place, which works because a banned row shows no status icon.
    EXPECT_EQ(row->myBannIcon().x(), 550);
    EXPECT_EQ(row->myChatIcon().x(), 500);
    EXPECT_EQ(row->myChatIcon().y(), 16);
    EXPECT_EQ(row->myChatIcon().name(), "chaticon");
    EXPECT_FALSE(row->myChatIcon().graphics().empty()); // drawn from assets/icons
}

TEST(RoomRow, TextsAndBanIcon)
{
    auto row = std::make_shared<TouchRoomListItemRenderer>();
    row->setItemHeight(96);
    row->setRoomname("lounge");
    row->setOwner("anna");
    row->setDescription("come in");
    // Zero is a value to show, not a missing one: the line must still read "0 users online".
    row->setTotalRoomUser(0);
    row->setItemWidth(480);
    EXPECT_EQ(row->nameText().text(), "lounge");
    EXPECT_EQ(row->usersText().text(), "0 users online      owner: anna");
    EXPECT_EQ(row->descriptionText().text(), "come in");
    EXPECT_EQ(row->descriptionText().y(), 64);
    EXPECT_FALSE(row->myBannIcon().visible());

    row->setTotalRoomUser(12); // stored, shown at the next redraw
    EXPECT_EQ(row->usersText().text(), "0 users online      owner: anna");
    // The label setter redraws the row, and that brings out the 12 stored above as well as the ban
    // icon.
    row->setLabel("true");
    EXPECT_EQ(row->usersText().text(), "12 users online      owner: anna");
    EXPECT_TRUE(row->myBannIcon().visible());
    // The same inset of 50 as in the user row: 480 - 50 = 430.
    EXPECT_EQ(row->myBannIcon().x(), 430);
    EXPECT_EQ(row->myBannIcon().y(), 28); // centred in 96
    row->setLabel("false");
    EXPECT_FALSE(row->myBannIcon().visible());
}

// Builds a wall row that is ready to read. The kind selects the sender line: 0 gives "posting by",
// 1 gives "comment by", and the other values tested leave it blank.
std::shared_ptr<TouchWallListItemRenderer> wallRow(double kind, std::string text = "hello")
{
    auto row = std::make_shared<TouchWallListItemRenderer>();
    // The owners' order: the texts, then the kind, the height, and the width last.
    row->setNachricht(std::move(text));
    row->setAbsender("carl");
    row->setTime("12:30");
    row->setMessageart(kind);
    row->setItemHeight(96);
    row->setItemWidth(480);
    return row;
}

TEST(WallRow, SenderLineByKind)
{
    EXPECT_EQ(wallRow(0)->senderText().text(), "posting by carl");
    EXPECT_EQ(wallRow(1)->senderText().text(), "comment by carl");
    // Kinds above and below the two known ones must give an empty line, not fall back to one of
    // the known texts.
    EXPECT_EQ(wallRow(2)->senderText().text(), "");
    EXPECT_EQ(wallRow(-1)->senderText().text(), "");

    // Filled in the owners' order: the author (drawn while the kind is still 0), then the kind.
    auto row = std::make_shared<TouchWallListItemRenderer>();
    row->setAbsender("dora");
    // The kind arrives after the author, so a sender line already drawn for kind 0 has to be
    // cleared again, not merely left unwritten.
    row->setMessageart(2);
    row->setItemWidth(480);
    EXPECT_EQ(row->senderText().text(), "");
}

TEST(WallRow, CommentCountOnlyWhenThereAreComments)
{
    auto row = wallRow(0);
    row->setTotalcomments(0);
    // The width is given again although it has not changed, because it is the last step of the
    // owners' order. The count is read only after that step.
    row->setItemWidth(480);
    EXPECT_EQ(row->commentsText().text(), "");
    row->setTotalcomments(2);
    row->setItemWidth(480);
    EXPECT_EQ(row->commentsText().text(), "comments 2");
    EXPECT_EQ(row->commentsText().align(), TextAlign::Right);
    EXPECT_EQ(row->timeText().text(), "12:30");
    EXPECT_EQ(row->timeText().y(), 20);
    // Right-aligned texts end 10 before the right edge.
    EXPECT_EQ(row->timeText().x() + row->timeText().boxWidth() - TextField::kGutter, 470);
}

TEST(WallRow, HeightFollowsTheWrappedMessage)
{
    auto shortRow = wallRow(0, "hi");
    // Three words of 40 letters with spaces between them give the text places to wrap at a width
    // of 480.
    auto longRow = wallRow(0, std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w'));
    // Guards the comparisons below: if the long text fitted on one line, both rows would be
    // equally tall and the growth would go untested.
    EXPECT_GT(longRow->messageText().numLines(), 1u);
    // The 100 is made up of 60 above the message box, 20 that the box adds to its text, and 20
    // left below the box. The 96 given to setItemHeight() does not enter into it.
    EXPECT_EQ(shortRow->rowHeight(), shortRow->messageText().textHeight() + 100);
    EXPECT_EQ(longRow->rowHeight(), longRow->messageText().textHeight() + 100);
    EXPECT_GT(longRow->rowHeight(), shortRow->rowHeight());
    EXPECT_EQ(longRow->messageText().boxHeight(), longRow->messageText().textHeight() + 20);
    EXPECT_EQ(longRow->messageText().y(), 60);
    // The clip has to follow the computed height, or the lower lines of a long message would be
    // cut off.
    EXPECT_EQ(longRow->clipRect()->height, longRow->rowHeight());

    // A narrower row wraps into more lines and grows.
    double wide = longRow->rowHeight();
    longRow->setItemWidth(200);
    EXPECT_GT(longRow->rowHeight(), wide);
}

TEST(LanguageRow, NameCentredVertically)
{
    auto row = std::make_shared<TouchTranslateListItemRenderer>();
    row->setItemHeight(96);
    row->setLanguage("Deutsch");
    row->setLanguageKZ("de");
    row->setItemWidth(480);
    const TextField& text = row->languageText();
    EXPECT_EQ(text.text(), "Deutsch");
    EXPECT_EQ(text.fontSize(), 30);
    EXPECT_EQ(text.x(), 5);
    // The middle of the field must lie at 96 / 2 = 48 whatever height the font gives it, so the
    // check uses the measured height and allows for rounding.
    EXPECT_DOUBLE_EQ(text.y() + text.height() / 2, 48);
}

// Every row kind behind its common interface, for the checks they share.
struct AnyRow {
    // Labels the failure trace, and lets the highlight test exempt the wall row from the colour
    // check.
    const char* kind;
    std::shared_ptr<TouchRow> row;
};

// Builds new rows on each call, so a test may select or resize them without affecting another
// test.
std::vector<AnyRow> everyKind()
{
    std::vector<AnyRow> rows { { "user", userRow() }, { "room", std::make_shared<TouchRoomListItemRenderer>() },
        { "wall", wallRow(0) }, { "language", std::make_shared<TouchTranslateListItemRenderer>() } };
    // Gives all kinds the same size, height first and width last. For the user and wall rows this
    // repeats what their helpers did.
    for (auto& any : rows) {
        any.row->setItemHeight(96);
        any.row->setItemWidth(480);
    }
    return rows;
}

// Colour of the row's first drawing command, returned by value so that it outlives a redraw. at()
// throws if the row has drawn nothing, which fails the test instead of reading past the end.
std::uint32_t firstFill(const TouchRow& row)
{
    return row.graphics().commands().at(0).fill.color.rgb;
}

TEST(Rows, HighlightedLookAndBack)
{
    for (auto& [kind, row] : everyKind()) {
        SCOPED_TRACE(kind);
        // Taken before selectItem(), because the same command carries the highlight colour
        // afterwards.
        std::uint32_t normal = firstFill(*row);
        row->selectItem();
        EXPECT_TRUE(row->isSelected());
        // Refers to the highlighted drawing, so it is used only up to unselectItem(). The check
        // after that call fetches the colour anew.
        const Fill& fill = row->graphics().commands().at(0).fill;
        EXPECT_EQ(fill.color.alpha, 0.9);
        // The wall row's highlight has its own colour, so for that kind only the opacity and the
        // difference from the normal colour are checked. The conversion to std::string makes this
        // compare characters and not pointers.
        if (std::string(kind) != "wall") {
            EXPECT_EQ(fill.color.rgb, 0xCC6600u);
        }
        EXPECT_NE(fill.color.rgb, normal);
        // One linear gradient anywhere in the drawing counts as the shadow; its place and colours
        // are left open.
        bool shadow = false;
        for (const auto& command : row->graphics().commands())
            shadow = shadow || command.fill.kind == Fill::Kind::Linear;
        EXPECT_TRUE(shadow);
        row->unselectItem();
        EXPECT_FALSE(row->isSelected());
        EXPECT_EQ(firstFill(*row), normal);
    }
}

TEST(Rows, BadTextsDrawSafely)
{
    const std::vector<std::string> texts { "", "<b>bold</b> &amp; <font color=\"#ff0000\">red</font>", std::string(5000, 'x'),
        "line\nbreak" };
    for (const auto& text : texts) {
        auto user = userRow();
        user->setUsername(text);
        EXPECT_EQ(user->nameText().text(), text); // shown as given, never read as markup
        EXPECT_EQ(plainText(user->nameText().runs()), text);
        for (const auto& run : user->nameText().runs())
            EXPECT_FALSE(run.style.bold);
        // However long, nothing is drawn outside the row.
        EXPECT_EQ(user->clipRect(), (Rect { 0, 0, 480, 96 }));
        EXPECT_EQ(user->width(), 480);
        EXPECT_EQ(user->height(), 96);

        auto wall = wallRow(1, text);
        EXPECT_EQ(wall->messageText().text(), text);
        EXPECT_GE(wall->rowHeight(), 100);
        EXPECT_EQ(wall->height(), wall->rowHeight());
    }
}

TEST(Rows, ZeroAndNegativeSizesStayConsistent)
{
    for (auto& [kind, row] : everyKind()) {
        SCOPED_TRACE(kind);
        // A negative width counts as 0, and the zero height set next must not disturb that.
        row->setItemWidth(-20);
        row->setItemHeight(0);
        EXPECT_EQ(row->itemWidth(), 0);
        EXPECT_EQ(row->clipRect()->width, 0);
        // The row has to recover from a zero size: a huge width is taken as it is, with no upper
        // limit.
        row->setItemWidth(1e7);
        EXPECT_EQ(row->clipRect()->width, 1e7);
    }
}

// A stage with one row on it, to press and release on.
struct RowOnStage {
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(480, 800);
    std::vector<std::string> events;
    // Keeps the handlers connected as long as this object lives. They capture its address, so it
    // must stay where it is once watch() has run.
    Subscriptions listening;

    template <typename ItemEvent> void watch(DisplayObject& row, ITouchRow& expected)
    {
        stage->addChild(row.shared_from_this());
        for (const char* type : { ItemEvent::ITEM_PRESS, ItemEvent::ITEM_SELECTED }) {
            listening += row.on<ItemEvent>(type, [this, &expected](const ItemEvent& event) {
                EXPECT_EQ(static_cast<ITouchRow*>(event.renderer().get()), &expected);
                events.push_back(event.type());
            });
        }
    }
};

TEST(Rows, PressAlwaysReportedReleaseOnlyWhileHighlighted)
{
    auto user = userRow();
    auto room = std::make_shared<TouchRoomListItemRenderer>();
    auto wall = wallRow(0);
    auto language = std::make_shared<TouchTranslateListItemRenderer>();
    struct Case {
        // Each row kind raises its own event class, a compile-time choice, so the call to watch()
        // is wrapped in a function to let one loop run all kinds.
        std::function<void(RowOnStage&)> watch;
        TouchRow* row;
    };
    const std::vector<Case> cases {
        { [&](RowOnStage& s) { s.watch<ListItemEvent>(*user, *user); }, user.get() },
        { [&](RowOnStage& s) { s.watch<ListRoomItemEvent>(*room, *room); }, room.get() },
        { [&](RowOnStage& s) { s.watch<ListWallItemEvent>(*wall, *wall); }, wall.get() },
        { [&](RowOnStage& s) { s.watch<ListTranslateItemEvent>(*language, *language); }, language.get() },
    };
    for (const Case& c : cases) {
        // A new stage and an empty event list for each row kind.
        RowOnStage s;
        c.row->setItemHeight(96);
        c.row->setItemWidth(480);
        c.watch(s);
        s.stage->pointerDown(100, 30); // on the row's text: the row itself is the target
        s.stage->pointerUp(100, 30);
        // Without a highlight the release is silent, so a short touch yields just the press.
        EXPECT_EQ(s.events, (std::vector<std::string> { "itemPressed" }));

        s.events.clear();
        s.stage->pointerDown(100, 30);
        // No list is present to highlight the row after a delay, so the test does it by hand
        // between press and release.
        c.row->selectItem();
        s.stage->pointerUp(100, 30);
        EXPECT_EQ(s.events, (std::vector<std::string> { "itemPressed", "itemSelected" }));

        s.events.clear();
        c.row->selectItem();
        // The row is highlighted, but at y 300 the pointer is below it, so the release does not
        // reach it.
        s.stage->pointerUp(100, 300); // released elsewhere
        c.row->unselectItem();
        s.stage->pointerUp(100, 30); // no longer highlighted
        EXPECT_TRUE(s.events.empty());
    }
}

TEST(ItemEvents, TypeConstants)
{
    // Listeners may subscribe by the plain string, so the texts themselves are fixed here.
    // EXPECT_STREQ compares the characters, not the addresses.
    EXPECT_STREQ(ListItemEvent::ITEM_SELECTED, "itemSelected");
    EXPECT_STREQ(ListItemEvent::ITEM_PRESS, "itemPressed");
    EXPECT_STREQ(ListItemEvent::PRIVATCHAT_USER, "PrivatChatUser");
    EXPECT_STREQ(ListItemEvent::REQUEST_PRIVAT_CALL_USER, "requestPrivatCallUser");
    EXPECT_STREQ(ListItemEvent::CAMERA_CONTROL_USER, "cameraControlUser");
    EXPECT_STREQ(ListItemEvent::MIC_CONTROL_USER, "micControlUser");
    EXPECT_STREQ(ListItemEvent::ROLE_CONTROL_USER, "roleControlUser");
    EXPECT_STREQ(ListTranslateItemEvent::PRIVATCHAT_USER, "PrivatChatUser");
    EXPECT_STREQ(ListTranslateItemEvent::ROLE_CONTROL_USER, "roleControlUser");
    EXPECT_STREQ(ListRoomItemEvent::ITEM_SELECTED, "itemSelected");
    EXPECT_STREQ(ListRoomItemEvent::ITEM_PRESS, "itemPressed");
    EXPECT_STREQ(ListWallItemEvent::ITEM_SELECTED, "itemSelected");
    EXPECT_STREQ(ListWallItemEvent::ITEM_PRESS, "itemPressed");

    auto row = userRow();
    ListItemEvent event(ListItemEvent::PRIVATCHAT_USER, row);
    EXPECT_EQ(event.type(), "PrivatChatUser");
    // The event must hand back the very row it was made with, not a copy.
    EXPECT_EQ(event.renderer(), row);
}

} // namespace
} // namespace quillo
