// The web-service client: one form POST per request event, each reply one result event.

#include "webservice/QuilloDataBase.h"

#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillo {
namespace {

using test::FakePlatform;

std::string endpoint(const std::string& attribute)
{
    return "http://svc/" + attribute;
}

// A configuration record naming every endpoint after its attribute.
Record configuration()
{
    Record record;
    // The cases below look their addresses up under exactly these spellings. A key changed here
    // leaves its request without an address, and then nothing is sent.
    for (const char* name : { "logURL", "addDatabaseURL", "loadAllRoomsURL", "addRoomURL", "deleteRoomURL", "roomVideoURL",
             "loadRoomWallMesaageURL", "addRoomWallMesaageURL", "deleteRoomWallMesaageURL", "contactsURL", "addFriendDatabaseURL",
             "deleteFriendDatabaseURL", "searchURL", "addBannUserURL", "deleteBannUserURL", "loadBannUserURL", "getBannUserURL",
             "changeDatabaseURL", "searchProfileURL", "deleteUserDatabaseURL", "deleteUserFriendDatabaseURL" })
        record.set(name, endpoint(name));
    // The one address without an endpoint of its own: no request posts to it, it is only read back
    // through url("rtmp").
    record.set("rtmp", "rtmp://conf/quillo");
    return record;
}

// Stands between the fake HTTP layer and a recorder of result events. The constructor subscribes
// to the result types and then delivers the configuration, so each test starts with its addresses
// known. From there raise() turns an event into a request, the fake answers it, and what the
// client makes of the reply lands in `results` in the order of emission.
class QuilloDataBaseTest : public ::testing::Test {
protected:
    QuilloDataBaseTest()
    {
        // Only the types in this list are recorded. A result type missing here would slip past the
        // checks that `results` is empty or has a given size.
        for (const char* type :
            { QuilloEvent::FIND_ROOMS, QuilloEvent::ROOM_CREATED, QuilloEvent::ROOM_DELETED, QuilloEvent::ROOM_VIDEO_SET,
                QuilloEvent::ROOM_WALL_LOADED, QuilloEvent::ROOM_WALL_ADDED, QuilloEvent::POSTING_DELETED,
                QuilloEvent::FIND_FRIENDS, QuilloEvent::RECEIVE_ADD_FRIEND, QuilloEvent::RECEIVE_DELETE_FRIEND,
                QuilloEvent::FIND_SEARCHED_USERS, QuilloEvent::RECEIVE_ADD_BANNED_USERS, QuilloEvent::RECEIVE_DELETE_BANNED_USER,
                QuilloEvent::RECEIVE_LOAD_BANNED_USERS, QuilloEvent::RECEIVE_GET_BANNED_USER, QuilloEvent::PROFILE_COMPLETE }) {
            // The handler captures `this` and writes to `results`. The handles are kept in
            // `subscriptions`, the last member and so the first destroyed, while both the client
            // and `results` still exist.
            subscriptions += dataBase.on<QuilloEvent>(type, [this](const QuilloEvent& event) {
                results.push_back({ event.type(), event.data() });
            });
        }
        // The addresses arrive by the same event path as any later configuration, so the second
        // one in a test below replaces this one.
        raise(QuilloEvent::RECEIVE_DATA_BASE, configuration());
    }

    // Requests are dispatched on the client itself, which listens to its own events; there is no
    // separate call per request.
    void raise(const char* type, Record payload = {}) { dataBase.dispatchEvent(QuilloEvent(type, std::move(payload))); }

    // Raises a request, answers it with `reply` and hands back what was sent.
    std::shared_ptr<test::FakeHttpRequest> ask(
        const char* type, Record payload, const std::string& attribute, const std::string& reply)
    {
        // The reply has to be set before the event is raised: a request takes the reply in force
        // when it is sent. Running the clock afterwards delivers it, so the result event is
        // already recorded when this returns.
        fake.http.reply(endpoint(attribute), reply);
        raise(type, std::move(payload));
        fake.clock.runPending();
        return fake.http.last(endpoint(attribute));
    }

    // One emitted event, with its type copied into a string so that comparing it with an event
    // constant compares text.
    struct Result {
        std::string type;
        Value data;
    };
    // Declared before the client, which is built from fake.http. Members are constructed in order
    // and destroyed in reverse, so the fake outlives the client.
    FakePlatform fake;
    QuilloDataBase dataBase { fake.http };
    std::vector<Result> results;
    Subscriptions subscriptions;
};

TEST_F(QuilloDataBaseTest, EachRequestPostsItsFieldsToItsEndpoint)
{
    // `sent` lists the expected form fields in sending order but without the token, which the loop
    // appends.
    struct Case {
        const char* request;
        Record payload;
        const char* attribute;
        FormFields sent;
    };
    // The rows pin where payload and form differ. DELETE_ROOM drops id and totalRoomUser,
    // ADD_BANN_USER drops receiver, SET_ROOM_VIDEO turns the number 12 under id into the text "12"
    // under roomid, and username goes out as pseudo for LOAD_FRIENDS but as user for ADD_FRIEND
    // and DELETE_FRIEND.
    const Case cases[] = {
        { QuilloEvent::LOAD_ROOMS, { { "owner", "anna" }, { "searchword", "cats" } }, "loadAllRoomsURL",
            { { "owner", "anna" }, { "searchword", "cats" } } },
        { QuilloEvent::ADD_ROOM,
            { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "r" } },
            "addRoomURL",
            { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "r" } } },
        { QuilloEvent::DELETE_ROOM,
            { { "privacy", "owner" }, { "type", "0" }, { "id", "12" }, { "description", "d" }, { "owner", "anna" },
                { "totalRoomUser", "3" }, { "roomname", "r" } },
            "deleteRoomURL",
            { { "type", "0" }, { "privacy", "owner" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "r" } } },
        { QuilloEvent::SET_ROOM_VIDEO, { { "id", 12 }, { "video", "1" } }, "roomVideoURL",
            { { "roomid", "12" }, { "video", "1" } } },
        { QuilloEvent::LOAD_ROOM_WALL, { { "roomID", 7 }, { "nachrichtID", "" }, { "searchword", "" } }, "loadRoomWallMesaageURL",
            { { "roomID", "7" }, { "nachrichtID", "" }, { "searchword", "" } } },
        { QuilloEvent::ADD_ROOM_WALL,
            { { "roomID", "7" }, { "roomname", "r" }, { "roomowner", "bob" }, { "user", "anna" }, { "nachricht", "hi" },
                { "nachrichtID", "" } },
            "addRoomWallMesaageURL",
            { { "roomID", "7" }, { "roomname", "r" }, { "roomowner", "bob" }, { "user", "anna" }, { "nachrichtID", "" },
                { "nachricht", "hi" } } },
        { QuilloEvent::DELETE_ROOM_WALL,
            { { "nachrichtID", "5" }, { "roomID", "7" }, { "messageart", "0" }, { "roomowner", "bob" }, { "nachricht", "hi" } },
            "deleteRoomWallMesaageURL",
            { { "roomID", "7" }, { "roomowner", "bob" }, { "nachrichtID", "5" }, { "nachricht", "hi" }, { "messageart", "0" } } },
        { QuilloEvent::LOAD_FRIENDS, { { "username", "anna" } }, "contactsURL", { { "pseudo", "anna" } } },
        { QuilloEvent::ADD_FRIEND, { { "username", "anna" }, { "friend", "bob" } }, "addFriendDatabaseURL",
            { { "user", "anna" }, { "friend", "bob" } } },
        { QuilloEvent::DELETE_FRIEND, { { "username", "anna" }, { "friend", "bob" } }, "deleteFriendDatabaseURL",
            { { "user", "anna" }, { "friend", "bob" } } },
        { QuilloEvent::SEARCH_USERS, { { "searchword", "bo" } }, "searchURL", { { "searchword", "bo" } } },
        { QuilloEvent::ADD_BANN_USER, { { "pseudo", "anna" }, { "bannuser", "bob" }, { "PeerID", "aa:bb" }, { "receiver", "9" } },
            "addBannUserURL", { { "pseudo", "anna" }, { "bannuser", "bob" }, { "PeerID", "aa:bb" } } },
        { QuilloEvent::DELETE_BANN_USER, { { "pseudo", "anna" }, { "bannuser", "bob" } }, "deleteBannUserURL",
            { { "pseudo", "anna" }, { "bannuser", "bob" } } },
        { QuilloEvent::LOAD_BANN_USER, { { "pseudo", "anna" } }, "loadBannUserURL", { { "pseudo", "anna" } } },
        // The menu bar asks with PeerID alone: pseudo goes out empty.
        { QuilloEvent::GET_BANN_USER, { { "PeerID", "aa:bb" } }, "getBannUserURL", { { "pseudo", "" }, { "PeerID", "aa:bb" } } },
    };
    // Set once for all rows: the client keeps the token and adds it to each request, without the
    // payload having to carry it.
    dataBase.setToken("q1.tok");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Forgets the previous row's request, so that the count of one and front() below speak of
        // this row alone.
        fake.http.clearRecord();
        // No reply is arranged, since only the outgoing side matters here.
        raise(c.request, c.payload);
        // Fatal on purpose: front() on an empty list would be undefined.
        ASSERT_EQ(fake.http.requests().size(), 1u);
        const auto& request = fake.http.requests().front();
        EXPECT_EQ(request->method(), "POST");
        EXPECT_EQ(request->url(), endpoint(c.attribute));
        // The row is const, so the token is appended to a copy. It is expected as the last field,
        // behind the request's own.
        FormFields expected = c.sent;
        expected.emplace_back("token", "q1.tok");
        EXPECT_EQ(request->fields(), expected);
    }
}

// Eleven requests, each answered before the next is raised, so results[n] belongs to the n-th
// ask() counted from zero.
TEST_F(QuilloDataBaseTest, RepliesBecomeResultEvents)
{
    // Counted lists number their fields from zero: cant=2 announces two entries, and owner1
    // becomes owner in the second. Only the second room has a video field.
    ask(QuilloEvent::LOAD_ROOMS, {}, "loadAllRoomsURL",
        "cant=2&id0=1&type0=0&privacy0=0&owner0=anna&description0=lobby&roomname0=Main"
        "&id1=4&type1=0&privacy1=1&owner1=bob&description1=&roomname1=Cats&video1=1");
    // The status is passed on as it stands, even when it is not "ok", while the unknown field
    // extra is left out of the event.
    ask(QuilloEvent::ADD_ROOM, {}, "addRoomURL", "status=roomda&roomname=Cats&extra=1");
    ask(QuilloEvent::DELETE_ROOM, {}, "deleteRoomURL", "status=ok&roomname=Cats");
    ask(QuilloEvent::SET_ROOM_VIDEO, {}, "roomVideoURL", "status=ok&id=4&video=1");
    // The values are form-encoded: hi+there has to arrive as "hi there" and 12%3A00 as "12:00".
    // The key nachrichtID0 becomes id in the entry.
    ask(QuilloEvent::LOAD_ROOM_WALL, {}, "loadRoomWallMesaageURL",
        "cant=1&nachrichtID0=5&user0=anna&roomID0=7&roomname0=r&roomowner0=bob&nachricht0=hi+there&time0=12%3A00"
        "&messageart0=0&totalcomments0=2");
    ask(QuilloEvent::ADD_ROOM_WALL, {}, "addRoomWallMesaageURL", "status=ok");
    ask(QuilloEvent::DELETE_ROOM_WALL, {}, "deleteRoomWallMesaageURL", "status=ok&nachrichtID=5");
    ask(QuilloEvent::LOAD_FRIENDS, {}, "contactsURL", "cant=1&friend0=bob&PeerID0=aa%3Abb");
    ask(QuilloEvent::SEARCH_USERS, {}, "searchURL", "cant=1&pseudo0=bob&realname0=Bob+B&adr0=Here&PeerID0=cc");
    ask(QuilloEvent::LOAD_BANN_USER, {}, "loadBannUserURL", "cant=1&bannuser0=eve&PeerID0=dd");
    ask(QuilloEvent::GET_BANN_USER, {}, "getBannUserURL", "cant=1&bannuser0=anna&banner0=eve");

    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results[0].type, QuilloEvent::FIND_ROOMS);
    // A reference into `results`; it holds because nothing is appended after this point.
    const List& rooms = results[0].data["allRooms"].asList();
    ASSERT_EQ(rooms.size(), 2u);
    // The whole record is compared, so an additional key would fail too. description1= stays an
    // empty text instead of being dropped, and numbers remain text.
    EXPECT_EQ(rooms[1].asRecord(),
        (Record { { "id", "4" }, { "type", "0" }, { "privacy", "1" }, { "owner", "bob" }, { "description", "" },
            { "roomname", "Cats" }, { "video", "1" } }));
    EXPECT_EQ(results[1].data.asRecord(), (Record { { "status", "roomda" }, { "roomname", "Cats" } }));
    EXPECT_EQ(results[2].type, QuilloEvent::ROOM_DELETED);
    EXPECT_EQ(results[2].data.asRecord(), (Record { { "status", "ok" }, { "roomname", "Cats" } }));
    EXPECT_EQ(results[3].type, QuilloEvent::ROOM_VIDEO_SET);
    EXPECT_EQ(results[3].data.asRecord(), (Record { { "status", "ok" }, { "id", "4" }, { "video", "1" } }));
    // at(0) throws on an empty list, where an index operator might read past the end.
    EXPECT_EQ(results[4].data["allMessages"].asList().at(0).asRecord(),
        (Record { { "id", "5" }, { "user", "anna" }, { "roomID", "7" }, { "roomname", "r" }, { "roomowner", "bob" },
            { "nachricht", "hi there" }, { "time", "12:00" }, { "messageart", "0" }, { "totalcomments", "2" } }));
    EXPECT_EQ(results[5].data.asRecord(), (Record { { "status", "ok" } }));
    EXPECT_EQ(results[6].data.asRecord(), (Record { { "status", "ok" }, { "nachrichtID", "5" } }));
    // The reply's friend0 is renamed: list entries name a person under username, whichever key the
    // service used.
    EXPECT_EQ(results[7].data.asRecord(),
        (Record { { "allFriends", List { Record { { "username", "bob" }, { "PeerID", "aa:bb" } } } } }));
    // Here the same username comes from pseudo0.
    EXPECT_EQ(results[8].data.asRecord(),
        (Record { { "findedUsers",
            List { Record { { "username", "bob" }, { "realname", "Bob B" }, { "adr", "Here" }, { "PeerID", "cc" } } } } }));
    // And here from bannuser0, with the PeerID kept beside it.
    EXPECT_EQ(results[9].data.asRecord(),
        (Record { { "allBannedUsers", List { Record { { "username", "eve" }, { "PeerID", "dd" } } } } }));
    EXPECT_EQ(results[10].type, QuilloEvent::RECEIVE_GET_BANNED_USER);
    // Shares the list key allBannedUsers with the reply before it, but its entries carry banner
    // instead of PeerID. Listeners tell the two apart by event type.
    EXPECT_EQ(results[10].data.asRecord(),
        (Record { { "allBannedUsers", List { Record { { "username", "anna" }, { "banner", "eve" } } } } }));
}

// The count in cant alone decides the length of a list. A count that is absent, negative, not a
// number or too large gives an empty list, and the event is still raised.
TEST_F(QuilloDataBaseTest, CountedListsOfEveryShape)
{
    struct Case {
        const char* reply;
        std::size_t entries;
    };
    // The row with cant=2 and fields for one entry gives two entries: the promised number wins
    // over the fields found.
    const Case cases[] = {
        { "cant=0", 0 }, { "status=ok", 0 }, // no cant
        { "cant=many&id0=1", 0 }, // not a number
        { "cant=-1&id0=1", 0 }, { "cant=2&id0=1&roomname0=Main", 2 }, // fewer entries than promised
        { "cant=99999999999999999999", 0 }, // beyond any count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Starts each reply from nothing, so that the total after the inner loop is one event for
        // each of the five requests. The user search is left out because an empty search raises no
        // event.
        results.clear();
        // Every list reply emits, also when empty.
        for (auto [request, attribute, key] : { std::tuple { QuilloEvent::LOAD_ROOMS, "loadAllRoomsURL", "allRooms" },
                 std::tuple { QuilloEvent::LOAD_ROOM_WALL, "loadRoomWallMesaageURL", "allMessages" },
                 std::tuple { QuilloEvent::LOAD_FRIENDS, "contactsURL", "allFriends" },
                 std::tuple { QuilloEvent::LOAD_BANN_USER, "loadBannUserURL", "allBannedUsers" },
                 std::tuple { QuilloEvent::GET_BANN_USER, "getBannUserURL", "allBannedUsers" } }) {
            ask(request, {}, attribute, c.reply);
            // Fatal, because back() on an empty vector is undefined.
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(results.back().data[key].asList().size(), c.entries) << request;
        }
        EXPECT_EQ(results.size(), 5u);
    }
    // The missing second entry is still there, with absent values.
    results.clear();
    ask(QuilloEvent::LOAD_ROOMS, {}, "loadAllRoomsURL", "cant=2&id0=1&roomname0=Main");
    const List& rooms = results.at(0).data["allRooms"].asList();
    EXPECT_EQ(rooms[0]["roomname"], "Main");
    // Absent is not the same as empty: a field sent as roomname1= would be an empty text, one that
    // was not sent is nothing.
    EXPECT_TRUE(rooms[1]["roomname"].isNothing());
    EXPECT_TRUE(rooms[1]["id"].isNothing());
}

// "ok" gives the text for a new entry; another status, or none at all, gives the text for one that
// is already there.
TEST_F(QuilloDataBaseTest, ConfirmationTextsTakeTheNameFromTheReply)
{
    struct Case {
        const char* request;
        const char* attribute;
        const char* reply;
        const char* text;
    };
    const Case cases[] = {
        { QuilloEvent::ADD_FRIEND, "addFriendDatabaseURL", "status=ok&friend=anna", "anna is added to contacts." },
        { QuilloEvent::ADD_FRIEND, "addFriendDatabaseURL", "status=ko&friend=anna", "anna is in your contacts." },
        { QuilloEvent::ADD_FRIEND, "addFriendDatabaseURL", "friend=anna", "anna is in your contacts." },
        { QuilloEvent::ADD_BANN_USER, "addBannUserURL", "status=ok&bannuser=eve", "eve is added to banned list." },
        { QuilloEvent::ADD_BANN_USER, "addBannUserURL", "status=no&bannuser=eve", "eve is in your banned list." },
        // No echoed name: the requested one stands in.
        { QuilloEvent::ADD_FRIEND, "addFriendDatabaseURL", "status=ok", "bob is added to contacts." },
    };
    // One payload serves both kinds of request: the friend request takes its fallback name from
    // friend, the ban request would take it from bannuser. With "status=ok&friend=anna" the text
    // names anna although bob was asked for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        results.clear();
        // The request names someone else: the reply's name wins.
        ask(c.request, { { "username", "me" }, { "friend", "bob" }, { "pseudo", "me" }, { "bannuser", "bob" } }, c.attribute,
            c.reply);
        ASSERT_EQ(results.size(), 1u);
        // Comparing the whole record shows that the sentence is all the event carries; neither
        // status nor name comes along.
        EXPECT_EQ(results[0].data.asRecord(), (Record { { "resultat", c.text } }));
    }
}

// Both replies say "ko" and the result events come all the same, so a listener can't learn from
// them whether anything was deleted.
TEST_F(QuilloDataBaseTest, DeletionsCompleteWhateverTheStatus)
{
    ask(QuilloEvent::DELETE_FRIEND, {}, "deleteFriendDatabaseURL", "status=ko");
    ask(QuilloEvent::DELETE_BANN_USER, {}, "deleteBannUserURL", "status=ko");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].type, QuilloEvent::RECEIVE_DELETE_FRIEND);
    EXPECT_EQ(results[0].data.asRecord(), Record {});
    EXPECT_EQ(results[1].type, QuilloEvent::RECEIVE_DELETE_BANNED_USER);
}

// The exception among the list requests: neither a count of zero nor a missing count raises
// FIND_SEARCHED_USERS, so a listener waiting for an empty list would wait forever.
TEST_F(QuilloDataBaseTest, AnEmptySearchEmitsNothing)
{
    ask(QuilloEvent::SEARCH_USERS, { { "searchword", "zz" } }, "searchURL", "cant=0");
    ask(QuilloEvent::SEARCH_USERS, { { "searchword", "zz" } }, "searchURL", "status=ok");
    EXPECT_TRUE(results.empty());
}

// Five ways to fail, each dropped without an event: transport failure, HTTP error, broken escape,
// a pair without a name, and an oversized body.
TEST_F(QuilloDataBaseTest, FailuresRaiseNothing)
{
    const std::string rooms = endpoint("loadAllRoomsURL");
    fake.http.fail(rooms);
    raise(QuilloEvent::LOAD_ROOMS);
    // The body alone would make a one-room list; the status 500 is what stops it.
    fake.http.reply(rooms, "cant=1&id0=1", 500);
    raise(QuilloEvent::LOAD_ROOMS);
    fake.http.reply(rooms, "cant=1&id0=%zz"); // no form encoding
    raise(QuilloEvent::LOAD_ROOMS);
    // The second pair is well formed and would announce one entry, but the nameless first pair
    // spoils the whole reply.
    fake.http.reply(rooms, "=1&cant=1");
    raise(QuilloEvent::LOAD_ROOMS);
    // 5 << 20 is 5,242,880 bytes.
    fake.http.reply(rooms, std::string(5 << 20, 'a')); // beyond any reply's bound
    raise(QuilloEvent::LOAD_ROOMS);
    fake.clock.advance(10);
    // Proves that all five requests went out; without it, an empty `results` could also mean that
    // nothing was asked.
    EXPECT_EQ(fake.http.requestsTo(rooms).size(), 5u);
    EXPECT_TRUE(results.empty());
}

// With no reply arranged, both requests stay open until the test completes them by hand, here the
// second before the first.
TEST_F(QuilloDataBaseTest, RequestsAreIndependentAndAnsweredInReplyOrder)
{
    raise(QuilloEvent::ADD_ROOM, { { "roomname", "first" } });
    raise(QuilloEvent::ADD_ROOM, { { "roomname", "second" } });
    auto requests = fake.http.requestsTo(endpoint("addRoomURL"));
    ASSERT_EQ(requests.size(), 2u);
    requests[1]->complete("status=ok&roomname=second");
    requests[0]->complete("status=ok&roomname=first");
    // Neither request cancels or delays the other, and the events follow the order of the replies,
    // not that of the requests.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].data["roomname"], "second");
    EXPECT_EQ(results[1].data["roomname"], "first");
}

TEST_F(QuilloDataBaseTest, ASecondConfigurationReplacesEveryAddress)
{
    // Names only two addresses. The new record replaces the old one and isn't merged into it, so
    // loadAllRoomsURL reads back as an empty text.
    raise(QuilloEvent::RECEIVE_DATA_BASE, Record { { "rtmp", "rtmp://other" }, { "searchURL", "http://other/search" } });
    EXPECT_EQ(dataBase.url("searchURL"), "http://other/search");
    EXPECT_EQ(dataBase.url("loadAllRoomsURL"), "");
    EXPECT_EQ(dataBase.url("rtmp"), "rtmp://other");

    fake.http.clearRecord();
    raise(QuilloEvent::LOAD_ROOMS); // no endpoint any more: nothing is asked, nothing raised
    raise(QuilloEvent::SEARCH_USERS, { { "searchword", "a" } });
    // Of the two events only the search is sent, and to the new address.
    ASSERT_EQ(fake.http.requests().size(), 1u);
    EXPECT_EQ(fake.http.requests()[0]->url(), "http://other/search");
}

// goProfile is called directly, not through an event. Each call keeps the reply that was set when
// it was made, so the "ko" belongs to the first call and the "ok" to the second, and only one
// event results.
TEST_F(QuilloDataBaseTest, TheProfileLookupReportsOnlyAFoundProfile)
{
    fake.http.reply(endpoint("searchProfileURL"), "status=ko&pseudo=anna");
    dataBase.goProfile({ { "username", "anna" } });
    fake.http.reply(endpoint("searchProfileURL"), "status=ok&pseudo=anna&realname=Anna&tel=1&adr=Here");
    dataBase.goProfile({ { "username", "anna" } });
    fake.clock.runPending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, QuilloEvent::PROFILE_COMPLETE);
    // The service's pseudo comes back as username and the status is left out.
    EXPECT_EQ(results[0].data.asRecord(),
        (Record { { "username", "anna" }, { "realname", "Anna" }, { "tel", "1" }, { "adr", "Here" } }));
    // The same renaming on the way out: the caller's username is sent as pseudo.
    EXPECT_EQ(fake.http.last(endpoint("searchProfileURL"))->field("pseudo"), "anna");
}

// A list update is stored for later reading and costs no request; neither did the configuration
// raised by the fixture.
TEST_F(QuilloDataBaseTest, TheParticipantListIsKept)
{
    raise(QuilloEvent::RECEIVE_USERLIST_UPDATE, Record { { "k1", "v" } });
    EXPECT_EQ(dataBase.userList()["k1"], "v");
    EXPECT_TRUE(fake.http.requests().empty());
}

} // namespace
} // namespace quillo
