// The room directory: order and counts, ban marks, search, the create form and its replies, the
// delete view, the jump, late replies and bad entries.

#include "MenuBarFixture.h"

#include "menubar/CreateRoomForm.h"
#include "widgets/TouchRoomListItemRenderer.h"

namespace quillo::test {
namespace {

// Checks the room directory from the tap that opens it to the jump, delete or create request it
// ends in. A test describes its rooms with this struct, turns them into a service reply and sends
// that after the opening tap. The rows are then read back from the bar's room list, and the
// requests from the fixture's record. The order is essential: a room reply that finds no directory
// waiting for it is dropped.
struct Room {
    std::string id;
    std::string owner;
    std::string name;
    // "0" is what the service stores for an ordinary room here; one test sets "owner" to collide
    // with the mark of the delete view.
    std::string privacy { "0" };
};

// Ids go out as text, as in the service's replies, and the description is derived from the name,
// so room "Annas" must later jump with "about Annas". No rooms give an empty list, not a missing
// one.
Value roomsReply(const std::vector<Room>& rooms)
{
    List list;
    for (const auto& room : rooms)
        list.push_back(Record { { "id", room.id }, { "type", "0" }, { "privacy", room.privacy }, { "owner", room.owner },
            { "description", "about " + room.name }, { "roomname", room.name } });
    return Record { { "allRooms", list } };
}

class RoomsTest : public MenuBarTest {
protected:
    void openDirectory(const std::vector<Room>& rooms)
    {
        tap("rooms_btn");
        send(QuilloEvent::FIND_ROOMS, roomsReply(rooms));
    }
    // A closed directory and an empty one both give an empty result, so a test that cares about
    // the difference has to look at the panel as well.
    std::vector<std::string> roomRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar->touchRoomList()) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->roomname());
        }
        return out;
    }
    // Unchecked like its counterpart for users: the directory must be open and the index in range.
    ITouchRoomListItemRenderer& room(std::size_t index) { return *bar->touchRoomList()->itemAt(index); }
    // `n` users in room `id`.
    static std::vector<UserPtr> crowd(const std::string& id, int n, std::vector<UserPtr> into = {})
    {
        // The room id is part of both the user id and the name ("2-0", "u2-0"), so crowds of
        // different rooms never clash. `into` lets calls be nested to add up.
        for (int i = 0; i < n; ++i)
            into.push_back(participant(id + "-" + std::to_string(i), "u" + id + "-" + std::to_string(i), id));
        return into;
    }
};

TEST_F(RoomsTest, RoomOneFirstThenByOccupancy)
{
    // 21 users in three rooms. Ten against nine is chosen with care: compared as text, "10" would
    // sort before "9" in ascending order and behind it in descending order, so only a numeric sort
    // puts room 2 ahead.
    everyone(crowd("2", 10, crowd("3", 9, crowd("4", 2))));
    tap("rooms_btn");
    EXPECT_EQ(last("LOAD_ROOMS"), Value(Record { { "username", "anna" }, { "owner", "" }, { "searchword", "" } }));
    // Opening the directory also reports the user as busy, with the very same payload.
    EXPECT_EQ(last("USER_BUSY"), last("LOAD_ROOMS"));
    send(QuilloEvent::FIND_ROOMS,
        roomsReply({ { "4", "dora", "Four" }, { "1", "quillo", "Lobby" }, { "2", "bert", "Two" }, { "3", "carl", "Three" } }));
    // The lobby has no users and came second in the reply, yet it leads; the others follow with
    // 10, 9 and 2 users.
    EXPECT_EQ(roomRows(), (std::vector<std::string> { "Lobby", "Two", "Three", "Four" }));
    EXPECT_EQ(room(0).totalRoomUser(), 0);
    EXPECT_EQ(room(1).totalRoomUser(), 10);
    EXPECT_EQ(room(3).totalRoomUser(), 2);
    EXPECT_EQ(room(1).index(), 2);
    EXPECT_EQ(room(1).itemHeight(), 96);
    EXPECT_EQ(static_cast<TouchRoomListItemRenderer&>(room(1)).usersText().text(), "10 users online      owner: bert");
}

TEST_F(RoomsTest, BanMarksAndRefusal)
{
    // Anna is in room 1, which makes its row the one that does nothing when tapped.
    enterRoom("1", "Lobby", "quillo");
    // {banned, banner}, as the service answers them to anna's device: all that name her device.
    bans({ { "anna", "quillo" }, { "bert", "anna" }, { "anna", "carl" }, { "dora", "bert" }, { "anna", "anna" } });
    // One room for each rule: room 1 although its owner banned anna, the room of someone she
    // banned, the room of someone who banned her, and her own room despite the pair {anna, anna}.
    openDirectory({ { "1", "quillo", "Lobby" }, { "2", "bert", "Berts" }, { "3", "carl", "Carls" }, { "5", "anna", "Annas" } });
    ASSERT_EQ(roomRows(), (std::vector<std::string> { "Lobby", "Berts", "Carls", "Annas" }));
    EXPECT_EQ(room(0).label(), "false") << "room 1 is never marked";
    EXPECT_EQ(room(1).label(), "false") << "anna banned bert: that keeps him out of her rooms, not her out of his";
    EXPECT_EQ(room(2).label(), "true") << "carl banned anna";
    EXPECT_EQ(room(3).label(), "false") << "the own rooms are never marked";

    raised.clear();
    // The refusal must leave the directory open, so that another room can be chosen.
    tapRow(bar->touchRoomList(), 2);
    EXPECT_EQ(status(), "you are banned from this room");
    EXPECT_EQ(count("JUMP_TO_ROOM"), 0);
    EXPECT_EQ(bar->activeList(), "rooms");
    tapRow(bar->touchRoomList(), 0);
    EXPECT_EQ(count("JUMP_TO_ROOM"), 0) << "the current room does nothing";
    // Covers both taps since the clear: neither the refusal nor the current room raised anything.
    EXPECT_EQ(types(), std::vector<std::string> {});

    tapRow(bar->touchRoomList(), 3);
    EXPECT_EQ(types(), (std::vector<std::string> { "USER_FREE", "JUMP_TO_ROOM" }));
    // The whole entry travels with the jump. The id has become a number, and the user count is 0
    // because no crowd was sent in.
    EXPECT_EQ(last("JUMP_TO_ROOM"),
        Value(Record { { "privacy", "0" }, { "type", "0" }, { "id", 5 }, { "description", "about Annas" }, { "owner", "anna" },
            { "totalRoomUser", 0 }, { "roomname", "Annas" } }));
    EXPECT_EQ(bar->activeList(), "");
    EXPECT_EQ(bar->panel(), nullptr);
}

TEST_F(RoomsTest, SearchCountsCharacters)
{
    openDirectory({});
    struct Word {
        const char* text;
        bool sent;
    };
    // "äö" is two characters but four bytes in UTF-8, so a check on bytes would wrongly let it
    // pass. "äöü" and "日本語" have exactly three characters and must go out.
    for (const Word& word : { Word { "", false }, Word { "ab", false }, Word { "äö", false }, Word { "abc", true },
             Word { "äöü", true }, Word { "日本語", true } }) {
        SCOPED_TRACE(word.text);
        raised.clear();
        ui.type("inputField", word.text);
        tap("searchUser_btn");
        if (word.sent) {
            EXPECT_EQ(types(), (std::vector<std::string> { "UPDATE_ROOMUSER_LIST", "LOAD_ROOMS" }));
            EXPECT_EQ(last("LOAD_ROOMS"), Value(Record { { "owner", "anna" }, { "searchword", word.text } }));
            // The refusal of the word before has to be gone from the status line once a search is
            // sent.
            EXPECT_EQ(status(), "");
        } else {
            EXPECT_EQ(types(), std::vector<std::string> {});
            EXPECT_EQ(status(), "Your search must be longer than 3 letters.");
        }
    }
}

TEST_F(RoomsTest, InputsStopAtTheServicesLimits)
{
    openDirectory({});
    // Plain letters, so size() in bytes equals the number of characters: 30 too many are typed,
    // and 100 stay.
    ui.type("inputField", std::string(130, 'w'));
    EXPECT_EQ(ui.text("inputField").size(), 100u) << "the service refuses longer search words";
    tap("createRoom_btn");
    ui.type("roomname_txt", std::string(130, 'n'));
    ui.type("roomdescription_txt", std::string(1030, 'd'));
    // For the form the limits are checked in the request itself: 130 letters become 100, and 1030
    // become 1000.
    tap("create_btn");
    EXPECT_EQ(last("ADD_ROOM")["roomname"].asText().size(), 100u);
    EXPECT_EQ(last("ADD_ROOM")["description"].asText().size(), 1000u);
}

TEST_F(RoomsTest, MyRoomsAndTheDeleteView)
{
    openDirectory({ { "1", "quillo", "Lobby" } });
    raised.clear();
    tap("myRooms_btn");
    EXPECT_EQ(status(), "my rooms");
    EXPECT_EQ(types(), (std::vector<std::string> { "UPDATE_ROOMUSER_LIST", "LOAD_ROOMS" }));
    EXPECT_EQ(last("LOAD_ROOMS"), Value(Record { { "owner", "anna" }, { "searchword", "" } }));

    tap("deleteRoom_btn");
    EXPECT_EQ(bar->activeList(), "deleterooms");
    EXPECT_EQ(status(), "delete rooms");
    // The marks are set when the reply is drawn, so the same entries come out differently here
    // than in the plain directory.
    send(QuilloEvent::FIND_ROOMS, roomsReply({ { "5", "anna", "Annas" }, { "6", "bert", "Berts" } }));
    // In the delete view "owner" replaces the stored "0" on rooms of the signed-in user. The other
    // owner's room keeps its value and so cannot be deleted by a tap.
    EXPECT_EQ(room(0).privacy(), "owner");
    EXPECT_EQ(room(1).privacy(), "0");

    raised.clear();
    tapRow(bar->touchRoomList(), 0);
    // Just the one request and no USER_FREE: the delete view stays open for further rooms.
    EXPECT_EQ(types(), (std::vector<std::string> { "DELETE_ROOM" }));
    EXPECT_EQ(last("DELETE_ROOM"),
        Value(Record { { "privacy", "owner" }, { "type", "0" }, { "id", 5 }, { "description", "about Annas" },
            { "owner", "anna" }, { "totalRoomUser", 0 }, { "roomname", "Annas" } }));
    send(QuilloEvent::ROOM_DELETED, Record { { "status", "noroom" } });
    EXPECT_EQ(count("LOAD_ROOMS"), 0) << "only \"ok\" reloads";
    // The list on screen still holds the deleted room, so the success leads to a fresh request for
    // the own rooms.
    send(QuilloEvent::ROOM_DELETED, Record { { "status", "ok" } });
    EXPECT_EQ(last("LOAD_ROOMS"), Value(Record { { "owner", "anna" }, { "searchword", "" } }));
    EXPECT_EQ(bar->activeList(), "deleterooms");

    // Another owner's room in the delete view jumps as in the directory.
    raised.clear();
    tapRow(bar->touchRoomList(), 1);
    EXPECT_EQ(count("JUMP_TO_ROOM"), 1);
}

TEST_F(RoomsTest, AStoredOwnerPrivacyNeverDeletes)
{
    openDirectory({ { "5", "anna", "Annas", "owner" }, { "6", "bert", "Berts", "owner" } });
    // A stored "owner" is blanked when drawn outside the delete view. Left as it is, it would look
    // the same as the mark that makes a tap delete the room.
    EXPECT_EQ(room(0).privacy(), "");
    raised.clear();
    tapRow(bar->touchRoomList(), 1);
    EXPECT_EQ(count("DELETE_ROOM"), 0);
    EXPECT_EQ(count("JUMP_TO_ROOM"), 1) << "a tap outside the delete view enters the room";
}

TEST_F(RoomsTest, EntriesThatNameNoRoomAreSkipped)
{
    // The one good entry, placed first: it has to survive whatever follows it.
    List entries { Record { { "id", "2" }, { "owner", "bert" }, { "roomname", "Two" } } };
    // Each id fails in its own way: no number, empty, zero, negative, a fraction, beyond the range
    // of a double, and no value at all.
    for (Value id : { Value("abc"), Value(""), Value("0"), Value("-3"), Value("2.5"), Value("1e400"), Value() })
        entries.push_back(Record { { "id", id }, { "owner", "x" }, { "roomname", "phantom" } });
    entries.push_back(Record {}); // a count larger than the entries: missing every field
    entries.push_back(Value("not a record"));
    tap("rooms_btn");
    send(QuilloEvent::FIND_ROOMS, Record { { "allRooms", entries } });
    // Ten entries went in, and one is listed.
    EXPECT_EQ(roomRows(), (std::vector<std::string> { "Two" }));
    send(QuilloEvent::FIND_ROOMS, Record {});
    EXPECT_EQ(roomRows(), std::vector<std::string> {}) << "no list at all: an empty directory";
}

TEST_F(RoomsTest, CreatingARoom)
{
    openDirectory({});
    tap("createRoom_btn");
    EXPECT_EQ(bar->activeList(), "createroom");
    EXPECT_EQ(bar->panel(), nullptr) << "the create button closes the directory";
    ASSERT_NE(bar->createRoomForm(), nullptr);

    // The input of one try and the error expected beside each field; an empty text means no error.
    struct Attempt {
        const char* name;
        const char* description;
        const char* nameError;
        const char* descriptionError;
    };
    // The first try has a description that is too short as well, but only the name is reported:
    // the name is checked first. The last one is three characters in each field, though more in
    // bytes.
    for (const Attempt& attempt : { Attempt { "ab", "x", CreateRoomForm::kNameTooShort, "" },
             Attempt { "abc", "xy", "", CreateRoomForm::kDescriptionTooShort }, Attempt { "äöü", "日本語", "", "" } }) {
        SCOPED_TRACE(attempt.name);
        raised.clear();
        ui.type("roomname_txt", attempt.name);
        // The last attempt's "too short" goes as soon as the name is long enough.
        EXPECT_EQ(ui.text("roomname_error_txt"), "");
        ui.type("roomdescription_txt", attempt.description);
        EXPECT_EQ(ui.text("roomdescription_error_txt"), "");
        tap("create_btn");
        EXPECT_EQ(ui.text("roomname_error_txt"), attempt.nameError);
        EXPECT_EQ(ui.text("roomdescription_error_txt"), attempt.descriptionError);
        // A request is expected only if neither field has an error, so the two refused tries must
        // leave the count at zero.
        const bool passes = std::string(attempt.nameError).empty() && std::string(attempt.descriptionError).empty();
        EXPECT_EQ(count("ADD_ROOM"), passes ? 1 : 0);
    }
    EXPECT_EQ(last("ADD_ROOM"),
        Value(Record {
            { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "日本語" }, { "roomname", "äöü" } }));

    // The refusal keeps the form open but empties both fields.
    send(QuilloEvent::ROOM_CREATED, Record { { "status", "ko" }, { "roomname", "äöü" } });
    EXPECT_EQ(ui.text("output_txt"), "You can create max 3 rooms.");
    EXPECT_EQ(ui.text("roomname_txt"), "");
    EXPECT_EQ(ui.text("roomdescription_txt"), "");

    ui.type("roomname_txt", "Lobby");
    // A taken name is reported both in the output line and beside the name field, and the field is
    // emptied for another try.
    send(QuilloEvent::ROOM_CREATED, Record { { "status", "roomda" }, { "roomname", "Lobby" } });
    EXPECT_EQ(ui.text("output_txt"), "Roomname Lobbyexists.");
    EXPECT_EQ(ui.text("roomname_error_txt"), "Roomname Lobbyexists.");
    EXPECT_EQ(ui.text("roomname_txt"), "");
    ui.type("roomname_txt", "Lob");
    EXPECT_EQ(ui.text("roomname_error_txt"), "") << "another name takes the error away";

    raised.clear();
    // Success replaces the form by the directory in its "my rooms" view and requests that list at
    // once.
    send(QuilloEvent::ROOM_CREATED, Record { { "status", "ok" }, { "roomname", "Mine" } });
    EXPECT_EQ(bar->createRoomForm(), nullptr);
    EXPECT_EQ(bar->activeList(), "rooms");
    EXPECT_EQ(status(), "my rooms");
    EXPECT_EQ(types(), (std::vector<std::string> { "UPDATE_ROOMUSER_LIST", "LOAD_ROOMS" }));
    send(QuilloEvent::FIND_ROOMS, roomsReply({ { "9", "anna", "Mine" } }));
    EXPECT_EQ(roomRows(), (std::vector<std::string> { "Mine" }));

    // The name created last is announced until the directory is closed.
    tapRow(bar->touchRoomList(), 0);
    EXPECT_EQ(bar->createdRoom(), std::optional<std::string>("Mine")) << "a jump keeps it";
    tap("rooms_btn");
    // Even an empty reply brings the announcement, so it rests on the remembered name and not on
    // finding the room in the list.
    send(QuilloEvent::FIND_ROOMS, roomsReply({}));
    EXPECT_EQ(status(), "room Mine created.");
    // The close button is what forgets the name; the jump above did not.
    tap("close_btn");
    EXPECT_EQ(bar->createdRoom(), std::nullopt);
}

TEST_F(RoomsTest, RepliesAfterTheDirectoryAndTheFormAreGone)
{
    tap("rooms_btn"); // nothing on screen yet: the directory waits for its reply
    back();
    send(QuilloEvent::FIND_ROOMS, roomsReply({ { "2", "bert", "Two" } }));
    EXPECT_EQ(bar->panel(), nullptr) << "a room reply that finds no panel is dropped";

    openDirectory({});
    tap("createRoom_btn");
    tap("cancel_btn");
    EXPECT_EQ(bar->activeList(), "");
    // Once cancelled, a late refusal must not bring the form back.
    send(QuilloEvent::ROOM_CREATED, Record { { "status", "roomda" }, { "roomname", "Lobby" } });
    EXPECT_EQ(bar->createRoomForm(), nullptr);
    send(QuilloEvent::ROOM_CREATED, Record { { "status", "ok" }, { "roomname", "Mine" } });
    EXPECT_EQ(bar->activeList(), "rooms") << "an \"ok\" after the cancel still shows the own rooms";
    EXPECT_EQ(last("LOAD_ROOMS"), Value(Record { { "owner", "anna" }, { "searchword", "" } }));
}

TEST_F(RoomsTest, AThousandRoomsComeIntoViewAtOnceAndFillAfterwards)
{
    std::vector<Room> many;
    // Listed from 1000 down to 1, so room 1 comes last in the reply and reaches the top only
    // through sorting.
    for (int i = 1000; i >= 1; --i)
        many.push_back({ std::to_string(i), "owner" + std::to_string(i), "Room" + std::to_string(i) });
    // Three users are enough to lift room 500 to second place, since the other rooms are empty.
    everyone(crowd("500", 3));
    openDirectory(many);
    ASSERT_TRUE(bar->panel()->onStage());
    // Taken before the clock moves, so it counts just the rows that were built together with the
    // reply.
    const std::size_t first = bar->touchRoomList()->numItems();
    EXPECT_GE(first, 8u) << "a screenful with the reply";
    EXPECT_LT(first, 1000u);
    EXPECT_EQ(room(0).roomname(), "Room1");
    EXPECT_EQ(room(1).roomname(), "Room500") << "the sorting covers every room, not only the first ones";
    fake.clock.advance(100); // a batch per loop turn
    EXPECT_EQ(bar->touchRoomList()->numItems(), 1000u);

    // A reply or a close while the list fills ends that filling.
    send(QuilloEvent::FIND_ROOMS, roomsReply(many));
    // Arrives while the thousand are still being filled in. Batches left over from the first reply
    // would add their rows to the new list.
    send(QuilloEvent::FIND_ROOMS, roomsReply({ { "7", "bert", "Seven" } }));
    fake.clock.advance(1000);
    EXPECT_EQ(roomRows(), (std::vector<std::string> { "Seven" }));
    send(QuilloEvent::FIND_ROOMS, roomsReply(many));
    tap("close_btn");
    // The list is gone by now, so a batch still waiting would work on something that no longer
    // exists.
    EXPECT_NO_THROW(fake.clock.advance(1000));
    EXPECT_EQ(bar->touchRoomList(), nullptr);
}

TEST_F(RoomsTest, OneTapOneRequest)
{
    openDirectory({});
    // With the reply in openDirectory the list has been built four times. If a rebuild hooked up
    // the buttons again, a single tap would raise several requests.
    for (int i = 0; i < 3; ++i)
        send(QuilloEvent::FIND_ROOMS, roomsReply({})); // each reply rebuilds the list
    raised.clear();
    tap("myRooms_btn");
    tap("searchUser_btn");
    tap("deleteRoom_btn");
    EXPECT_EQ(count("LOAD_ROOMS"), 2) << "my rooms and delete rooms; the empty search sends nothing";
}

} // namespace
} // namespace quillo::test
