// The participants controller's lists: list replies turned into user records, the events that
// follow them, and the list queries themselves.
#include "UserControllerFixture.h"

#include <cmath>
#include <limits>

namespace quillo::test {

using Lists = UserControllerTest;

// The overrides for bert differ from the defaults of entry(), so a field that was not read from
// the reply shows. Webcam keeps its "true" beside an audio of "false", which proves that the two
// flags are read separately.
TEST_F(Lists, FirstReplyBuildsEveryRecordAndAnnouncesTheRoom)
{
    userListReply(Record { { "u1", entry("2", kOwn) },
        { "u2",
            entry("3", "bert",
                { { "role", "true" }, { "appId", 7 }, { "audio", "false" }, { "onlineStatus", "false" },
                    { "streamrotation", "false" }, { "PeerID", "aa:bb" } }) } });

    auto bert = controller->userList()->at("u2");
    ASSERT_TRUE(bert);
    EXPECT_EQ(bert->id, "3");
    EXPECT_EQ(bert->username, "bert");
    EXPECT_EQ(bert->role, "true");
    // The reply's appId ends up in javaid; the other fields checked here keep a recognisable name.
    EXPECT_EQ(bert->javaid, 7);
    EXPECT_FALSE(bert->audioActive);
    EXPECT_TRUE(bert->videoActive);
    EXPECT_FALSE(bert->onlineStatus);
    EXPECT_FALSE(bert->streamrotation);
    EXPECT_EQ(bert->room, "1");
    EXPECT_EQ(bert->roomtype, "0");
    EXPECT_EQ(bert->roomname, "Lobby");
    EXPECT_EQ(bert->roomowner, "quillo");
    EXPECT_EQ(bert->roomdescription, "Everyone starts here");
    EXPECT_EQ(bert->PeerID, "aa:bb");

    // The own window comes first (its entry is first), then the announcements, the map last.
    std::vector<std::string> announced;
    // Window traffic is filtered out so that the comparison below pins the order of the
    // announcements alone.
    for (const auto& type : types())
        if (type != QuilloEvent::ADD_TO_STAGE)
            announced.push_back(type);
    EXPECT_EQ(announced,
        (std::vector<std::string> { QuilloEvent::SEND_CHANGE_PROFIL, QuilloEvent::ENTER_ROOM, QuilloEvent::USERLIST_UPDATED }));
    // The room's fields are lifted out of the participant entries, since the reply has no room
    // record of its own. totalRoomUser is the number of records kept, here own user plus bert.
    EXPECT_EQ(last(QuilloEvent::ENTER_ROOM)->data,
        Value(Record { { "id", "1" }, { "roomtype", "0" }, { "roomname", "Lobby" }, { "roomowner", "quillo" },
            { "roomdescription", "Everyone starts here" }, { "totalRoomUser", 2 } }));
    // The map itself travels, not a copy.
    EXPECT_EQ(last(QuilloEvent::USERLIST_UPDATED)->data.as<ParticipantMap>(), controller->userList());
}

// Each value goes through both paths that read flags: a new key builds a record, a known key
// refreshes the one already there.
TEST_F(Lists, AFlagIsSetOnlyByTheTextTrue)
{
    struct Case {
        Value text;
        bool expected;
    };
    // The type counts as well as the spelling: the boolean true and the number 1 leave a flag
    // unset just as "True" does.
    const Case cases[] = { { "true", true }, { "True", false }, { "TRUE", false }, { "1", false }, { "", false },
        { "false", false }, { true, false }, { 1, false }, { Value(), false } };
    for (const Case& c : cases) {
        // New entries…
        userListReply(Record { { "k",
            entry("5", "carl",
                { { "webcam", c.text }, { "audio", c.text }, { "onlineStatus", c.text }, { "streamrotation", c.text } }) } });
        auto carl = controller->userList()->at("k");
        ASSERT_TRUE(carl);
        EXPECT_EQ(carl->videoActive, c.expected) << c.text.toText();
        EXPECT_EQ(carl->audioActive, c.expected) << c.text.toText();
        EXPECT_EQ(carl->onlineStatus, c.expected) << c.text.toText();
        EXPECT_EQ(carl->streamrotation, c.expected) << c.text.toText();
        // …and refreshed ones, from the opposite value.
        userListReply(Record { { "k",
            entry("5", "carl",
                { { "webcam", c.expected ? "false" : "true" }, { "onlineStatus", c.expected ? "false" : "true" } }) } });
        // Audio is left out of this round because a refresh does not touch audioActive. The checks
        // below read through the carl pointer fetched earlier, which works because a refresh
        // changes the record in place.
        userListReply(Record {
            { "k", entry("5", "carl", { { "webcam", c.text }, { "onlineStatus", c.text }, { "streamrotation", c.text } }) } });
        EXPECT_EQ(carl->videoActive, c.expected) << c.text.toText();
        EXPECT_EQ(carl->onlineStatus, c.expected) << c.text.toText();
        EXPECT_EQ(carl->streamrotation, c.expected) << c.text.toText();
        // Empties the list so that "k" is a new key for the next case; otherwise that case would
        // start on the refresh path.
        userListReply(Record {});
    }
}

// Whether a reply counts as a change is decided by its keys, not by what the entries say.
TEST_F(Lists, TheSameKeysRefreshTheSameRecordsInPlaceAndAnnounceNothing)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    auto bert = controller->userList()->at("u2");
    raised.clear();

    userListReply(Record { { "u1", entry("2", kOwn) },
        { "u2",
            entry("99", "bert",
                { { "webcam", "false" }, { "onlineStatus", "false" }, { "roomname", "Garden" }, { "audio", "false" },
                    { "PeerID", "other" }, { "role", "true" } }) } });

    // Neither SEND_CHANGE_PROFIL nor ENTER_ROOM follows, although the room name went from "Lobby"
    // to "Garden": u1 and u2 were both there before.
    EXPECT_EQ(types(), (std::vector<std::string> { QuilloEvent::USERLIST_UPDATED }));
    // Compares pointers: whoever holds a participant record sees the new values without looking it
    // up again.
    ASSERT_EQ(controller->userList()->at("u2"), bert);
    EXPECT_FALSE(bert->videoActive);
    EXPECT_FALSE(bert->onlineStatus);
    EXPECT_EQ(bert->roomname, "Garden");
    EXPECT_EQ(bert->role, "true");
    // What names the participant stays.
    EXPECT_EQ(bert->id, "3");
    // The reply said id "99", PeerID "other" and audio "false"; the values from the first reply,
    // "3", "peer-3" and true, win over them.
    EXPECT_EQ(bert->PeerID, "peer-3");
    EXPECT_TRUE(bert->audioActive);
}

// The reply to the room query also prunes the list of all users, which is otherwise filled by its
// own query.
TEST_F(Lists, AGoneKeyLeavesBothListsAndIsAnnounced)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    allUserListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    raised.clear();

    userListReply(Record { { "u1", entry("2", kOwn) } });

    EXPECT_FALSE(controller->userList()->at("u2"));
    EXPECT_FALSE(controller->allUserList()->at("u2"));
    // No REMOVE_FROM_STAGE appears, as bert had no window to take down; compare the next test,
    // where the own window goes.
    EXPECT_EQ(types(),
        (std::vector<std::string> { QuilloEvent::SEND_CHANGE_PROFIL, QuilloEvent::ENTER_ROOM, QuilloEvent::USERLIST_UPDATED }));
    EXPECT_EQ(last(QuilloEvent::ENTER_ROOM)->data["totalRoomUser"], Value(1));
}

TEST_F(Lists, AnEmptyReplyAfterAFullOneRemovesEveryoneAndEveryWindow)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    // Makes sure the window was there, so that the zero further down means it was removed and not
    // that it never came.
    ASSERT_EQ(onStage(kOwn), 1);
    raised.clear();

    userListReply(Record {});

    EXPECT_TRUE(controller->userList()->empty());
    EXPECT_TRUE(controller->videoWindows().empty());
    EXPECT_EQ(onStage(kOwn), 0);
    // The window is taken down before the announcements, so a listener to ENTER_ROOM or
    // USERLIST_UPDATED already finds the stage without it.
    EXPECT_EQ(types(),
        (std::vector<std::string> { QuilloEvent::REMOVE_FROM_STAGE, QuilloEvent::SEND_CHANGE_PROFIL, QuilloEvent::ENTER_ROOM,
            QuilloEvent::USERLIST_UPDATED }));
    // With no participant left there is no entry to take the room's fields from, so even
    // totalRoomUser is absent instead of 0.
    EXPECT_EQ(last(QuilloEvent::ENTER_ROOM)->data, Value(Record {})); // a room record without members
}

TEST_F(Lists, BadServerDataIsSkippedWithoutHarm)
{
    userListReply(Record { { "u1", entry("2", kOwn) } });
    raised.clear();

    // A reply that is no record is no list: nothing changes and nothing is announced.
    for (const Value& reply : { Value(), Value("u1"), Value(3.0), Value(List { Value(entry("2", kOwn)) }), Value(true) }) {
        // A text, a number, a list, a boolean or nothing must not be mistaken for an empty record,
        // which would clear the list as in the test above.
        userListReply(reply);
        allUserListReply(reply);
    }
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(controller->userList()->size(), 1u);

    // Converting NaN or a double beyond the integer range to an integer is undefined in C++, so
    // such an appId has to be caught before the conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    userListReply(Record { { "u1", entry("2", kOwn) }, { "x1", Value("not an entry") }, { "x2", entry("4", "", {}) }, // no name
        { "x3", Record { { "id", "5" } } }, // no pseudo at all
        { "a1", entry("6", "nan", { { "appId", nan } }) }, { "a2", entry("7", "huge", { { "appId", 1e20 } }) },
        { "a3", entry("8", "tiny", { { "appId", -1e20 } }) }, { "a4", entry("9", "word", { { "appId", "seven" } }) },
        { "a5", entry("10", "texty", { { "appId", "12" } }) },
        { "n1", entry("", "numeric", { { "id", 42 }, { "pseudo", "numeric" }, { "roomname", List {} } }) } });
    // An entry needs a name to become a participant: x1 is no record, x2 has an empty pseudo and
    // x3 has none.
    EXPECT_FALSE(controller->userList()->at("x1"));
    EXPECT_FALSE(controller->userList()->at("x2"));
    EXPECT_FALSE(controller->userList()->at("x3"));
    // A bad appId costs the entry its number, not its place: the record stays, with javaid 0.
    for (const char* key : { "a1", "a2", "a3", "a4" }) {
        ASSERT_TRUE(controller->userList()->at(key)) << key;
        EXPECT_EQ(controller->userList()->at(key)->javaid, 0) << key;
    }
    // A number sent as text is still read, and a numeric id becomes the text "42". A room name
    // that is no text becomes empty.
    EXPECT_EQ(controller->userList()->at("a5")->javaid, 12);
    EXPECT_EQ(controller->userList()->at("n1")->id, "42");
    EXPECT_EQ(controller->userList()->at("n1")->roomname, "");
    // Ten entries went in and x1, x2 and x3 fell out, which leaves u1, a1 to a5 and n1.
    EXPECT_EQ(last(QuilloEvent::ENTER_ROOM)->data["totalRoomUser"], Value(7)); // skipped entries do not count
}

// Windows go by participant name while the lists go by key, so two own entries must share one
// window.
TEST_F(Lists, DuplicateNamesUnderTwoKeysKeepOneOwnWindow)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u9", entry("2", kOwn) } });
    EXPECT_EQ(controller->videoWindows().size(), 1u);
    EXPECT_EQ(onStage(kOwn), 1);
    // Key u1 goes, but u9 still carries the same name. Removing the window along with the gone key
    // would leave the own user without one.
    userListReply(Record { { "u9", entry("2", kOwn) } });
    EXPECT_EQ(controller->videoWindows().size(), 1u);
    EXPECT_EQ(onStage(kOwn), 1);
}

// In contrast to the room list, this list is rebuilt with each reply, and a change in its keys
// raises neither ENTER_ROOM nor SEND_CHANGE_PROFIL.
TEST_F(Lists, TheAllUsersReplyReplacesItsRecordsAndTouchesNoWindow)
{
    allUserListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    auto bert = controller->allUserList()->at("u2");
    ASSERT_TRUE(bert);
    EXPECT_EQ(types(), (std::vector<std::string> { QuilloEvent::ALLUSERLIST_UPDATED }));
    EXPECT_EQ(last(QuilloEvent::ALLUSERLIST_UPDATED)->data.as<ParticipantMap>(), controller->allUserList());

    allUserListReply(Record { { "u2", entry("3", "bert", { { "onlineStatus", "false" } }) } });
    // The test still holds the old record, so its memory cannot be reused and differing pointers
    // really mean a new object.
    EXPECT_NE(controller->allUserList()->at("u2"), bert); // a fresh record
    EXPECT_FALSE(controller->allUserList()->at("u2")->onlineStatus);
    EXPECT_FALSE(controller->allUserList()->at("u1"));
    EXPECT_TRUE(controller->videoWindows().empty());
    EXPECT_TRUE(controller->userList()->empty());
}

TEST_F(Lists, QueriesGoOnTheHandedConnectionOnly)
{
    // The connection to ask travels as the event's data. An empty record, which is also what
    // send() passes by default, or an address as text gives nothing to call on, so no query
    // starts.
    send(QuilloEvent::UPDATE_USER_LIST, Record {});
    send(QuilloEvent::UPDATE_USER_LIST);
    send(QuilloEvent::UPDATE_ROOMUSER_LIST, Value("rtmp://elsewhere"));
    EXPECT_TRUE(connection->calls().empty());

    send(QuilloEvent::UPDATE_ROOMUSER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
    ASSERT_EQ(connection->calls().size(), 1u);
    EXPECT_EQ(connection->calls()[0].name, "getAllUserList");
    send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
    // UPDATE_USER_LIST asks for both lists, but getAllUserList is still unanswered from the step
    // before, so just getUserList is added and the total is 2.
    ASSERT_EQ(connection->calls().size(), 2u);
    EXPECT_EQ(connection->calls()[1].name, "getUserList");
}

// Each list has its own query state: one call out, and at most one more remembered however many
// requests arrive meanwhile.
TEST_F(Lists, RequestsCoalesceIntoOneInFlightAndOnePending)
{
    auto handed = Value(std::shared_ptr<NetConnection>(connection));
    for (int i = 0; i < 5; ++i)
        send(QuilloEvent::UPDATE_USER_LIST, handed);
    // The first of the five requests goes out; the other four merge into a single pending one.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 1u);
    EXPECT_EQ(connection->callsNamed("getAllUserList").size(), 1u);

    // The reply lets the one collapsed request go out, and nothing more.
    answerLast("getUserList", Record { { "u1", entry("2", kOwn) } });
    // Answering the first call sends the pending one, which makes two. Answering that finds
    // nothing pending, so the count stays at two and the query is idle.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 2u);
    answerLast("getUserList", Record { { "u1", entry("2", kOwn) } });
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 2u);
    EXPECT_FALSE(controller->userListQuery().inFlight());

    // An error answer frees the query as well; the lists stay.
    send(QuilloEvent::UPDATE_USER_LIST, handed);
    auto calls = connection->callsNamed("getUserList");
    calls.back().responder->status(Record { { "code", "NetConnection.Call.Failed" } });
    EXPECT_EQ(controller->userList()->size(), 1u);
    send(QuilloEvent::UPDATE_USER_LIST, handed);
    // Four calls: the two from the burst, the one that failed and this one. Had the error left the
    // query in flight, this request would only have been remembered.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 4u);
}

TEST_F(Lists, AQueryThatIsNeverAnsweredStopsHoldingTheNextOneBack)
{
    auto handed = Value(std::shared_ptr<NetConnection>(connection));
    send(QuilloEvent::UPDATE_USER_LIST, handed);
    send(QuilloEvent::UPDATE_USER_LIST, handed);
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 1u);
    // Moves the fake clock by exactly the limit, so a query of that age already counts as
    // abandoned.
    fake.clock.advance(ListQuery::kStaleMs);
    send(QuilloEvent::UPDATE_USER_LIST, handed);
    // Two and not three: the request that was waiting and the new one go out as one call.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 2u);
    // The answer to the abandoned one is old news.
    connection->callsNamed("getUserList").front().responder->result(Record { { "u1", entry("2", kOwn) } });
    // A reply is matched to the query it belongs to; being an answer to getUserList is not enough
    // to fill the list.
    EXPECT_TRUE(controller->userList()->empty());

    // A new connection (after a jump) does not wait for the old one's reply.
    auto next = std::static_pointer_cast<FakeNetConnection>(fake.conference.createConnection());
    next->fireStatus("NetConnection.Connect.Success");
    send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(next)));
    // The second query on the old connection is still open and the clock has not moved since, so
    // it is the change of connection that lets this one through.
    EXPECT_EQ(next->callsNamed("getUserList").size(), 1u);
}

TEST_F(Lists, AReplyForARoomAlreadyLeftIsIgnored)
{
    send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
    // Keeps the call with its responder, so that the old room can answer after the new connection
    // has been handed in.
    auto oldRoom = connection->callsNamed("getUserList").back();
    // A jump: the new room's connection is handed in before the old room answered.
    auto next = std::static_pointer_cast<FakeNetConnection>(fake.conference.createConnection());
    next->fireStatus("NetConnection.Connect.Success");
    send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(next)));
    // Accepting this late answer would list the people of the old room in the new one and announce
    // them.
    oldRoom.responder->result(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    EXPECT_TRUE(controller->userList()->empty());
    EXPECT_TRUE(raised.empty());
    // Dropping the old reply must not use up the new query, which still takes its own answer.
    next->callsNamed("getUserList").back().responder->result(Record { { "n1", entry("2", kOwn) } });
    EXPECT_EQ(controller->userList()->size(), 1u);
    EXPECT_TRUE(controller->userList()->at("n1"));
}

TEST_F(Lists, RepliesAfterTheControllerIsGoneReachNothing)
{
    send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
    // Copies both open calls, getUserList and getAllUserList, as their responders are used after
    // the controller is destroyed.
    auto calls = connection->calls();
    ASSERT_EQ(calls.size(), 2u);
    controller.reset();
    for (const auto& call : calls) {
        // The connection can outlive the controller, so a responder must cope with its absence on
        // the result path as well as on the error path.
        call.responder->result(Record { { "u1", entry("2", kOwn) } });
        call.responder->status(Record {});
    }
    EXPECT_TRUE(raised.empty());
}

TEST_F(Lists, AChangeAnnouncedInsideTheReplyAsksAgainAtOnce)
{
    // The shell answers SEND_CHANGE_PROFIL by asking for the lists again, from inside the reply.
    auto handed = Value(std::shared_ptr<NetConnection>(connection));
    // The request arrives while the controller is still working through the first reply, so the
    // query must accept a new request from inside its own answer.
    auto again = controller->on<QuilloEvent>(
        QuilloEvent::SEND_CHANGE_PROFIL, [this, handed](const QuilloEvent&) { send(QuilloEvent::UPDATE_USER_LIST, handed); });
    userListReply(Record { { "u1", entry("2", kOwn) } });
    // The second call is already out when the first reply has been handled; no further event was
    // needed to release it.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 2u);
    answerLast("getUserList", Record { { "u1", entry("2", kOwn) } });
    // The same key again is no change, so SEND_CHANGE_PROFIL is not raised and the round ends. If
    // each reply announced a change, the two sides would ask and answer forever.
    EXPECT_EQ(connection->callsNamed("getUserList").size(), 2u); // no change, no further round
}

} // namespace quillo::test
