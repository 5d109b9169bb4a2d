// The conference application without sockets: connect, lists, presence, chat, call signals,
// departures and bad input.
#include "AppFixture.h"

#include <gmock/gmock.h>

#include <spdlog/sinks/ostream_sink.h>

#include <optional>
#include <set>
#include <sstream>

namespace quillo::conference::test {
namespace {

using rtmp::AmfValue;
using ::testing::ElementsAre;

// A value that is not a string goes in as its debug text, so the result has one element per
// argument and a wrong type shows up in the comparison.
std::vector<std::string> texts(const std::vector<AmfValue>& values)
{
    std::vector<std::string> out;
    for (const AmfValue& v : values)
        out.push_back(v.isString() ? v.string() : v.toDebugString());
    return out;
}

// The keys come out sorted, which std::includes needs where two lists are compared.
std::set<std::string> keys(const rtmp::AmfObject& record)
{
    std::set<std::string> out;
    for (const auto& [key, value] : record)
        out.insert(key);
    return out;
}

// A copy of the entry of that user name.
std::optional<rtmp::AmfObject> entryOf(const rtmp::AmfObject& record, const std::string& name)
{
    // The entry is copied out because callers pass the result of list() directly, and that
    // temporary is gone once the full expression ends. Without a match the result is empty, and
    // the tests check that before reading it.
    for (const auto& [key, value] : record) {
        if (value.isObject() && value.object().getString("pseudo") == name)
            return value.object();
    }
    return std::nullopt;
}

using ConnectTest = AppFixture;

// The room given to join shows up again in anna's own list entry, and one accepted connect
// accounts for one participant and one room.
TEST_F(ConnectTest, ValidTokenJoinsTheRoomOfTheAddress)
{
    Client& anna = join("7", "anna", "12");
    const auto entry = entryOf(list(anna, "getUserList"), "anna");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getString("room"), "12");
    EXPECT_EQ(app.counters().participants, 1u);
    EXPECT_EQ(app.counters().rooms, 1u);
}

// The change that turns a good connect request into a bad one, with the text that names it in a
// failure.
struct BadConnect {
    const char* what;
    std::function<void(ConnectInput&)> spoil;
};

// Each case starts from the same valid request and spoils one aspect, so the refusal can be put
// down to that. By position, argument 0 is the id, 1 the name and 13, the last, the token;
// removing the last argument therefore removes the token.
TEST_F(ConnectTest, RejectsEveryBadConnect)
{
    const std::vector<BadConnect> cases {
        { "no token", [](ConnectInput& r) { r.args.pop_back(); } },
        { "empty token", [](ConnectInput& r) { r.args[13] = ""; } },
        { "token as a number", [](ConnectInput& r) { r.args[13] = 5; } },
        { "garbage token", [](ConnectInput& r) { r.args[13] = "q1.garbage"; } },
        { "expired token", [](ConnectInput& r) { r.args[13] = tokenFor("7", "anna", kNow - std::chrono::seconds(1)); } },
        { "token of another secret",
            [](ConnectInput& r) {
                // Id and name match and the expiry lies an hour after kNow, so the secret is the
                // one thing wrong with this token.
                r.args[13] = tokenFor("7", "anna", kNow + std::chrono::hours(1), std::vector<unsigned char>(32, 1));
            } },
        { "token for another id", [](ConnectInput& r) { r.args[13] = tokenFor("8", "anna"); } },
        { "token for another user", [](ConnectInput& r) { r.args[13] = tokenFor("7", "bob"); } },
        { "claims another user", [](ConnectInput& r) { r.args[1] = "bob"; } },
        { "flag of the wrong type", [](ConnectInput& r) { r.args[4] = AmfValue::makeObject(); } },
        { "name of the wrong type", [](ConnectInput& r) { r.args[1] = true; } },
        { "overlong parameter", [](ConnectInput& r) { r.args[9] = std::string(5000, 'x'); } },
        { "address without a room",
            [](ConnectInput& r) {
                // The application name and the URL are changed together, so neither of them still
                // supplies a room.
                r.app = "quillo";
                r.tcUrl = "rtmp://h/quillo";
            } },
        { "room id with a slash trick",
            [](ConnectInput& r) {
                // The encoded slash stands in both fields. The request has to be refused, not
                // placed in room1 or in the room of the unspoiled request.
                r.app = "quillo/room1%2F";
                r.tcUrl = "rtmp://h/quillo/room1%2F";
            } },
    };
    for (const BadConnect& c : cases) {
        // A new connection for every case, so accepted and rejected show the outcome of this
        // connect alone.
        Client& client = attach("7", "anna");
        auto request = connectRequest("3", connectArgs("7", "anna", "3", tokenFor("7", "anna")));
        c.spoil(request);
        app.onConnect(client.connection, request);
        EXPECT_FALSE(client.peer->accepted) << c.what;
        EXPECT_FALSE(client.peer->rejected.empty()) << c.what;
        EXPECT_EQ(client.peer->rejected.find("q1."), std::string::npos) << "the rejection never echoes a token";
        // The person shown the refusal gets words, never the name of a parameter.
        EXPECT_EQ(client.peer->rejected.find("parameter"), std::string::npos) << c.what << ": " << client.peer->rejected;
    }
    // A refused connect leaves no participant behind, and each one is counted exactly once,
    // whatever the reason was.
    EXPECT_EQ(app.counters().participants, 0u);
    EXPECT_EQ(app.counters().connectsRejected, cases.size());
}

// AMF numbers are doubles, so the id 7 has to become the text "7" to match the id in the token.
TEST_F(ConnectTest, TextParametersMayBeNumbers)
{
    Client& client = attach("7", "anna");
    auto args = connectArgs("7", "anna", "3", tokenFor("7", "anna"));
    args[0] = 7;
    args[7] = 3;
    app.onConnect(client.connection, connectRequest("3", args));
    EXPECT_TRUE(client.peer->accepted) << client.peer->rejected;
}

// Room for two, so the third join to the same room is the first one over the limit.
class FullRoomTest : public AppFixture {
protected:
    FullRoomTest()
        : AppFixture(ConferenceLimits { .maxParticipantsPerRoom = 2 })
    {
    }
};

// Carl is refused in room 5, which anna and bob fill, and then joins room 6 with the same account.
// The limit belongs to the room, and a refusal does not count against the user.
TEST_F(FullRoomTest, RefusesBeyondTheRoomLimitButNotElsewhere)
{
    join("1", "anna", "5");
    join("2", "bob", "5");
    Client& third = attach("3", "carl");
    app.onConnect(third.connection, connectRequest("5", connectArgs("3", "carl", "5", tokenFor("3", "carl"))));
    EXPECT_FALSE(third.peer->accepted);
    join("3", "carl", "6");
}

using ListTest = AppFixture;

// Both lists are asked for by anna in room 1. The room list leaves carl out; the full list has
// him, and the room field of his entry tells where he is.
TEST_F(ListTest, RoomListHoldsTheRoomAndAllListEveryone)
{
    Client& anna = join("1", "anna", "1");
    join("2", "bob", "1");
    join("3", "carl", "2");
    const auto room = list(anna, "getUserList");
    EXPECT_EQ(room.size(), 2u);
    EXPECT_TRUE(entryOf(room, "anna"));
    EXPECT_TRUE(entryOf(room, "bob"));
    const auto all = list(anna, "getAllUserList");
    EXPECT_EQ(all.size(), 3u);
    ASSERT_TRUE(entryOf(all, "carl"));
    EXPECT_EQ(entryOf(all, "carl")->getString("room"), "2");
}

// Flags are held as the texts "true" and "false", not as AMF booleans. The role of an ordinary
// user reads "false" here, while the changeProfil callback writes the same role as "user". The
// appId is checked to be a number.
TEST_F(ListTest, EntryCarriesTheConnectParametersWithFlagTexts)
{
    Client& anna = join("1", "anna", "4");
    const auto entry = entryOf(list(anna, "getUserList"), "anna");
    ASSERT_TRUE(entry);
    const rtmp::AmfObject& e = *entry;
    EXPECT_EQ(e.getString("id"), "1");
    EXPECT_EQ(e.getString("role"), "false");
    EXPECT_EQ(e.getString("webcam"), "true");
    EXPECT_EQ(e.getString("audio"), "false");
    EXPECT_EQ(e.getString("onlineStatus"), "true");
    EXPECT_EQ(e.getString("streamrotation"), "true");
    EXPECT_EQ(e.getString("roomtype"), "0");
    EXPECT_EQ(e.getString("roomname"), "Lobby 4");
    EXPECT_EQ(e.getString("roomowner"), "owner");
    EXPECT_EQ(e.getString("roomdescription"), "the room");
    EXPECT_EQ(e.getString("PeerID"), "aa:bb:cc");
    ASSERT_NE(e.find("appId"), nullptr);
    EXPECT_TRUE(e.find("appId")->isNumber());
}

// A list key identifies one connection for as long as it lasts. Neither a new arrival, a profile
// change nor somebody else's departure may renumber the entries that remain.
TEST_F(ListTest, KeysStayTheSameWhileConnectedAndGoWithTheClient)
{
    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    const auto before = keys(list(anna, "getUserList"));
    join("3", "carl");
    call(bob, "changeProfil", { "bob", false, "user", false, true });
    auto after = keys(list(anna, "getUserList"));
    // The keys of anna and bob have to be among the three found after carl joined and bob's
    // profile changed.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    // All three are in the same room, so the room list and the full list have to agree on the keys
    // as well.
    EXPECT_EQ(keys(list(bob, "getAllUserList")), after);

    app.detach(bob.connection);
    const auto gone = keys(list(anna, "getUserList"));
    // Two entries remain after bob has left, and both still have a key from the earlier list.
    EXPECT_EQ(gone.size(), 2u);
    for (const auto& key : gone)
        EXPECT_TRUE(after.contains(key));
}

using PresenceTest = AppFixture;

// Anna and bob share room 1 and carl sits in room 2, so the report has to reach the first two, the
// sender included, and leave carl alone.
TEST_F(PresenceTest, ChangeProfilReachesTheRoomAndShowsInTheNextList)
{
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "1");
    Client& carl = join("3", "carl", "2");
    ASSERT_TRUE(entryOf(list(bob, "getUserList"), "anna")); // a list made before the change keeps no stale entry
    // The arguments are name, webcam, role, online status and stream rotation. The callback puts
    // the sender's id in front and turns the flags into texts, so these five values arrive as six.
    call(anna, "changeProfil", { "anna", false, "admin", false, false });
    for (Client* c : { &anna, &bob }) {
        auto got = c->peer->named("changeProfil");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(texts(got[0].args), (std::vector<std::string> { "1", "anna", "false", "user", "false", "false" }))
            << "the role is the one of the connect; a report cannot claim admin";
    }
    EXPECT_TRUE(carl.peer->named("changeProfil").empty());
    // Bob's earlier list was made before the report, so this one has to be brought up to date:
    // webcam, online status and rotation are now "false", and the role has not moved.
    const auto entry = entryOf(list(bob, "getUserList"), "anna");
    ASSERT_TRUE(entry);
    const rtmp::AmfObject& e = *entry;
    EXPECT_EQ(e.getString("webcam"), "false");
    EXPECT_EQ(e.getString("role"), "false");
    EXPECT_EQ(e.getString("onlineStatus"), "false");
    EXPECT_EQ(e.getString("streamrotation"), "false");
}

// Carl is in another room and still hears the report once. Argument 0 of the callback is the
// sender's id and argument 1 the name, hence the index.
TEST_F(PresenceTest, ChangeProfilGlobalReachesEveryRoom)
{
    Client& anna = join("1", "anna", "1");
    Client& carl = join("3", "carl", "2");
    call(anna, "changeProfilGlobal", { "anna", true, "user", false, true });
    EXPECT_EQ(anna.peer->named("changeProfilGlobal").size(), 1u);
    ASSERT_EQ(carl.peer->named("changeProfilGlobal").size(), 1u);
    EXPECT_EQ(carl.peer->named("changeProfilGlobal")[0].args[1].string(), "anna");
}

TEST_F(PresenceTest, ReportsThatChangeNothingReachOnlyTheSender)
{
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "2");
    // These are the values the connect already set, so none of the reports in the loop changes
    // anything. Bob is in another room and can therefore hear the global reports but not the plain
    // changeProfil.
    const std::vector<rtmp::AmfValue> same { "anna", true, "user", true, true };
    for (int i = 0; i < 5; ++i) {
        call(anna, "changeProfilGlobal", same);
        call(anna, "changeProfil", same);
    }
    EXPECT_EQ(bob.peer->named("changeProfilGlobal").size(), 1u) << "the first report of a connection goes out";
    EXPECT_EQ(anna.peer->named("changeProfilGlobal").size(), 5u) << "the sender always hears its echo";
    EXPECT_EQ(anna.peer->named("changeProfil").size(), 5u);
    // The online status goes from true to false, which makes this a real change: bob's count rises
    // from one to two.
    call(anna, "changeProfilGlobal", { "anna", true, "user", false, true });
    EXPECT_EQ(bob.peer->named("changeProfilGlobal").size(), 2u) << "a change goes out";
}

// Two connections per account, and a fan-out budget counted in callbacks: 1000 per second for
// everybody together, with a burst of 100.
class FanoutTest : public AppFixture {
protected:
    FanoutTest()
        : AppFixture(ConferenceLimits { .maxConnectionsPerAccount = 2, .fanoutPerSecond = 1000, .fanoutBurst = 100 })
    {
    }
};

TEST_F(FanoutTest, AnAccountGetsItsShareOfFanoutAndFewConnections)
{
    // The account takes up both of its connections and the third is refused. Together with the
    // eight idle users below that makes ten participants on nine accounts.
    Client& hostile = join("1", "hostile", "1");
    join("1", "hostile", "1");
    Client& third = attach("1", "hostile");
    app.onConnect(third.connection, connectRequest("1", connectArgs("1", "hostile", "1", tokenFor("1", "hostile"))));
    EXPECT_FALSE(third.peer->accepted) << "beyond the connections of one account";
    std::vector<Client*> idle;
    for (int i = 2; i < 10; ++i)
        idle.push_back(&join(std::to_string(i), "idle" + std::to_string(i), "2"));
    // 10 participants, 9 accounts: a report to everyone costs 10 of a 100 burst and a share of
    // 1000 / 9 per second.
    for (int i = 0; i < 200; ++i) {
        // 200 steps of 5 ms make one second. The online status flips on every call, so each report
        // is a change and is not held back as a repetition.
        steadyNow += std::chrono::milliseconds(5);
        call(hostile, "changeProfilGlobal", { "hostile", true, "user", i % 2 == 0, true });
    }
    // An idle user hears each report that goes out once, so this count is the number of reports
    // that got through. The burst pays for 100 / 10 = 10, and the second of refill for about 111 /
    // 10 = 11 more.
    const std::size_t reached = idle.front()->peer->named("changeProfilGlobal").size();
    EXPECT_GE(reached, 10u) << "the burst";
    EXPECT_LE(reached, 10u + 12u) << "then about 111 callbacks per second: 11 reports in one second";
    Client& honest = *idle.back();
    // The hostile account has spent its own share, yet a report from another account still goes
    // out in full.
    call(honest, "changeProfilGlobal", { "idle9", true, "user", false, true });
    EXPECT_EQ(idle.front()->peer->named("changeProfilGlobal").size(), reached + 1) << "others keep their own share";
}

// Anna claims to be bob. The id and the name that bob receives are those of the connection the
// call came in on; the name in the arguments has no effect.
TEST_F(PresenceTest, ForgedNameIsReplacedByTheSender)
{
    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    call(anna, "changeProfil", { "bob", true, "user", true, true });
    EXPECT_EQ(bob.peer->named("changeProfil").at(0).args[0].string(), "1");
    EXPECT_EQ(bob.peer->named("changeProfil").at(0).args[1].string(), "anna");
}

using ChatTest = AppFixture;

// The first argument claims the name carl. The line still appears under anna's name, comes back to
// her as well, and does not reach carl, who is in another room. The text and both language pairs
// pass through unchanged.
TEST_F(ChatTest, PublicMessageGoesToTheRoomUnderTheRealName)
{
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "1");
    Client& carl = join("3", "carl", "2");
    call(anna, "send_public", { "carl", "hello", "ENGLISH", "en", "GERMAN", "de" });
    for (Client* c : { &anna, &bob }) {
        auto got = c->peer->named("receivePublicMsg");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(texts(got[0].args), (std::vector<std::string> { "anna", "hello", "ENGLISH", "en", "GERMAN", "de" }));
    }
    EXPECT_TRUE(carl.peer->named("receivePublicMsg").empty());
}

// The receiver is chosen by the id in the second argument, "3", which is carl in room 2. Bob
// shares anna's room and is even the name she claims, but gets nothing, and anna gets no echo.
TEST_F(ChatTest, PrivateMessageReachesOnlyItsReceiverInAnyRoom)
{
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "1");
    Client& carl = join("3", "carl", "2");
    call(anna, "send_private", { "bob", "3", "psst", "ENGLISH", "en", "ENGLISH", "en" });
    auto got = carl.peer->named("receivePrivateMsg");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(texts(got[0].args), (std::vector<std::string> { "anna", "psst", "ENGLISH", "en", "ENGLISH", "en" }));
    EXPECT_TRUE(anna.peer->named("receivePrivateMsg").empty());
    EXPECT_TRUE(bob.peer->named("receivePrivateMsg").empty());
}

using SignalTest = AppFixture;

TEST_F(SignalTest, EachSignalReachesOnlyItsReceiverWithTheSendersName)
{
    // Each call name with the callback it turns into. The spellings are what goes over the wire,
    // and the callback names follow no single pattern, so each pair has to match letter for
    // letter.
    const std::vector<std::pair<std::string, std::string>> signals {
        { "request_private_call", "receivePrivate_request_call" },
        { "private_call_acsepted", "receivePrivate_call_acsepted" },
        { "private_call_not_acsepted", "receivePrivate_call_not_acsepted" },
        { "start_private_call", "receivePrivate_call_start" },
        { "stop_private_call", "receivePrivate_call_stop" },
        { "call_stoped", "receive_call_stoped" },
        { "update_partner", "receive_update_partner" },
        { "camera_closed", "receiveCamera_closed" },
        { "camera_on", "receiveCamera_on" },
        { "camera_off", "receiveCamera_off" },
        { "banned_user", "receive_banneduser" },
    };
    // All three share a room, so silence at carl's end shows that a signal is not broadcast to it.
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "1");
    Client& carl = join("3", "carl", "1");
    for (const auto& [signal, callback] : signals) {
        // Emptied before each signal, so the counts below belong to this signal alone.
        anna.peer->callbacks.clear();
        bob.peer->callbacks.clear();
        carl.peer->callbacks.clear();
        // Anna claims the name carl and addresses id 2, which is bob. He never sends anything, so
        // signals such as start_private_call are passed on without an accepted call before them.
        call(anna, signal, { "carl", "2" });
        ASSERT_EQ(bob.peer->callbacks.size(), 1u) << signal;
        EXPECT_EQ(bob.peer->callbacks[0].name, callback);
        EXPECT_THAT(texts(bob.peer->callbacks[0].args), ElementsAre("anna")) << signal;
        EXPECT_TRUE(anna.peer->callbacks.empty()) << signal;
        EXPECT_TRUE(carl.peer->callbacks.empty()) << signal;
    }
}

using DepartureTest = AppFixture;

TEST_F(DepartureTest, RoomHearsRemoveuserWithIdNameRoomAndKey)
{
    Client& anna = join("1", "anna", "1");
    Client& bob = join("2", "bob", "1");
    Client& carl = join("3", "carl", "2");
    // Bob's key has to be read while he is still listed. The removeuser callback carries the same
    // key, which lets a client drop the right entry from its list.
    std::string bobKey;
    for (const auto& [key, value] : list(anna, "getUserList")) {
        if (value.object().getString("pseudo") == "bob")
            bobKey = key;
    }
    app.detach(bob.connection);
    auto got = anna.peer->named("removeuser");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(texts(got[0].args), (std::vector<std::string> { "2", "bob", "1", bobKey }));
    // Carl in room 2 is not told, although the departure does bring the overall count down to two.
    EXPECT_TRUE(carl.peer->named("removeuser").empty());
    EXPECT_EQ(app.counters().participants, 2u);
}

TEST_F(DepartureTest, RemoveuserComesBeforeTheStreamNotices)
{
    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    // Anna asks and bob accepts, then bob publishes under his own name and anna plays that stream,
    // so his departure ends something she is watching.
    call(anna, "request_private_call", { "anna", "2" });
    call(bob, "private_call_acsepted", { "bob", "1" });
    app.onPublish(bob.connection, { 1, "bob", "live" });
    app.onPlay(anna.connection, { 1, "bob" });
    // Clears what the call and the start of the stream sent to anna, so the checks below see the
    // effects of the departure alone.
    anna.peer->callbacks.clear();
    anna.peer->events.clear();
    app.detach(bob.connection);
    ASSERT_EQ(anna.peer->callbacks.size(), 1u);
    EXPECT_EQ(anna.peer->callbacks[0].name, "removeuser");
    // The order is fixed as well: the notice that the stream is unpublished comes before the stop,
    // and no other event follows.
    EXPECT_THAT(anna.peer->kinds(), ElementsAre("unpublish-notify", "stop"));
}

// A room lasts as long as somebody is in it, so when its single participant goes, the room count
// returns to zero along with the connections.
TEST_F(DepartureTest, LastClientEmptiesTheRoom)
{
    Client& anna = join("1", "anna", "9");
    app.detach(anna.connection);
    EXPECT_EQ(app.counters().rooms, 0u);
    EXPECT_EQ(app.connectionCount(), 0u);
}

// Small limits that a test can cross in a few calls: 16 bytes of chat, 10 calls per second with a
// burst of 20, and 4 strikes.
class BadInputTest : public AppFixture {
protected:
    BadInputTest()
        : AppFixture(ConferenceLimits { .maxChatBytes = 16, .callsPerSecond = 10, .callBurst = 20, .maxStrikes = 4 })
    {
    }
};

TEST_F(BadInputTest, RefusedCallsAreAnsweredWithAnError)
{
    // Attached but never connected: the call is answered with a failure under its own transaction
    // id.
    Client& early = attach("9", "early");
    call(early, "getUserList", {}, 5);
    EXPECT_TRUE(early.peer->failures.contains(5)) << "a call before connect";

    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    // An unknown call, a number as chat text, a text of 17 bytes where 16 are allowed, and an
    // array as a flag. Each has its own transaction id, so the failures can be told apart. Four
    // strikes are still tolerated, so anna stays connected.
    const std::vector<rtmp::Command> bad {
        command("no_such_call", {}, 10),
        command("send_public", { "anna", 42, "E", "e", "E", "e" }, 11),
        command("send_public", { "anna", std::string(17, 'x'), "E", "e", "E", "e" }, 12),
        command("changeProfil", { "anna", AmfValue::makeStrictArray(), "user", true, true }, 13),
    };
    for (const rtmp::Command& c : bad)
        app.onCall(anna.connection, c);
    for (double tx : { 10, 11, 12, 13 })
        EXPECT_TRUE(anna.peer->failures.contains(tx)) << tx;
    EXPECT_TRUE(bob.peer->callbacks.empty());
    EXPECT_FALSE(anna.peer->closed);
}

TEST_F(BadInputTest, RepeatedBadCallsDisconnectOnlyTheSender)
{
    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    // With maxStrikes at 4 the fifth bad call is the one that goes too far.
    for (int i = 0; i < 5; ++i)
        call(anna, "no_such_call", {});
    EXPECT_TRUE(anna.peer->closed);
    call(anna, "send_public", { "anna", "late", "E", "e", "E", "e" });
    EXPECT_TRUE(bob.peer->named("receivePublicMsg").empty()) << "nothing more is taken from a closing client";
    call(bob, "send_public", { "bob", "still here", "E", "e", "E", "e" });
    EXPECT_EQ(bob.peer->named("receivePublicMsg").size(), 1u);
}

TEST_F(BadInputTest, StreamRequestsCountInTheBudget)
{
    struct Flood {
        const char* what;
        std::function<void(ConnectionId)> request;
    };
    // Stream requests do not come in through onCall, so each way in is tried separately: session
    // requests, publishing under another user's name, and playing a stream that nobody publishes.
    const std::vector<Flood> floods {
        { "createStream, ping, …", [this](ConnectionId c) { app.onSessionRequest(c); } },
        { "publish",
            [this](ConnectionId c) {
                app.onPublish(c, rtmp::PublishRequest { 1, "someone else", "live" });
            } },
        { "play",
            [this](ConnectionId c) {
                app.onPlay(c, rtmp::PlayRequest { 1, "nobody" });
            } },
    };
    int n = 0;
    for (const Flood& flood : floods) {
        ++n;
        // A new account for every kind of flood, so each one starts with a full budget.
        Client& client = join(std::to_string(n), "user" + std::to_string(n));
        // steadyNow does not move during the loop, so nothing is refilled and 25 requests run into
        // a burst of 20.
        for (int i = 0; i < 25 && !client.peer->closed; ++i)
            flood.request(client.connection);
        EXPECT_TRUE(client.peer->closed) << flood.what;
    }
}

TEST_F(BadInputTest, RefusalsAreLoggedAtABoundedRate)
{
    std::ostringstream lines;
    auto previous = spdlog::default_logger();
    // The log is caught in a string by replacing spdlog's global default logger. The sink keeps a
    // reference to lines, so the previous logger has to be back in place before this function
    // returns.
    auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_st>(lines));
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    for (int i = 0; i < 2000; ++i) {
        Client& client = attach("7", "anna");
        app.onConnect(client.connection, connectRequest("1", connectArgs("7", "anna", "1", "forged")));
        // Every refused connection is removed again, so 2000 rounds do not leave 2000 connections
        // behind.
        app.detach(client.connection);
        steadyNow += std::chrono::milliseconds(1); // 2 s of a client reconnecting at 1000 per second
    }
    spdlog::set_default_logger(previous);
    const std::string text = lines.str();
    // Each log line ends in one newline, so this counts lines. The summary of omitted lines is
    // looked for in the same text.
    const auto count = std::count(text.begin(), text.end(), '\n');
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 200) << "a few lines per second, not one per refusal";
    EXPECT_NE(text.find("refusal lines left out"), std::string::npos);
    EXPECT_EQ(app.counters().connectsRejected, 2000u) << "counted even when not logged";
}

// At one call every 100 ms, a refill of 10 per second replaces exactly what bob spends, so he can
// go on for any length of time.
TEST_F(BadInputTest, FloodDisconnectsButAPaceWithinTheBudgetDoesNot)
{
    Client& anna = join("1", "anna");
    Client& bob = join("2", "bob");
    for (int i = 0; i < 100; ++i) {
        steadyNow += std::chrono::milliseconds(100); // 10 calls per second: within the budget
        call(bob, "update_partner", { "bob", "1" });
    }
    EXPECT_FALSE(bob.peer->closed);
    // Ten seconds have passed for anna too, but her unused budget stops at the burst of 20. Were
    // it to keep growing, these 25 calls at one instant would fit and she would stay connected.
    for (int i = 0; i < 25 && !anna.peer->closed; ++i)
        call(anna, "update_partner", { "anna", "2" });
    EXPECT_TRUE(anna.peer->closed);
    // Counts anna's disconnect once; bob's hundred calls add nothing.
    EXPECT_EQ(app.counters().disconnectsForAbuse, 1u);
}

// The application's loop by hand: work put off runs only when the test says so.
class SlicedFanoutTest : public AppFixture {
protected:
    // A slice of 3 makes even a room of eight or twelve need several turns, and the raised
    // connection limit keeps that limit out of the way.
    SlicedFanoutTest()
        : AppFixture(ConferenceLimits { .maxConnectionsPerAccount = 100, .fanoutSlice = 3 })
    {
        // The requested delay is ignored. Work is merely collected in later, and turn() decides
        // when it runs.
        app.setLater(
            [this](std::chrono::steady_clock::duration, std::function<void()> work) { later.push_back(std::move(work)); });
    }

    // Runs the work put off so far (not what that work puts off in turn); how many ran.
    std::size_t turn()
    {
        // The batch is moved out first because running work may append to later, which would
        // invalidate the loop over it. A moved-from vector has no specified content, so it is
        // cleared explicitly.
        auto due = std::move(later);
        later.clear();
        for (auto& work : due)
            work();
        return due.size();
    }

    // The chat texts a client has received, in order of arrival; argument 0 of the callback is the
    // sender and argument 1 the text.
    static std::vector<std::string> lines(const Client& c)
    {
        std::vector<std::string> out;
        for (const Callback& cb : c.peer->named("receivePublicMsg"))
            out.push_back(cb.args.at(1).string());
        return out;
    }

    std::vector<std::function<void()>> later;
};

TEST_F(SlicedFanoutTest, ASmallRoomIsServedBetweenTheSlicesOfABigOneAndNobodyHearsOutOfOrder)
{
    // Twelve members in the big room and two in the small one. Two lines to the big room and one
    // report to everybody owe 12 + 12 + 14 = 38 callbacks, far more than one slice of 3.
    std::vector<Client*> big;
    for (int i = 0; i < 12; ++i)
        big.push_back(&join("c" + std::to_string(i), "crowd" + std::to_string(i), "big"));
    Client& anna = join("a", "anna", "small");
    Client& berta = join("b", "berta", "small");
    // Two lines to the big room, then presence to everyone: all three wait for their turns.
    call(*big[0], "send_public", { "crowd0", "big1", "ENGLISH", "en", "ENGLISH", "en" });
    call(*big[0], "send_public", { "crowd0", "big2", "ENGLISH", "en", "ENGLISH", "en" });
    call(*big[0], "changeProfilGlobal", { "crowd0", false, "user", true, true });
    EXPECT_TRUE(big.back()->peer->callbacks.empty()) << "the big room's last member is not reached in the first slice";

    // The small room speaks while the big room waits: its line goes out at once, after the
    // presence its members are owed.
    call(anna, "send_public", { "anna", "small", "ENGLISH", "en", "ENGLISH", "en" });
    for (Client* c : { &anna, &berta }) {
        // Two callbacks without a single turn having run: the report that was already queued for
        // them, then the new line. Handing over the line alone would have put it ahead of
        // something sent earlier.
        ASSERT_EQ(c->peer->callbacks.size(), 2u);
        EXPECT_EQ(c->peer->callbacks[0].name, "changeProfilGlobal");
        EXPECT_EQ(lines(*c), std::vector<std::string> { "small" });
    }
    EXPECT_TRUE(big.back()->peer->callbacks.empty());

    // A member the slices have not reached yet who is sent something now hears the queued
    // callbacks first.
    call(*big[1], "send_private", { "crowd1", "c11", "psst", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_EQ(big.back()->peer->callbacks.size(), 4u);
    EXPECT_EQ(big.back()->peer->callbacks.back().name, "receivePrivateMsg");

    std::size_t turns = 0;
    // Work that runs may put off more work, so the loop goes on until a turn finds nothing left to
    // do.
    while (turn() > 0)
        ++turns;
    EXPECT_GE(turns, 3u) << "the big room is served over several turns";
    for (Client* c : big) {
        EXPECT_EQ(lines(*c), (std::vector<std::string> { "big1", "big2" })) << c->name;
        EXPECT_EQ(c->peer->named("changeProfilGlobal").size(), 1u) << c->name;
        // Index 2 comes right after the two chat lines, for those served early by a direct message
        // as well as for those reached by a slice.
        EXPECT_EQ(c->peer->callbacks.at(2).name, "changeProfilGlobal") << "in the order sent: " << c->name;
    }
    // What anna received ahead of her turn is not delivered again when the slices get to her place
    // in the queue.
    EXPECT_EQ(anna.peer->callbacks.size(), 2u) << "nobody hears anything twice";
    EXPECT_EQ(app.fanoutBacklog(), 0u);
}

TEST_F(SlicedFanoutTest, WhoJoinsOrLeavesWhileABroadcastIsQueuedIsHandledAsAtItsStart)
{
    std::vector<Client*> big;
    for (int i = 0; i < 8; ++i)
        big.push_back(&join("c" + std::to_string(i), "crowd" + std::to_string(i), "big"));
    // With eight receivers and a slice of 3, the line is still under way when the next two steps
    // change who is in the room.
    call(*big[0], "send_public", { "crowd0", "before", "ENGLISH", "en", "ENGLISH", "en" });
    // Joins the same room after the line was sent, so it must not be picked up by the slices still
    // to come.
    Client& late = join("l", "late", "big");
    app.detach(big.back()->connection);
    while (turn() > 0) { }
    EXPECT_TRUE(lines(late).empty()) << "a line sent before it joined";
    EXPECT_TRUE(big.back()->peer->callbacks.empty()) << "gone before its turn";
    // The bound leaves out the last member, who has departed. The seven others each hear the line
    // exactly once.
    for (std::size_t i = 0; i + 1 < big.size(); ++i)
        EXPECT_EQ(lines(*big[i]), std::vector<std::string> { "before" });
}

} // namespace
} // namespace quillo::conference::test
