// Whatever order the user's taps and the service's replies come in, and whatever the replies
// hold, the bar never throws, leaves no panel behind after closing, and sends nothing on its own
// once closed.

#include "MenuBarFixture.h"

#include <functional>
#include <random>

namespace quillo::test {
namespace {

using Step = std::function<void(MenuBarTest&)>;

// Plays combinations of panel openings and service replies against the menu bar and checks that
// nothing throws. The steps sit in two shared tables, openers and replies, and get the running
// test passed in, so both tests below can use them. The first test walks through the combinations
// in order and then checks that the bar falls silent; the second draws openers and payloads at
// random. The name labels a failure and also picks out replies to skip.
struct Named {
    const char* name;
    Step step;
};

Value someRooms()
{
    return Record { { "allRooms", List { Record { { "id", "2" }, { "owner", "bert" }, { "roomname", "Two" } } } } };
}

// Built on first use and kept for the whole run, which is why the steps receive the test as an
// argument: a captured fixture would be gone by the next test. Several steps call the bar's
// handlers directly, so they work even when a panel covers the button.
const std::vector<Named>& openers()
{
    static const std::vector<Named> list {
        { "room users", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_ROOMUSER_LIST); } },
        { "chat partners", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_CHATER_LIST); } },
        { "contacts", [](MenuBarTest& t) { t.bar->onShowContacts(); } },
        { "search", [](MenuBarTest& t) { t.bar->onShowSearchUsers(); } },
        { "bans", [](MenuBarTest& t) { t.bar->onShowBannedUsers(); } },
        { "rooms", [](MenuBarTest& t) { t.bar->onShowRooms(); } },
        { "wall", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_ROOM_WALL); } },
        { "languages", [](MenuBarTest& t) { t.send(QuilloEvent::SHOW_TRANSLATE_FROM_LIST); } },
    };
    return list;
}

// The names matter here: the first test compares them with four literals to decide what to leave
// out of its middle step. Renaming an entry would change the combinations without any failure.
const std::vector<Named>& replies()
{
    static const std::vector<Named> list {
        { "friends",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", MenuBarTest::names("username", { "bert" }) } });
            } },
        { "bans",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS,
                    Record { { "allBannedUsers", MenuBarTest::names("username", { "bert" }) } });
            } },
        { "rooms", [](MenuBarTest& t) { t.send(QuilloEvent::FIND_ROOMS, someRooms()); } },
        { "wall",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::LOAD_ROOM_WALL,
                    Record { { "allMessages", List { Record { { "id", "5" }, { "nachricht", "x" } } } } });
            } },
        { "search",
            [](MenuBarTest& t) {
                t.send(
                    QuilloEvent::FIND_SEARCHED_USERS, Record { { "findedUsers", MenuBarTest::names("username", { "bert" }) } });
            } },
        { "participants", [](MenuBarTest& t) { t.participants({ MenuBarTest::participant("11", "bert") }); } },
        { "created",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::ROOM_CREATED, Record { { "status", "ok" }, { "roomname", "Mine" } });
            } },
        { "status",
            [](MenuBarTest& t) {
                t.send(QuilloEvent::RECEIVE_ADD_FRIEND, Record { { "resultat", "x" } });
            } },
    };
    return list;
}

// Two openers and a reply in between, then every control on screen tapped once: whatever panel
// ends up holding whatever list, nothing throws; the back key then clears the screen.
TEST_F(MenuBarTest, AnyPanelServesAnyLateReply)
{
    // A name that the open panel does not show is skipped quietly, so a renamed control has to be
    // renamed here too, or it is no longer tapped.
    const char* controls[] = { "myRooms_btn", "deleteRoom_btn", "searchUser_btn", "addcontact_btn", "deletecontact_btn",
        "find_contact_btn", "publish_btn", "comment_btn", "delete_postings_btn", "room_wall_btn", "translate_from_btn" };
    // Eight openers, four middle replies and eight second openers make 256 rounds.
    for (const auto& first : openers()) {
        for (const auto& reply : replies()) {
            if (reply.name == std::string("search") || reply.name == std::string("participants")
                || reply.name == std::string("created") || reply.name == std::string("status"))
                continue; // served below, after the second opener, in every combination
            for (const auto& second : openers()) {
                SCOPED_TRACE(std::string(first.name) + " / " + reply.name + " / " + second.name);
                // A new bar for each round, so that nothing left over from one combination can
                // hide or cause a failure in the next.
                make();
                enterRoom("4", "Lobby", "anna");
                ASSERT_NO_THROW(first.step(*this));
                ASSERT_NO_THROW(reply.step(*this));
                ASSERT_NO_THROW(second.step(*this));
                // All eight replies arrive in table order whatever the second opener was, so a
                // panel also meets replies meant for others.
                for (const auto& other : replies())
                    ASSERT_NO_THROW(other.step(*this));
                for (const char* control : controls) {
                    // Asked again before each tap, because the tap before may have closed or
                    // replaced the panel.
                    if (!bar->panel() || !bar->panel()->isShown(control))
                        continue;
                    try {
                        tap(control);
                    } catch (const UiDriverError&) {
                        // Covered by a list of another panel's geometry: not reachable, fine.
                    }
                }
                ASSERT_NO_THROW(scale(1280, 800));
                // Stops as soon as no list is active, since the back key with nothing open ends
                // the app.
                for (int i = 0; i < 3 && !bar->activeList().empty(); ++i)
                    back();
                // Needed besides the back key: a late contact reply can build a panel while the
                // active list stays empty, and the loop above would not touch that one.
                ASSERT_NO_THROW(bar->closeList());
                // The create form is not part of the panel and is left through its own cancel
                // button.
                if (bar->createRoomForm() && ui.isShown("cancel_btn"))
                    tap("cancel_btn");
                EXPECT_EQ(bar->panel(), nullptr);
                EXPECT_FALSE(bar->wallRefreshRunning());
                EXPECT_EQ(fake.stage->numChildren(), 1u) << "only the bar";
                raised.clear();
                // Lets the fake clock run on, so that a timer still alive, such as the wall
                // refresh, would show up as a raised request.
                fake.clock.advance(30000);
                EXPECT_EQ(types(), std::vector<std::string> {}) << "nothing of its own once closed";
            }
        }
    }
}

// Random payloads for every reply the bar serves, in every mode: drawn or skipped, never a crash.
TEST_F(MenuBarTest, RepliesOfAnyShape)
{
    // A fixed seed makes the same build draw the same payloads on each run, so a failure can be
    // repeated.
    std::mt19937 random(15);
    // Texts that are hard to read as a number, a flag or a name: "1e309" is beyond the range of a
    // double, "\xff\xfe\xfd" is not valid UTF-8, and one is 5000 characters long.
    const std::vector<std::string> texts { "", "0", "1", "-1", "2.5", "NaN", "1e309", "true", "owner", "ok", "ko", "roomda",
        "anna", "<b>bold</b>", "\xff\xfe\xfd", std::string(5000, 'x'), "ä", "\x00x" };
    const char* fields[] = { "id", "owner", "roomname", "username", "banner", "PeerID", "nachricht", "messageart",
        "totalcomments", "roomID", "user", "privacy", "type", "status", "resultat", "description" };
    // A std::function, because the lambda has to call itself by name.
    std::function<Value(int)> any = [&](int depth) -> Value {
        // Below depth 2 only the four plain cases are left, so containers nest at most three deep
        // (depths 0, 1 and 2). Without this limit nothing would bound the recursion.
        switch (random() % (depth > 2 ? 4 : 6)) {
        case 0:
            return {};
        case 1:
            // Gives -2 to 4. The cast to int comes before the subtraction, because the generator
            // returns an unsigned number and 0 - 2 would wrap around.
            return static_cast<double>(static_cast<int>(random() % 7) - 2);
        case 2:
        case 3:
            return texts[random() % texts.size()];
        case 4: {
            Record record;
            for (int i = random() % 6; i > 0; --i)
                record.set(fields[random() % std::size(fields)], any(depth + 1));
            return record;
        }
        default: {
            List list;
            for (int i = random() % 8; i > 0; --i)
                list.push_back(any(depth + 1));
            return list;
        }
        }
    };
    // Each event is paired with a field its payload can carry, so that random content gets past
    // the lookup of that field.
    const char* served[][2] = { { QuilloEvent::RECEIVE_FRIENDS, "allFriends" },
        { QuilloEvent::FIND_SEARCHED_USERS, "findedUsers" }, { QuilloEvent::RECEIVE_LOAD_BANNED_USERS, "allBannedUsers" },
        { QuilloEvent::RECEIVE_GET_BANNED_USER, "allBannedUsers" }, { QuilloEvent::FIND_ROOMS, "allRooms" },
        { QuilloEvent::LOAD_ROOM_WALL, "allMessages" }, { QuilloEvent::ROOM_CREATED, "status" },
        { QuilloEvent::ROOM_DELETED, "status" }, { QuilloEvent::RECEIVE_ADD_FRIEND, "resultat" },
        { QuilloEvent::ENTER_ROOM, "id" }, { QuilloEvent::RECEIVE_MESSAGE, "fromUser" },
        { QuilloEvent::RECEIVE_DATA_BASE, "downloadLink" } };
    for (int round = 0; round < 400; ++round) {
        // Eight bars over the 400 rounds; in between, the state left by 50 rounds piles up on
        // purpose.
        if (round % 50 == 0)
            make();
        const auto& opener = openers()[random() % openers().size()];
        ASSERT_NO_THROW(opener.step(*this));
        for (int i = 0; i < 4; ++i) {
            const auto& [type, field] = served[random() % std::size(served)];
            // Two payloads out of three put the random value under the paired field. The rest are
            // random from the top, so the bar may get a bare text or a list where it expects a
            // record.
            Value payload = random() % 3 ? Value(Record { { field, any(0) } }) : any(0);
            ASSERT_NO_THROW(send(type, payload)) << type;
        }
        // About one round in three goes back; otherwise the next opener meets whatever is still
        // open.
        if (random() % 3 == 0)
            ASSERT_NO_THROW(back());
    }
    ASSERT_NO_THROW(bar->closeList());
}

} // namespace
} // namespace quillo::test
