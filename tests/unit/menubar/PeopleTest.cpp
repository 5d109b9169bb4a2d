// The user panels: room users and chat partners from the participant list, contacts, the user
// search, the ban list, the ban marks, the chat mark and the selections.

#include "MenuBarFixture.h"

#include "display/TextField.h"
#include "widgets/TouchListItemRenderer.h"

#include <functional>

namespace quillo::test {
namespace {

// Drives the menu bar's user panels with taps and simulated service replies, then checks the rows,
// the status line and the requests that come out. A test feeds in participants, contacts, bans or
// search results through the fixture, opens a panel and reads its rows back from the bar's touch
// list. The helpers fetch that list anew on each call, so they follow a rebuild, but they need a
// list to be there. Raised requests pile up until `raised.clear()`, so a test clears them where
// just the later ones matter.
class PeopleTest : public MenuBarTest {
protected:
    // Neither the list nor the index is checked, so a panel must be open and the index below
    // numItems(). Fetch the row again after a reply that rebuilds the list instead of keeping the
    // reference.
    ITouchListItemRenderer& row(std::size_t index) { return *bar->touchList()->itemAt(index); }
    // Linear search over the rows as they are now; the first match wins, and null means no such
    // row. The tests dereference the result at once, so they ask for names that the list was just
    // seen to hold.
    ITouchListItemRenderer* rowOf(const std::string& name)
    {
        for (std::size_t i = 0; i < bar->touchList()->numItems(); ++i) {
            if (row(i).username() == name)
                return &row(i);
        }
        return nullptr;
    }
};

TEST_F(PeopleTest, RoomUsersAreTheOthersOfTheParticipantList)
{
    enterRoom("4", "Lobby", "quillo");
    // Kept in a variable so that the video flag can be switched off before the list goes out.
    // Webcam "false" beside audio "true" below then proves that the two columns have separate
    // sources.
    auto bert = participant("11", "bert", "4");
    bert->videoActive = false;
    // The false at the end is carl's, and his row shows it as online status "false", while bert
    // without it gets "true".
    participants({ participant("7", "anna", "4"), bert, participant("12", "carl", "4", false) });
    // No panel has been opened yet, so the ban entries are asked for without waiting for one.
    EXPECT_EQ(last("GET_BANN_USER"), Value(Record { { "PeerID", "aa:bb" } }));
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    // ASSERT, because row(0) and row(1) below would reach past the end of a shorter list.
    ASSERT_EQ(userRows(), (std::vector<std::string> { "bert", "carl" })) << "the signed-in user is never listed";
    const auto& b = row(0);
    EXPECT_EQ(b.PeerID(), "peer-bert");
    EXPECT_EQ(b.label(), "false");
    EXPECT_EQ(b.webcam(), "false");
    EXPECT_EQ(b.audio(), "true");
    EXPECT_EQ(b.onlinestatus(), "true");
    EXPECT_EQ(b.userid(), "11");
    // The room id goes in as the text "4" and comes out as a number. The name is "Room4" although
    // the room was entered as "Lobby": the row takes it from the participant's record, not from
    // the entered room.
    EXPECT_EQ(b.roomindex(), 4);
    EXPECT_EQ(b.roomname(), "Room4");
    EXPECT_EQ(b.description(), "Room4");
    EXPECT_EQ(b.owner(), "owner4");
    EXPECT_EQ(b.privatchat(), "false");
    EXPECT_EQ(b.index(), 0);
    EXPECT_EQ(b.itemHeight(), 96);
    EXPECT_EQ(row(1).onlinestatus(), "false");
    EXPECT_EQ(row(1).index(), 1) << "rows count from 0 over the rows added";

    // An update while the panel is open rebuilds it; one who left is gone.
    participants({ participant("7", "anna", "4"), participant("12", "carl", "4") });
    EXPECT_EQ(userRows(), (std::vector<std::string> { "carl" }));
    EXPECT_EQ(bar->activeList(), "roomUsers");
}

TEST_F(PeopleTest, TheOwnRecordFollowsTheServer)
{
    auto own = participant("7", "anna", "4", false);
    // Differs from the "aa:bb" that the first test sees, so the request below shows which of the
    // two ids is used.
    own->PeerID = "cc:dd";
    participants({ own });
    EXPECT_EQ(bar->user(), own);
    // Sent a second time so that the record taken over by the first update is already in place;
    // the request must then carry its "cc:dd".
    participants({ own });
    EXPECT_EQ(last("GET_BANN_USER"), Value(Record { { "PeerID", "cc:dd" } }));
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    EXPECT_EQ(bar->panel()->control<Container>("anruff_btn")->currentFrame(), 2) << "in a call: the hang-up frame";
}

TEST_F(PeopleTest, BanMarksByList)
{
    // The pairs read {banned, banner}: anna banned bert, and carl banned anna. Seen from anna,
    // this covers one ban in each direction.
    bans({ { "bert", "anna" }, { "anna", "carl" } });
    const std::vector<UserPtr> people { participant("7", "anna", "4"), participant("11", "bert", "4"),
        participant("12", "carl", "4"), participant("13", "dora", "4") };
    participants(people);
    // The contacts panel looks up who is online in this wider list. Erik is left out of it and so
    // comes up as offline below.
    everyone(people);

    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    EXPECT_EQ(rowOf("bert")->label(), "true") << "the banned user";
    EXPECT_EQ(rowOf("carl")->label(), "true") << "the banner";
    // Dora stands in no pair, which shows that the mark does not simply go to the whole room.
    EXPECT_EQ(rowOf("dora")->label(), "false");
    tap("close_btn");

    tap("contact_btn");
    send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", names("username", { "bert", "carl", "anna", "erik" }) } });
    EXPECT_EQ(userRows(), (std::vector<std::string> { "bert", "carl", "erik" })) << "no contact row for the signed-in user";
    EXPECT_EQ(rowOf("bert")->label(), "true");
    EXPECT_EQ(rowOf("carl")->label(), "false") << "a banner is marked among room users only";
    EXPECT_EQ(rowOf("erik")->label(), "") << "an offline row carries no mark";
    tap("close_btn");

    tap("banned_users_btn");
    send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, Record { { "allBannedUsers", names("username", { "bert", "anna" }) } });
    EXPECT_EQ(userRows(), (std::vector<std::string> { "bert", "anna" })) << "the ban list may name the signed-in user";
    // The ban that marked bert in both panels above puts no mark on his row here.
    EXPECT_EQ(rowOf("bert")->label(), "false");
}

TEST_F(PeopleTest, ContactsOnlineOfflineAndTheirRoom)
{
    enterRoom("4", "Lobby", "quillo");
    // Bert is in room 9 while anna is in room 4. That difference decides below whether a contact
    // can be called or visited.
    auto bert = participant("11", "bert", "9");
    everyone({ participant("7", "anna", "4"), bert, participant("12", "carl", "4") });
    tap("contact_btn");
    EXPECT_EQ(bar->panel(), nullptr) << "the contacts panel comes with its reply";
    send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", names("username", { "bert", "carl", "otto" }) } });
    ASSERT_EQ(userRows(), (std::vector<std::string> { "bert", "carl", "otto" }));
    auto& online = *rowOf("bert");
    // A contact row shows the description of the room, whereas a room user's row repeats the room
    // name in this field.
    EXPECT_EQ(online.description(), "about 9");
    // placeText() is reached through the concrete renderer. The static_cast checks nothing at run
    // time, so the rows must really be TouchListItemRenderer objects.
    EXPECT_EQ(static_cast<TouchListItemRenderer&>(online).placeText().text(), "is in room: Room9  owner: owner9");
    auto& offline = *rowOf("otto");
    EXPECT_EQ(offline.onlinestatus(), "off");
    // With no participant record for otto, the user id and the room fall back to zero. The PeerID
    // needs no such record: it comes with the contact entry.
    EXPECT_EQ(offline.userid(), "0");
    EXPECT_EQ(offline.roomindex(), 0);
    EXPECT_EQ(offline.PeerID(), "p-otto");
    EXPECT_EQ(static_cast<TouchListItemRenderer&>(offline).placeText().text(), "is offline");
    EXPECT_TRUE(ui.isShown("deletecontact_btn"));
    EXPECT_FALSE(ui.isShown("addcontact_btn"));

    // What a chosen contact offers: a call if he is in the same room, a visit if he is online in
    // another one, neither if he is offline.
    struct Pick {
        const char* name;
        bool call, goThere;
    };
    // Otto has to come last, because the delete request after the loop takes the name that the
    // last tap left in the status line.
    for (const Pick& pick : { Pick { "carl", true, false }, Pick { "bert", false, true }, Pick { "otto", false, false } }) {
        SCOPED_TRACE(pick.name);
        // Rows keep the order of the reply: bert 0, carl 1, otto 2. The std::string makes this a
        // comparison of text; two plain char pointers would compare addresses.
        tapRow(bar->touchList(), pick.name == std::string("carl") ? 1 : pick.name == std::string("bert") ? 0 : 2);
        EXPECT_EQ(status(), pick.name);
        EXPECT_EQ(ui.isShown("anruff_btn"), pick.call);
        EXPECT_EQ(ui.isShown("find_contact_btn"), pick.goThere);
    }

    // Delete sends whatever the status line shows.
    raised.clear();
    tap("deletecontact_btn");
    EXPECT_EQ(last("DELETE_FRIEND"), Value(Record { { "username", "anna" }, { "friend", "otto" } }));
    // The confirmation carries no list, so the bar has to ask for the contacts again.
    send(QuilloEvent::RECEIVE_DELETE_FRIEND);
    EXPECT_EQ(last("LOAD_FRIENDS"), Value(Record { { "username", "anna" } }));

    // Going to a contact's room: the panel goes, the user is free, the jump names the room.
    tapRow(bar->touchList(), 0);
    // Cleared after the row is chosen, so that the exact sequence below holds nothing but what the
    // button raises.
    raised.clear();
    tap("find_contact_btn");
    EXPECT_EQ(types(), (std::vector<std::string> { "USER_FREE", "JUMP_TO_ROOM" }));
    EXPECT_EQ(last("JUMP_TO_ROOM"),
        Value(Record {
            { "id", 9 }, { "type", "1" }, { "description", "about 9" }, { "owner", "owner9" }, { "roomname", "Room9" } }));
    EXPECT_EQ(bar->activeList(), "");
    EXPECT_EQ(bar->panel(), nullptr);
}

TEST_F(PeopleTest, EveryUpdateAsksForTheContactsAgainWhileTheyShow)
{
    tap("contact_btn");
    send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", List {} } });
    // Cleared once the panel is up, so the count covers just the two updates: one for everyone,
    // one for the participants, each worth one request.
    raised.clear();
    everyone({ participant("11", "bert") });
    participants({ participant("11", "bert") });
    EXPECT_EQ(count("LOAD_FRIENDS"), 2);
}

TEST_F(PeopleTest, AddingAContact)
{
    participants({ participant("7", "anna"), participant("11", "bert") });
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    // With no row chosen the button still takes the tap, but it answers with a hint in the status
    // line and sends nothing.
    tap("addcontact_btn");
    EXPECT_EQ(status(), "Pleace select user");
    EXPECT_EQ(count("ADD_FRIEND"), 0);
    tapRow(bar->touchList(), 0);
    tap("addcontact_btn");
    EXPECT_EQ(last("ADD_FRIEND"), Value(Record { { "username", "anna" }, { "friend", "bert" } }));
    EXPECT_EQ(count("ADD_FRIEND"), 1) << "one tap, one request";
    send(QuilloEvent::RECEIVE_ADD_FRIEND, Record { { "resultat", "bert is added to contacts." } });
    EXPECT_EQ(status(), "bert is added to contacts.");
}

TEST_F(PeopleTest, ChoosingAChatPartner)
{
    participants({ participant("7", "anna"), participant("11", "bert") });
    send(QuilloEvent::SHOW_CHATER_LIST);
    raised.clear();
    // In this mode the tap on a row is itself the request; no button has to confirm it.
    tapRow(bar->touchList(), 0);
    // The order counts: the user is set free first, then the chat is requested.
    EXPECT_EQ(types(), (std::vector<std::string> { "USER_FREE", "REQUEST_PRIVAT_CHAT_USER", "PERFORMANCE" }));
    // The id stays text here, unlike the room id in a jump, which is sent as a number.
    EXPECT_EQ(last("REQUEST_PRIVAT_CHAT_USER"), Value(Record { { "receiver", "bert" }, { "id", "11" } }));
    EXPECT_EQ(last("PERFORMANCE"), "down");
    EXPECT_EQ(bar->activeList(), "");
    back();
    EXPECT_EQ(fake.lifecycle.quits(), 1) << "nothing open: the back key ends the app";
}

TEST_F(PeopleTest, TheChatMark)
{
    participants({ participant("7", "anna"), participant("11", "bert"), participant("12", "carl") });
    send(QuilloEvent::SHOW_ROOMUSER_LIST);
    auto message = [](const char* from, const char* mode) {
        return Record { { "fromUser", from }, { "msg", "hi" }, { "msgMode", mode } };
    };
    // Each of these two messages misses one condition: otto writes privately but has no row, carl
    // has a row but writes publicly.
    send(QuilloEvent::RECEIVE_MESSAGE, message("otto", "private"));
    send(QuilloEvent::RECEIVE_MESSAGE, message("carl", "public"));
    EXPECT_EQ(userRows(), (std::vector<std::string> { "bert", "carl" })) << "no row, or a public message: nothing";
    EXPECT_EQ(rowOf("carl")->privatchat(), "false");
    // Compares positions on the stage, since the mark moves the row on screen. Carl starts below
    // bert, so the move to the top can be seen.
    EXPECT_LT(rowOf("bert")->rowView().y(), rowOf("carl")->rowView().y());
    send(QuilloEvent::RECEIVE_MESSAGE, message("carl", "private"));
    EXPECT_EQ(rowOf("carl")->rowView().y(), 0) << "the writer's row comes first";
    EXPECT_GT(rowOf("bert")->rowView().y(), 0);
    EXPECT_EQ(rowOf("carl")->privatchat(), "true");
}

TEST_F(PeopleTest, UserSearch)
{
    participants({ participant("7", "anna"), participant("11", "bert", "1") });
    // The same control name serves twice: with no panel open the tap opens the search, with the
    // panel open it sends the word.
    tap("searchUser_btn");
    ASSERT_NE(bar->touchList(), nullptr);
    EXPECT_EQ(bar->touchList()->numItems(), 0u) << "opens empty";
    tap("searchUser_btn");
    EXPECT_EQ(status(), "search muss 3");
    EXPECT_EQ(count("SEARCH_USERS"), 0);
    // A single letter passes here, whereas the room directory refuses fewer than three.
    ui.type("inputField", "b");
    tap("searchUser_btn");
    EXPECT_EQ(last("SEARCH_USERS"), Value(Record { { "searchword", "b" } })) << "one character is enough";

    List found;
    for (const char* name : { "bert", "anna", "bodo" })
        found.push_back(
            Record { { "username", name }, { "realname", "" }, { "adr", "" }, { "PeerID", std::string("p-") + name } });
    send(QuilloEvent::FIND_SEARCHED_USERS, Record { { "findedUsers", found } });
    EXPECT_EQ(userRows(), (std::vector<std::string> { "bert", "anna", "bodo" })) << "the signed-in user may be found";
    // Bert is a known participant and so counts as online; bodo is known from the search reply
    // alone.
    EXPECT_EQ(rowOf("bert")->onlinestatus(), "true");
    EXPECT_EQ(rowOf("bodo")->onlinestatus(), "off");

    raised.clear();
    // A tap on a found user asks to add him at once, without a further button.
    tapRow(bar->touchList(), 0);
    EXPECT_EQ(last("ADD_FRIEND"), Value(Record { { "username", "anna" }, { "friend", "bert" } }));
    // This is anna's own row: she cannot add herself, so the hint appears and the count stays at
    // one.
    tapRow(bar->touchList(), 1);
    EXPECT_EQ(status(), "Pleace select user");
    EXPECT_EQ(count("ADD_FRIEND"), 1);

    tap("close_btn");
    send(QuilloEvent::FIND_SEARCHED_USERS, Record { { "findedUsers", found } });
    EXPECT_EQ(bar->panel(), nullptr) << "a search reply after the close is dropped";
}

TEST_F(PeopleTest, BanListRelease)
{
    tap("banned_users_btn");
    send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, Record { { "allBannedUsers", names("username", { "bert", "carl" }) } });
    // Choosing a row puts its name in the status line, which is where the release below takes it
    // from.
    tapRow(bar->touchList(), 1);
    EXPECT_EQ(status(), "carl");
    raised.clear();
    // In the ban list this button lifts a ban instead of deleting a contact; the open list decides
    // which request goes out.
    tap("deletecontact_btn");
    EXPECT_EQ(last("DELETE_BANN_USER"), Value(Record { { "pseudo", "anna" }, { "bannuser", "carl" } }));
    EXPECT_EQ(status(), "");
    tap("deletecontact_btn");
    EXPECT_EQ(last("DELETE_BANN_USER"), Value(Record { { "pseudo", "anna" }, { "bannuser", "" } }));
    send(QuilloEvent::RECEIVE_DELETE_BANNED_USER);
    EXPECT_EQ(last("LOAD_BANN_USER"), Value(Record { { "pseudo", "anna" } }));
    send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, Record { { "allBannedUsers", names("username", { "bert" }) } });
    EXPECT_EQ(userRows(), (std::vector<std::string> { "bert" })) << "rebuilt in the same panel";
    send(QuilloEvent::RECEIVE_ADD_BANNED_USERS, Record { { "resultat", "dora is added to banned list." } });
    EXPECT_EQ(status(), "dora is added to banned list.");
}

TEST_F(PeopleTest, EachUserPanelSaysWhenItIsEmptyAndKeepsTheChosenRow)
{
    enterRoom("4", "Lobby", "quillo");
    // One panel and what to expect of it. `fill` runs four times per panel, so it must cope with a
    // closed panel as well as an open one.
    struct Case {
        const char* panel;
        std::function<void(const std::vector<std::string>&)> fill; // opens (or refills) the panel
        const char* title;
        const char* empty;
        const char* chooses; // the buttons that act on the chosen row
    };
    // Anna is sent along even when `others` is empty, so "nobody else" is still a real list. Ids
    // count by position: bert is "20" in { bert, carl } but "21" in { dora, bert }, where dora
    // takes over "20". Finding the chosen row again therefore cannot rest on the id.
    auto room = [&](const std::vector<std::string>& others) {
        std::vector<UserPtr> everyone { participant("7", "anna", "4") };
        for (std::size_t i = 0; i < others.size(); ++i)
            everyone.push_back(participant(std::to_string(20 + i), others[i], "4"));
        participants(everyone);
    };
    const Case cases[] = {
        { "room users",
            [&](const std::vector<std::string>& others) {
                // The participants go in before the panel opens, since it is built from the list
                // already held. The two panels below work the other way round: open first, then
                // the reply.
                room(others);
                if (!bar->panel())
                    send(QuilloEvent::SHOW_ROOMUSER_LIST);
            },
            "people", "you are the only one here", "addcontact_btn" },
        { "contacts",
            [&](const std::vector<std::string>& others) {
                if (!bar->panel())
                    tap("contact_btn");
                send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", names("username", others) } });
            },
            "contacts", "no contacts yet", "deletecontact_btn" },
        { "ban list",
            [&](const std::vector<std::string>& others) {
                if (!bar->panel())
                    tap("banned_users_btn");
                send(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, Record { { "allBannedUsers", names("username", others) } });
            },
            "banned users", "nobody banned", "deletecontact_btn" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        c.fill({});
        ASSERT_TRUE(bar->panel());
        EXPECT_EQ(bar->panel()->text("title_txt"), c.title);
        // The note and the button are fetched once and checked again after each refill, so the
        // panel has to stay in place while its list is rebuilt.
        auto note = bar->panel()->control<TextField>("empty_txt");
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->visible());
        EXPECT_EQ(note->text(), c.empty);
        auto button = bar->panel()->control(c.chooses);
        ASSERT_TRUE(button);
        EXPECT_LT(button->alpha(), 1) << "nothing chosen: the button looks faded";

        c.fill({ "bert", "carl" });
        EXPECT_FALSE(note->visible());
        tapRow(bar->touchList(), 1);
        EXPECT_TRUE(bar->touchList()->rowAt(1)->isMarked()) << "the chosen row stays highlighted";
        EXPECT_FALSE(bar->touchList()->rowAt(0)->isMarked());
        EXPECT_EQ(button->alpha(), 1);
        // Bert ends up as the chosen one; the refills below move him from row 0 to row 1 and then
        // drop him.
        tapRow(bar->touchList(), 0);
        EXPECT_TRUE(bar->touchList()->rowAt(0)->isMarked());
        EXPECT_FALSE(bar->touchList()->rowAt(1)->isMarked()) << "one choice at a time";

        // A rebuilt list (an update, a new reply) marks the chosen one again, wherever it is now;
        // once it is gone, nothing is chosen and the buttons fade.
        c.fill({ "dora", "bert" });
        EXPECT_TRUE(bar->touchList()->rowAt(1)->isMarked());
        EXPECT_EQ(button->alpha(), 1);
        c.fill({ "dora" });
        EXPECT_FALSE(bar->touchList()->rowAt(0)->isMarked());
        EXPECT_LT(button->alpha(), 1);
        // The next case opens its own panel only if none is left standing.
        tap("close_btn");
        ASSERT_FALSE(bar->panel());
    }
}

TEST_F(PeopleTest, ALateContactReplyBuildsItsPanelWithoutChangingTheMode)
{
    tap("contact_btn");
    // Leaves the contacts mode before the reply has come, so the reply meets a bar with no active
    // list.
    back();
    ASSERT_EQ(bar->activeList(), "");
    send(QuilloEvent::RECEIVE_FRIENDS, Record { { "allFriends", names("username", { "bert" }) } });
    ASSERT_NE(bar->panel(), nullptr);
    EXPECT_TRUE(bar->panel()->onStage());
    EXPECT_EQ(bar->activeList(), "");
    // The close button has to work even though no mode is active.
    tap("close_btn");
    EXPECT_EQ(bar->panel(), nullptr);
}

} // namespace
} // namespace quillo::test
