// The real quillo-conference on loopback, with scripted rtmp/ clients whose tokens come from a
// real quillo-web: connect, lists, presence, chat, call signals, departures, tokens, streams.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include "common/Token.h"
#include "rtmp/Flv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <set>

namespace quillo::conference::test {
namespace {

using rtmp::AmfValue;
using ::testing::ElementsAre;

// Copies each key into a string of its own, so the set does not depend on the reply's lifetime. A
// set also makes two lists compare equal whatever order their entries come in.
std::set<std::string> keysOf(const rtmp::CallResult& reply)
{
    std::set<std::string> keys;
    for (rtmp::AmfView value : reply.value())
        keys.insert(std::string(value.key()));
    return keys;
}

// Looks an entry up by its "pseudo" field, not by its key, and returns a copy of it. A reply that
// is not an object and a list without the name both give nullopt, so tests assert on the result
// before reading fields from it.
std::optional<rtmp::AmfObject> entryOf(const rtmp::CallResult& reply, const std::string& name)
{
    if (!reply.value().isObject())
        return std::nullopt;
    for (rtmp::AmfView value : reply.value()) {
        if (value.isObject() && value.getString("pseudo") == name)
            return value.toValue().object();
    }
    return std::nullopt;
}

// A std::byte does not compare with a char, so the search needs a predicate that casts each byte
// first.
bool contains(const rtmp::Bytes& haystack, std::string_view needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](std::byte b, char c) {
        return static_cast<char>(b) == c;
    }) != haystack.end();
}

// Flattens callback arguments so that a whole list can be compared at once. A value that is not a
// string appears in its debug form, so an unexpected type shows up in the failure message.
std::vector<std::string> texts(const std::vector<AmfValue>& values)
{
    std::vector<std::string> out;
    for (const AmfValue& v : values)
        out.push_back(v.isString() ? v.string() : v.toDebugString());
    return out;
}

// Both servers and the three accounts are shared by the whole suite, so state on the servers
// outlives a single test. Tests keep apart by using room labels of their own, while clients are
// locals of each test body and are destroyed before the fixture's loop.
class ConferenceServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        servers = new ConferenceServers();
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
        carla = servers->registerAccount("carla");
    }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
        // The ids belong to the servers just deleted. If the suite is set up again in the same
        // process, a kept label would return a room the new web service does not have.
        rooms.clear();
    }

    // A room of the web service for each label, so that every test has rooms of its own.
    static std::string roomId(const std::string& label)
    {
        // try_emplace adds an empty id only for a new label, so makeRoom runs once per label. Two
        // calls with "11" give the same room, and "12" gives another.
        auto [it, fresh] = rooms.try_emplace(label);
        if (fresh)
            it->second = servers->makeRoom();
        return it->second;
    }

    // A client of account in room, connected.
    std::unique_ptr<ScriptedClient> joined(const Account& account, const std::string& room)
    {
        auto client = std::make_unique<ScriptedClient>(loop, servers->conferencePort(), room, account);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions. The client is returned even when its join failed.
        EXPECT_TRUE(client->join()) << account.name << ": " << client->status();
        return client;
    }

    // caller rings callee, callee accepts, caller starts: the server now knows them as partners.
    void setUpCall(ScriptedClient& caller, const Account& callerAccount, ScriptedClient& callee, const Account& calleeAccount)
    {
        caller.call("request_private_call", { callerAccount.name, calleeAccount.id });
        // The two clients have separate connections, so nothing orders their calls at the server.
        // Each step therefore waits until the other side has heard the one before.
        ASSERT_TRUE(loop.until([&] { return !callee.received("receivePrivate_request_call").empty(); }));
        callee.call("private_call_acsepted", { calleeAccount.name, callerAccount.id });
        ASSERT_TRUE(loop.until([&] { return !caller.received("receivePrivate_call_acsepted").empty(); }));
        caller.call("start_private_call", { callerAccount.name, calleeAccount.id });
        // The callee hearing the start shows that the server has processed it, so a test can rely
        // on the partnership from here on.
        ASSERT_TRUE(loop.until([&] { return !callee.received("receivePrivate_call_start").empty(); }));
    }

    static inline ConferenceServers* servers = nullptr;
    static inline Account anna, bobby, carla;
    static inline std::map<std::string, std::string> rooms;
    Loop loop;
};

TEST_F(ConferenceServerTest, ListsHoldTheRoomOrEveryoneUnderStableKeys)
{
    auto a = joined(anna, roomId("11"));
    auto b = joined(bobby, roomId("11"));
    auto c = joined(carla, roomId("12"));

    auto room = a->request("getUserList");
    ASSERT_TRUE(room && room->ok);
    // Anna and bobby only: carla is online too, but in room "12".
    EXPECT_EQ(room->value().size(), 2u);
    ASSERT_TRUE(entryOf(*room, "anna"));
    ASSERT_TRUE(entryOf(*room, "bobby"));
    EXPECT_EQ(entryOf(*room, "anna")->getString("room"), roomId("11"));
    EXPECT_EQ(entryOf(*room, "anna")->getString("id"), anna.id);
    EXPECT_EQ(entryOf(*room, "anna")->getString("webcam"), "true");

    // The request comes from bobby's room, yet the list has to include carla from the other one.
    // Its size is not checked, as it spans the whole server.
    auto all = b->request("getAllUserList");
    ASSERT_TRUE(all && all->ok);
    ASSERT_TRUE(entryOf(*all, "carla"));
    EXPECT_EQ(entryOf(*all, "carla")->getString("room"), roomId("12"));

    auto again = a->request("getUserList");
    ASSERT_TRUE(again);
    // Asking twice must give the same keys, since clients use a key to tell which entry a later
    // message is about.
    EXPECT_EQ(keysOf(*again), keysOf(*room));
    for (const std::string& key : keysOf(*room))
        EXPECT_TRUE(keysOf(*all).contains(key)) << "the same key in both lists";
}

TEST_F(ConferenceServerTest, ChangedProfileReachesTheRoomAndTheNextList)
{
    auto a = joined(anna, roomId("21"));
    auto b = joined(bobby, roomId("21"));
    auto c = joined(carla, roomId("22"));
    b->call("changeProfil", { "bobby", false, "user", false, true });
    // The sender is waited for as well: bobby gets his own change back.
    ASSERT_TRUE(loop.until([&] { return !a->received("changeProfil").empty() && !b->received("changeProfil").empty(); }));
    // Five arguments went out and six arrive, because the server puts the sender's id in front.
    EXPECT_EQ(texts(a->received("changeProfil")[0].args),
        (std::vector<std::string> { bobby.id, "bobby", "false", "user", "false", "true" }));
    auto list = a->request("getUserList");
    ASSERT_TRUE(list && entryOf(*list, "bobby"));
    // A newly joined client is listed with webcam "true", as the list test checks, so "false" here
    // must come from the change.
    EXPECT_EQ(entryOf(*list, "bobby")->getString("webcam"), "false");
    EXPECT_EQ(entryOf(*list, "bobby")->getString("onlineStatus"), "false");

    b->call("changeProfilGlobal", { "bobby", true, "user", true, true });
    EXPECT_TRUE(loop.until([&] { return !c->received("changeProfilGlobal").empty(); })) << "every room hears it";
    // Checked only after the global change has arrived. The room-only change was sent earlier on
    // the same connection, so a stray copy for carla would have been due before it.
    EXPECT_TRUE(c->received("changeProfil").empty());
}

TEST_F(ConferenceServerTest, ChatIsRelayedUnderTheSendersOwnName)
{
    auto a = joined(anna, roomId("31"));
    auto b = joined(bobby, roomId("31"));
    auto c = joined(carla, roomId("32"));
    // Anna gives "bobby" as the sender. The receivers must see "anna" in that place, with the
    // other five arguments unchanged.
    a->call("send_public", { "bobby", "hello room", "ENGLISH", "en", "GERMAN", "de" });
    ASSERT_TRUE(loop.until([&] { return !b->received("receivePublicMsg").empty() && !a->received("receivePublicMsg").empty(); }));
    EXPECT_EQ(texts(b->received("receivePublicMsg")[0].args),
        (std::vector<std::string> { "anna", "hello room", "ENGLISH", "en", "GERMAN", "de" }));

    // The id in the second argument picks the receiver, who sits in another room, so private
    // messages cross rooms. The first argument is again a name that is not the sender's.
    a->call("send_private", { "carla", carla.id, "just for you", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !c->received("receivePrivateMsg").empty(); }));
    EXPECT_EQ(c->received("receivePrivateMsg")[0].args[0].string(), "anna");
    // That a message does not come cannot be waited for as an event, so the loop runs on for a
    // while to give a stray copy time to arrive.
    loop.runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(b->received("receivePrivateMsg").empty());
    EXPECT_TRUE(c->received("receivePublicMsg").empty()) << "another room";
}

TEST_F(ConferenceServerTest, CallSignalsReachOnlyTheirReceiver)
{
    auto a = joined(anna, roomId("41"));
    auto b = joined(bobby, roomId("41"));
    auto c = joined(carla, roomId("41"));
    // Each signal has a callback name of its own, so waiting for that callback to be non-empty
    // cannot be satisfied by an earlier round of the loop.
    const std::vector<std::pair<std::string, std::string>> signals {
        { "request_private_call", "receivePrivate_request_call" },
        { "update_partner", "receive_update_partner" },
        { "camera_on", "receiveCamera_on" },
        { "banned_user", "receive_banneduser" },
    };
    for (const auto& [signal, callback] : signals) {
        a->call(signal, { "carla", bobby.id }); // the forged name is not relayed
        ASSERT_TRUE(loop.until([&] { return !b->received(callback).empty(); })) << signal;
        // Exactly one argument arrives: the sender's real name. The receiver's id is used for
        // routing and not passed on.
        EXPECT_THAT(texts(b->received(callback).back().args), ElementsAre("anna"));
    }
    loop.runFor(std::chrono::milliseconds(100));
    // Carla shares the room but is not addressed, and anna gets no echo of her own signals.
    EXPECT_TRUE(c->callbacks().empty());
    EXPECT_TRUE(a->callbacks().empty());
}

TEST_F(ConferenceServerTest, KilledClientsRoomGetsRemoveuser)
{
    auto a = joined(anna, roomId("51"));
    auto b = joined(bobby, roomId("51"));
    auto c = joined(carla, roomId("52"));
    auto list = a->request("getUserList");
    ASSERT_TRUE(list);
    // The key has to be read while bobby is still listed. removeuser then has to carry the same
    // key, which lets a client find the entry to drop.
    std::string bobbyKey;
    for (rtmp::AmfView value : list->value()) {
        if (value.getString("pseudo") == "bobby")
            bobbyKey = value.key();
    }
    b->kill();
    ASSERT_TRUE(loop.until([&] { return !a->received("removeuser").empty(); }));
    EXPECT_EQ(texts(a->received("removeuser")[0].args), (std::vector<std::string> { bobby.id, "bobby", roomId("51"), bobbyKey }));
    // By the time removeuser arrives, the list must already be without bobby.
    auto after = a->request("getUserList");
    ASSERT_TRUE(after);
    EXPECT_FALSE(entryOf(*after, "bobby"));
    EXPECT_TRUE(c->received("removeuser").empty());
}

TEST_F(ConferenceServerTest, RejectsMissingForgedExpiredAndForeignTokens)
{
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // With the servers' real secret the test can make tokens itself. The expired one is correctly
    // signed for the right account, so its expiry five seconds ago is the only thing wrong with
    // it.
    const auto secret = servers->secret();
    const std::vector<unsigned char> otherSecret(32, 7);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "no token", std::nullopt },
        { "garbage", std::string("not-a-token") },
        { "forged", makeToken(otherSecret, anna.id, anna.name, now + std::chrono::hours(1)) },
        { "expired", makeToken(secret, anna.id, anna.name, now - std::chrono::seconds(5)) },
        { "another user's", bobby.token },
    };
    for (const auto& [what, token] : cases) {
        ScriptedClient client(loop, servers->conferencePort(), roomId("61"), anna);
        // The token is the last connect argument, so replacing or removing the final element
        // changes nothing else about the request.
        auto args = connectArguments(anna, roomId("61"));
        if (token)
            args.back() = *token;
        else
            args.pop_back();
        client.connect(args);
        ASSERT_TRUE(loop.until([&] { return !client.status().empty(); })) << what;
        EXPECT_EQ(client.status(), "NetConnection.Connect.Rejected") << what;
    }
    // Same account and same room as the refused cases, so those refusals came from the token and
    // not from the room.
    ScriptedClient loggedIn(loop, servers->conferencePort(), roomId("61"), servers->login("anna"));
    EXPECT_TRUE(loggedIn.join()) << "a login token is as good as the registration one";
}

TEST_F(ConferenceServerTest, OnlyTheCallPartnerMayPlayAndGetsHeadersFirst)
{
    auto a = joined(anna, roomId("71"));
    auto b = joined(bobby, roomId("71"));
    auto c = joined(carla, roomId("71"));
    // Tried before any call exists. Bobby's own publish under the same name succeeds below.
    EXPECT_EQ(a->publish("bobby"), "NetStream.Publish.BadName") << "only under the own name";

    setUpCall(*a, anna, *b, bobby);
    ASSERT_EQ(b->publish("bobby"), "NetStream.Publish.Start");
    const std::uint32_t stream = b->streamId();
    // The low five bits of the first byte give the H.264 unit type: 0x67 is 7 (SPS), 0x68 is 8
    // (PPS) and 0x65 is 5 (a key picture). The bytes of nal also serve as the Speex payload below,
    // as the test looks only at the kind of each message.
    const std::vector<std::byte> sps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } };
    const std::vector<std::byte> pps { std::byte { 0x68 }, std::byte { 0xce } };
    const std::vector<std::byte> nal { std::byte { 0x65 }, std::byte { 0x01 } };
    const rtmp::ByteSpan nalSpan(nal);
    b->session().sendMetaData(stream, rtmp::flv::h264SpeexMetaData(320, 240, 12));
    b->session().sendVideo(
        stream, 0, rtmp::makeShared(rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(sps, pps))));
    b->session().sendVideo(stream, 0, rtmp::makeShared(rtmp::flv::makeAvcNaluPacket(true, 0, std::span(&nalSpan, 1))));
    b->session().sendAudio(stream, 10, rtmp::makeShared(rtmp::flv::makeSpeexPacket(nal)));
    // Gives the server time to take in these packets before anyone plays, which makes them the old
    // frames that must not be replayed.
    loop.runFor(std::chrono::milliseconds(100));

    EXPECT_EQ(c->play("bobby"), "NetStream.Play.Failed");
    ASSERT_EQ(a->play("bobby"), "NetStream.Play.Start");
    // What the late player gets, apart from the |RtmpSampleAccess notice that opens every play.
    auto relayed = [&] {
        std::string kinds;
        for (const auto& m : a->media()) {
            if (m.kind != 'd' || contains(*m.body, "onMetaData"))
                kinds += m.kind == 'v' && rtmp::flv::isAvcSequenceHeader(*m.body) ? 'h' : m.kind;
        }
        return kinds;
    };
    ASSERT_TRUE(loop.until([&] { return relayed().size() >= 2; }));
    EXPECT_EQ(relayed(), "dh") << "metadata, then the codec header; the old frames are not replayed";

    b->session().sendVideo(stream, 80, rtmp::makeShared(rtmp::flv::makeAvcNaluPacket(true, 0, std::span(&nalSpan, 1))));
    b->session().sendAudio(stream, 90, rtmp::makeShared(rtmp::flv::makeSpeexPacket(nal)));
    ASSERT_TRUE(loop.until([&] { return relayed().size() >= 4; }));
    // Also catches a replay that came late: one old video frame ahead of the new ones would read
    // "dhvv".
    EXPECT_EQ(relayed(), "dhva");
    EXPECT_TRUE(c->media().empty());

    // Bobby, the publisher, hangs up, and the server has to stop anna's play although his stream
    // was not closed.
    b->call("stop_private_call", { "bobby", anna.id });
    EXPECT_TRUE(loop.until([&] {
        const auto& s = a->streamStatus();
        return std::find(s.begin(), s.end(), "NetStream.Play.Stop") != s.end();
    })) << "the call's end stops the partner's play";
    ScriptedClient late(loop, servers->conferencePort(), roomId("71"), anna);
    ASSERT_TRUE(late.join());
    EXPECT_EQ(late.play("bobby"), "NetStream.Play.Failed") << "no longer partners";
}

} // namespace
} // namespace quillo::conference::test
