// The room wall: opening with the first reply, the three views, writing by button and Enter,
// row taps by view, and the ten-second refresh that runs exactly while the wall is open.

#include "MenuBarFixture.h"

#include "widgets/TouchWallListItemRenderer.h"

namespace quillo::test {
namespace {

// Builds one message as the reply carries it, with the numbers as strings; the rows turn them into
// integers, "31" into 31. A kind of 0 is shown as "posting by", 1 as "comment by".
Value message(const std::string& id, const std::string& user, const std::string& text, int kind = 0, int comments = 0)
{
    return Record { { "id", id }, { "user", user }, { "roomID", "4" }, { "roomname", "Lobby" }, { "roomowner", "anna" },
        { "nachricht", text }, { "time", "12:00" }, { "messageart", std::to_string(kind) },
        { "totalcomments", std::to_string(comments) } };
}

class WallTest : public MenuBarTest {
protected:
    // The user of these tests is anna, so naming her as the room's owner gives the owner's view
    // and naming bert gives a guest's. The reply belongs to opening, because the panel reaches the
    // stage only with it.
    void openWall(bool owner = true)
    {
        enterRoom("4", "Lobby", owner ? "anna" : "bert", 3);
        send(QuilloEvent::SHOW_ROOM_WALL, Record { { "roomID", "4" }, { "nachrichtID", "" }, { "searchword", "" } });
        reply({ message("31", "bert", "hello"), message("32", "carl", "second", 0, 2) });
    }
    void reply(const List& messages) { send(QuilloEvent::LOAD_ROOM_WALL, Record { { "allMessages", messages } }); }
    // Forgets the events raised so far before moving the fake clock, so the result counts only the
    // refreshes within these milliseconds. Check earlier events before calling it.
    int updatesOver(double ms)
    {
        raised.clear();
        fake.clock.advance(ms);
        return count("ROOM_WALL_UPDATE");
    }
    // The index must be below numItems(), since the item is dereferenced unchecked; tests on
    // uncertain input assert the row count first.
    TouchWallListItemRenderer& row(std::size_t i)
    {
        return static_cast<TouchWallListItemRenderer&>(*bar->touchWallList()->itemAt(i));
    }
};

TEST_F(WallTest, OpensWithItsFirstReply)
{
    enterRoom("4", "Lobby", "anna", 3);
    send(QuilloEvent::SHOW_ROOM_WALL);
    EXPECT_EQ(bar->activeList(), "roomWall");
    // Fatal on purpose: the next line dereferences the panel.
    ASSERT_NE(bar->panel(), nullptr);
    EXPECT_FALSE(bar->panel()->onStage()) << "not in view before the reply";
    reply({ message("31", "bert", "hello <b>world</b>"), message("32", "carl", "second", 0, 2), message("33", "dora", "c", 1) });
    EXPECT_TRUE(bar->panel()->onStage());
    EXPECT_EQ(ui.text("roomTxt"), "Lobby");
    EXPECT_EQ(ui.text("roomDataxt"), "owner: anna  online: 3");
    EXPECT_EQ(ui.text("roomOptionTxt"), "WALL");
    ASSERT_EQ(bar->touchWallList()->numItems(), 3u);
    EXPECT_EQ(row(0).senderText().text(), "posting by bert");
    EXPECT_EQ(row(0).messageText().text(), "hello <b>world</b>") << "drawn literally";
    EXPECT_EQ(row(0).id(), 31);
    EXPECT_EQ(row(0).roomID(), 4);
    EXPECT_EQ(row(1).commentsText().text(), "comments 2");
    EXPECT_EQ(row(2).senderText().text(), "comment by dora");
    EXPECT_EQ(row(2).index(), 2);
}

TEST_F(WallTest, ViewsAndTheOwnersDeleteButton)
{
    // The title is filled in for the expected side only; shown() leaves it empty and expect()
    // reads the text from the screen.
    struct Shown {
        bool publish, comment, back, field, remove;
        const char* title;
    };
    auto shown = [this] {
        return Shown { ui.isShown("publish_btn"), ui.isShown("comment_btn"), ui.isShown("room_wall_btn"),
            ui.isShown("publishField"), ui.isShown("delete_postings_btn"), "" };
    };
    auto expect = [&](Shown want, const char* where) {
        // Every step fails on the same lines, so the trace tells which view was wrong.
        SCOPED_TRACE(where);
        Shown got = shown();
        EXPECT_EQ(got.publish, want.publish);
        EXPECT_EQ(got.comment, want.comment);
        EXPECT_EQ(got.back, want.back);
        EXPECT_EQ(got.field, want.field);
        EXPECT_EQ(got.remove, want.remove);
        EXPECT_EQ(ui.text("roomOptionTxt"), want.title);
    };
    openWall(true);
    expect({ true, false, false, true, true, "WALL" }, "postings, owner");
    tapRow(bar->touchWallList(), 0);
    EXPECT_EQ(bar->activeList(), "roomWallAntwort");
    expect({ false, true, true, true, true, "COMMENTS" }, "comments, owner");
    // The delete view hides the field and the delete button itself; of the five controls only the
    // way back remains.
    tap("delete_postings_btn");
    EXPECT_EQ(bar->activeList(), "roomWallEdit");
    expect({ false, false, true, false, false, "DELETE POSTINGS" }, "delete view");
    // The way back leads straight to the postings, although the delete view was opened from the
    // comments.
    tap("room_wall_btn");
    EXPECT_EQ(bar->activeList(), "roomWall");
    expect({ true, false, false, true, true, "WALL" }, "back to postings");

    make();
    openWall(false);
    // A guest sees the same controls as the owner except the delete button, in both views.
    expect({ true, false, false, true, false, "WALL" }, "postings, not the owner");
    tapRow(bar->touchWallList(), 0);
    expect({ false, true, true, true, false, "COMMENTS" }, "comments, not the owner");
}

TEST_F(WallTest, WritingByButtonAndEnter)
{
    openWall();
    // The counts below start here, so nothing raised while opening the wall is included.
    raised.clear();
    tap("publish_btn");
    EXPECT_EQ(count("ADD_ROOM_WALL"), 0) << "an empty field sends nothing";
    ui.type("publishField", "first post");
    ui.pressKey();
    EXPECT_EQ(last("ADD_ROOM_WALL"), Value(Record { { "user", "anna" }, { "nachricht", "first post" } }));
    // Sending empties the field, so the same text can't go out twice by a second key press.
    EXPECT_EQ(ui.text("publishField"), "");
    ui.type("publishField", "by button");
    tap("publish_btn");
    EXPECT_EQ(last("ADD_ROOM_WALL"), Value(Record { { "user", "anna" }, { "nachricht", "by button" } }));
    EXPECT_EQ(count("ADD_ROOM_WALL"), 2);

    // Row 1 is message 32. The tap asks for its comments with the ids and kind as numbers, though
    // the reply delivered them as strings.
    tapRow(bar->touchWallList(), 1);
    EXPECT_EQ(last("ROOM_WALL_UPDATE"),
        Value(Record { { "nachrichtID", 32 }, { "roomID", 4 }, { "messageart", 0 }, { "roomowner", "anna" } }));
    ui.type("publishField", "a comment");
    ui.pressKey();
    // In the comments view the record also names the opened posting, 32; a new posting carries no
    // message id.
    EXPECT_EQ(last("ADD_ROOM_WALL"), Value(Record { { "user", "anna" }, { "nachrichtID", 32 }, { "nachricht", "a comment" } }));
    ui.type("publishField", "by button");
    tap("comment_btn");
    EXPECT_EQ(last("ADD_ROOM_WALL")["nachrichtID"], Value(32));
    // Two postings and two comments since the log was cleared, so no way of writing sends twice.
    EXPECT_EQ(count("ADD_ROOM_WALL"), 4);

    // Each write's reply reloads the view, whatever its status.
    raised.clear();
    send(QuilloEvent::ROOM_WALL_ADDED, Record { { "status", "invalid" } });
    send(QuilloEvent::POSTING_DELETED, Record { { "status", "ok" } });
    EXPECT_EQ(count("ROOM_WALL_UPDATE"), 2);
    EXPECT_EQ(last("ROOM_WALL_UPDATE"), Value(Record { { "username", "anna" }, { "nachrichtID", 32 } }));
}

TEST_F(WallTest, TheDeleteViewDeletesATappedMessageAtOnce)
{
    openWall();
    tap("delete_postings_btn");
    // Cleared after the switch of view, so the full list of types proves that the tap raises the
    // delete request and nothing besides.
    raised.clear();
    tapRow(bar->touchWallList(), 1);
    EXPECT_EQ(types(), (std::vector<std::string> { "DELETE_ROOM_WALL" }));
    EXPECT_EQ(last("DELETE_ROOM_WALL"),
        Value(Record {
            { "nachrichtID", 32 }, { "roomID", 4 }, { "messageart", 0 }, { "roomowner", "anna" }, { "nachricht", "second" } }));
    send(QuilloEvent::POSTING_DELETED, Record { { "status", "ok" } });
    reply({ message("31", "bert", "hello") });
    EXPECT_EQ(bar->touchWallList()->numItems(), 1u);
    // The view stays in delete mode after the reload, ready for the next tap.
    EXPECT_EQ(bar->activeList(), "roomWallEdit");
}

TEST_F(WallTest, RefreshRunsWhileTheWallIsOpenAndNeverAfter)
{
    openWall();
    // 9999 ms bring no update and one more brings the first, which fixes the interval at 10000 ms.
    EXPECT_EQ(updatesOver(9999), 0);
    EXPECT_EQ(updatesOver(1), 1);
    EXPECT_EQ(last("ROOM_WALL_UPDATE"), Value(Record { { "username", "anna" } })) << "the postings: no message id";
    tapRow(bar->touchWallList(), 0);
    EXPECT_EQ(updatesOver(10000), 1);
    // The refresh follows the open view: with the comments of message 31 on screen it asks for
    // that id.
    EXPECT_EQ(last("ROOM_WALL_UPDATE"), Value(Record { { "username", "anna" }, { "nachrichtID", 31 } }));
    tap("room_wall_btn");
    // Going back asks for the postings at once instead of waiting for the next tick.
    EXPECT_EQ(last("ROOM_WALL_UPDATE"), Value(Record { { "username", "anna" } }));
    tap("close_btn");
    EXPECT_EQ(last("USER_FREE"), Value(Record {}));
    EXPECT_EQ(bar->activeList(), "");
    EXPECT_FALSE(bar->wallRefreshRunning());
    // Three intervals pass without a request, so the timer has really stopped.
    EXPECT_EQ(updatesOver(30000), 0);
}

TEST_F(WallTest, NoRequestAfterTheBackKeyBeforeTheFirstReply)
{
    send(QuilloEvent::SHOW_ROOM_WALL);
    // The panel is still waiting for its first reply here; closing it must end the timer as well.
    back();
    EXPECT_EQ(updatesOver(30000), 0);
    reply({ message("31", "bert", "late") });
    EXPECT_EQ(bar->panel(), nullptr) << "a reply after the close is dropped";
}

TEST_F(WallTest, OpeningTwiceKeepsOneTimer)
{
    send(QuilloEvent::SHOW_ROOM_WALL);
    send(QuilloEvent::SHOW_ROOM_WALL);
    // A second timer would make this two updates.
    EXPECT_EQ(updatesOver(10000), 1);
}

// A pending panel reused by another opener: whichever way it goes, the refresh goes with it.
TEST_F(WallTest, TheRefreshStopsWithAReusedPanel)
{
    struct Close {
        const char* name;
        std::function<void(WallTest&)> run;
    };
    const std::vector<Close> closes {
        { "directory's close button",
            [](WallTest& t) {
                t.send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", List {} } });
                t.tap("close_btn");
            } },
        { "a jump from the directory",
            [](WallTest& t) {
                t.send(QuilloEvent::FIND_ROOMS,
                    Record { { "allRooms", List { Record { { "id", "2" }, { "owner", "bert" }, { "roomname", "Two" } } } } });
                t.tapRow(t.bar->touchRoomList(), 0);
                // A fatal failure leaves only this lambda, so the checks at the end of the loop
                // still run.
                ASSERT_EQ(t.count("JUMP_TO_ROOM"), 1);
            } },
        { "the menu bar going away", [](WallTest& t) { t.drop(); } },
    };
    for (const auto& close : closes) {
        SCOPED_TRACE(close.name);
        make();
        send(QuilloEvent::SHOW_ROOM_WALL); // the wall's panel waits for its reply
        tap("rooms_btn"); // the directory reuses it
        close.run(*this);
        // The last case destroys the bar, and then there is nothing to ask.
        if (bar)
            EXPECT_FALSE(bar->wallRefreshRunning());
        EXPECT_EQ(updatesOver(30000), 0);
        // The bar itself is the one child that may remain; without it the stage must be empty.
        EXPECT_EQ(fake.stage->numChildren(), bar ? 1u : 0u) << "no panel left behind";
    }
}

TEST_F(WallTest, BadMessages)
{
    openWall();
    List messages { message("31", "bert", "kept") };
    // An id must be a positive whole number: empty, letters, zero, negative and fractional ones
    // get no row.
    for (const char* id : { "", "x", "0", "-1", "3.5" })
        messages.push_back(message(id, "ghost", "skipped"));
    messages.push_back(Record {});
    messages.push_back(Record { { "id", "40" } }); // every other field missing
    messages.push_back(message("41", "\xff\xfe bad utf-8", std::string(4000, 'w')));
    reply(messages);
    // Nine entries went in; 31, 40 and 41 survive, so row 1 is the message with an id alone and
    // row 2 the long one.
    ASSERT_EQ(bar->touchWallList()->numItems(), 3u);
    EXPECT_EQ(row(1).senderText().text(), "") << "an unknown kind shows no sender line";
    EXPECT_GT(row(2).rowHeight(), 96) << "a long text makes a tall row";
}

} // namespace
} // namespace quillo::test
