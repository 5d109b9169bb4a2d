// The board with a service that keeps the rooms' chat: the history above the entry line, the
// live lines that come while it loads after it (once), older pages on a pull past the top, and
// the search with its hits; without the offer the board asks for nothing.

#include "ChatBoardFixture.h"

#include "widgets/IphoneChatScroller.h"

namespace quillo::test {
namespace {

// The base fixture records a fixed set of types, so the four history requests are subscribed here
// in addition and land in the same raised list, in order with the rest. The usual sequence is the
// offer, then enterLobby(), which makes the board ask, then answer() as the service's reply.
class ChatBoardHistoryTest : public ChatBoardTest {
protected:
    ChatBoardHistoryTest()
    {
        for (const char* type : { QuilloEvent::LOAD_CHAT_HISTORY, QuilloEvent::SEARCH_CHAT_HISTORY,
                 QuilloEvent::CLEAR_CHAT_HISTORY, QuilloEvent::KEEP_CHAT_HISTORY })
            subscriptions += board->on<QuilloEvent>(type, [this](const QuilloEvent& event) {
                raised.push_back({ event.type(), event.data() });
            });
    }

    static Value lines(const std::vector<std::tuple<std::string, std::string, std::string>>& rows)
    {
        // Every row gets the same time, so these tests tell lines apart by id, sender and text
        // alone.
        List list;
        for (const auto& [id, from, msg] : rows)
            list.push_back(Record { { "id", id }, { "fromUser", from }, { "msg", msg }, { "time", "1767200000" } });
        return list;
    }
    void answer(const std::string& before, Value rows, const char* keep = "1")
    {
        // An empty before stands for the newest page, an id for the page that precedes that line.
        // With keep at "1" the board adds its line about the 30 days, with "0" it doesn't. The
        // room id has to agree with the one in enterLobby().
        raise(QuilloEvent::CHAT_HISTORY_LOADED,
            Record { { "roomID", "1" }, { "before", before }, { "status", "ok" }, { "keep", keep }, { "days", "30" },
                { "lines", std::move(rows) } });
    }
    void enterLobby() { raise(QuilloEvent::ENTER_ROOM, Record { { "id", "1" }, { "roomname", "Lobby" } }); }
};

TEST_F(ChatBoardHistoryTest, WithoutTheOfferTheBoardAsksNothingAndShowsNoSearch)
{
    enterLobby();
    receive("bob", "hi", "public");
    EXPECT_TRUE(raisedOf(QuilloEvent::LOAD_CHAT_HISTORY).empty());
    // The live line appears at once and alone: without the offer nothing is held back, and no
    // entry line is added either.
    EXPECT_EQ(shown(), "bob: hi");
    EXPECT_FALSE(ui.isShown("search_btn"));
}

TEST_F(ChatBoardHistoryTest, LinesThatComeWhileTheHistoryLoadsFollowItOnce)
{
    raise(QuilloEvent::CHAT_HISTORY_OFFERED);
    // The offer has come but the room's id hasn't, so the board can't ask yet; this line has to
    // wait like those that arrive during the loading.
    receive("bob", "before the room was named", "public");
    enterLobby();
    ASSERT_EQ(raisedOf(QuilloEvent::LOAD_CHAT_HISTORY).size(), 1u);
    EXPECT_EQ(raisedOf(QuilloEvent::LOAD_CHAT_HISTORY)[0].data["roomID"], "1");
    receive("bob", "while loading", "public");
    receive("carl", "psst", "private"); // private lines are no part of it
    // Two public lines are waiting by now, yet none is shown, because they would otherwise stand
    // above the older history.
    EXPECT_EQ(board->publicArea().lineCount(), 0u);

    // The service kept the first live line already: it is shown once, where the history has it.
    answer("", lines({ { "4", "anna", "one" }, { "5", "bob", "two" }, { "6", "bob", "before the room was named" } }));
    // Six lines result: three from the history, the entry line, the line about keeping, and "while
    // loading". The other waiting line is left out because the history already ends with it.
    EXPECT_EQ(board->publicArea().plainText(),
        "anna: one\nbob: two\nbob: before the room was named\nyou entered Lobby\nthis room keeps its chat for 30 days\n"
        "bob: while loading");
    receive("bob", "after", "public");
    EXPECT_EQ(board->publicArea().lineCount(), 7u);
    // A late answer for the same room changes nothing.
    answer("", lines({ { "9", "anna", "again" } }));
    EXPECT_EQ(board->publicArea().lineCount(), 7u);
}

TEST_F(ChatBoardHistoryTest, AKeptLinesTranslationIsShownUnderIt)
{
    raise(QuilloEvent::CHAT_HISTORY_OFFERED);
    enterLobby();
    // The translation and its note are optional fields of a kept line; the second record has
    // neither and takes up just one line.
    List page { Record { { "id", "3" }, { "fromUser", "pepa" }, { "msg", "Tengo un perro." }, { "translation", "I have a dog." },
                    { "note", "translated from SPANISH" } },
        Record { { "id", "4" }, { "fromUser", "bob" }, { "msg", "nice" } } };
    answer("", page, "0");
    EXPECT_EQ(board->publicArea().plainText(),
        "pepa: Tengo un perro.\ntranslated from SPANISH: I have a dog.\nbob: nice\nyou entered Lobby");
}

TEST_F(ChatBoardHistoryTest, PullingPastTheTopLoadsThePageBeforeTheOldestLine)
{
    raise(QuilloEvent::CHAT_HISTORY_OFFERED);
    enterLobby();
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    // The ids run from 100 to 129, which makes "100" the oldest line's id and thus the before
    // value expected further down.
    for (int i = 0; i < 30; ++i)
        rows.emplace_back(std::to_string(100 + i), "anna", "line " + std::to_string(i));
    answer("", lines(rows), "0");
    EXPECT_EQ(board->publicArea().lineCount(), 31u); // and the entry line; the room keeps nothing more
    // The request made on entering the room is dropped here, so the count after the drag covers
    // the pull alone.
    raised.clear();

    // Scrolled to the top, then dragged on down past it.
    auto scroller = board->scroller();
    ASSERT_TRUE(scroller);
    // The bounds are in stage coordinates, which is what the pointer calls take; both drags use
    // them.
    const Rect view = scroller->getBounds(nullptr);
    fake.stage->pointerDown(view.x + 50, view.y + 10);
    // Forty steps of 40 px make 1600 px in 800 ms, far more than 31 lines are tall, so the drag
    // passes the top wherever the view stood.
    for (int step = 1; step <= 40; ++step) {
        fake.stage->pointerMove(view.x + 50, view.y + 10 + 40 * step);
        fake.clock.advance(20);
    }
    fake.stage->pointerUp(view.x + 50, view.y + 1600);
    // The two seconds let the scroller come to rest after the release; one long pull, its movement
    // afterwards included, may ask only once.
    fake.clock.advance(2000);
    const auto asked = raisedOf(QuilloEvent::LOAD_CHAT_HISTORY);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].data["before"], "100");

    answer("100", lines({ { "98", "bob", "older" }, { "99", "bob", "old" } }));
    EXPECT_EQ(board->publicArea().lineCount(), 33u);
    // The 20 characters are exactly the two older lines with their newlines, 11 and 9, so the page
    // went in above the old top in its own order.
    EXPECT_EQ(board->publicArea().plainText().substr(0, 20), "bob: older\nbob: old\n");
    // An empty page ends the pulling: nothing older is asked for again.
    raised.clear();
    // The page before this one had lines in it, so pulling is still open and the same drag has to
    // ask once more.
    fake.stage->pointerDown(view.x + 50, view.y + 10);
    for (int step = 1; step <= 40; ++step) {
        fake.stage->pointerMove(view.x + 50, view.y + 10 + 40 * step);
        fake.clock.advance(20);
    }
    fake.stage->pointerUp(view.x + 50, view.y + 1600);
    fake.clock.advance(2000);
    ASSERT_EQ(raisedOf(QuilloEvent::LOAD_CHAT_HISTORY).size(), 1u);
    answer("98", lines({}));
}

TEST_F(ChatBoardHistoryTest, TheSearchListsHitsWithTheirWordsMarked)
{
    raise(QuilloEvent::CHAT_HISTORY_OFFERED);
    enterLobby();
    answer("", lines({}));
    ASSERT_TRUE(ui.isShown("search_btn"));
    // The offer brings only the button; the field stays hidden until the button is tapped.
    EXPECT_FALSE(ui.isShown("searchField"));
    ui.tap("search_btn");
    ui.type("searchField", "pears");
    ui.pressKey();
    const auto asked = raisedOf(QuilloEvent::SEARCH_CHAT_HISTORY);
    // Typing and the key press together make a single request.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].data["words"], "pears");
    EXPECT_EQ(asked[0].data["roomID"], "1");

    // A mark is start:length, counted from 0: in "two <pears> & pears" the words begin at 5 and
    // 14. In the second hit 7:99 runs past the end and is cut to "ks", 2:1 goes back before the
    // mark ahead of it and is skipped, and x:y is no number and is skipped too.
    List hits { Record { { "fromUser", "anna" }, { "msg", "two <pears> & pears" }, { "time", "0" }, { "marks", "5:5,14:5" } },
        Record { { "fromUser", "bob" }, { "msg", "bad marks" }, { "marks", "7:99,2:1,x:y" } } };
    raise(QuilloEvent::CHAT_HISTORY_FOUND, Record { { "roomID", "1" }, { "status", "ok" }, { "lines", hits } });
    ASSERT_TRUE(ui.isShown("searchResults"));
    EXPECT_EQ(ui.text("searchResults"), "anna: two <pears> & pears\nbob: bad marks");
    auto results = std::dynamic_pointer_cast<TextField>(control("searchResults"));
    // Names are bold in every chat line, so they turn up here between the marked words; the rest
    // of each message must not.
    std::vector<std::string> bold;
    for (const TextRun& run : results->runs()) {
        if (run.style.bold)
            bold.push_back(run.text);
    }
    EXPECT_EQ(bold, (std::vector<std::string> { "anna: ", "pears", "pears", "bob: ", "ks" }));

    // A refusal comes without lines, and its text has to replace the hits of the search before it.
    raise(QuilloEvent::CHAT_HISTORY_FOUND, Record { { "roomID", "1" }, { "status", "banned" } });
    EXPECT_EQ(ui.text("searchResults"), "the search is not available");
    ui.tap("search_btn");
    EXPECT_FALSE(ui.isShown("searchField"));
    EXPECT_FALSE(ui.isShown("searchResults"));
}

TEST_F(ChatBoardHistoryTest, TheRoomsOwnerClearsAndSwitchesTheKeptChatFromTheSearch)
{
    raise(QuilloEvent::CHAT_HISTORY_OFFERED);
    enterLobby();
    answer("", lines({}));
    ui.tap("search_btn");
    EXPECT_FALSE(ui.isShown("clear_history_btn")) << "only for the room's owner";
    // This closes the search again, so that the next opening happens with the new role.
    ui.tap("search_btn");

    // The fixture and the board share this user object, so the role can be changed here without an
    // event.
    me->role = "admin"; // the server's word: anna owns the room
    ui.tap("search_btn");
    ASSERT_TRUE(ui.isShown("clear_history_btn"));
    ASSERT_TRUE(ui.isShown("keep_history_btn"));
    // The label names what a tap would do, not the present state: answer() said "1", the chat is
    // being kept, so the button offers to stop it.
    EXPECT_EQ(ui.text("keep_history_btn.label_txt"), "stop keeping");
    ui.tap("clear_history_btn");
    ASSERT_EQ(raisedOf(QuilloEvent::CLEAR_CHAT_HISTORY).size(), 1u);
    EXPECT_EQ(raisedOf(QuilloEvent::CLEAR_CHAT_HISTORY)[0].data["roomID"], "1");
    // The tap only sends the request; the text about the cleared chat belongs to the service's
    // answer.
    raise(QuilloEvent::CHAT_HISTORY_CHANGED, Record { { "roomID", "1" }, { "action", "clear" }, { "status", "ok" } });
    EXPECT_EQ(ui.text("searchResults"), "the kept chat of this room was cleared");

    ui.tap("keep_history_btn");
    ASSERT_EQ(raisedOf(QuilloEvent::KEEP_CHAT_HISTORY).size(), 1u);
    // The request carries the wanted state, the opposite of the present one.
    EXPECT_EQ(raisedOf(QuilloEvent::KEEP_CHAT_HISTORY)[0].data["keep"], "0");
    raise(QuilloEvent::CHAT_HISTORY_CHANGED,
        Record { { "roomID", "1" }, { "action", "keep" }, { "keep", "0" }, { "status", "ok" } });
    EXPECT_EQ(ui.text("searchResults"), "this room keeps no chat");
    EXPECT_EQ(ui.text("keep_history_btn.label_txt"), "keep the chat");
    ui.tap("keep_history_btn");
    // The earlier request is still in raised, so back() picks the newer one. It asks for "1"
    // because the answer above switched the keeping off.
    EXPECT_EQ(raisedOf(QuilloEvent::KEEP_CHAT_HISTORY).back().data["keep"], "1");
    // The answer names "1" but its status is denied, and the status decides: the person reads that
    // nothing could be changed, not that the chat is kept.
    raise(QuilloEvent::CHAT_HISTORY_CHANGED,
        Record { { "roomID", "1" }, { "action", "keep" }, { "keep", "1" }, { "status", "denied" } });
    EXPECT_EQ(ui.text("searchResults"), "the history could not be changed");
}

} // namespace
} // namespace quillo::test
