// The application's side of several nodes: what it tells the cluster, how it joins the other
// nodes' entries into its lists, and what it does with the calls other nodes send it. The
// cluster here is a recorder; the Redis one runs in the integration tests.
#include "AppFixture.h"

#include "conference/cluster/Cluster.h"

#include <gmock/gmock.h>

namespace quillo::conference::test {
namespace {

using rtmp::AmfValue;

// Plays the part of the other nodes and checks both directions of the exchange. Outgoing, client
// calls run through the application and end up as records in a fake cluster. Incoming, prepared
// entries are merged into list replies, and prepared remote calls are pushed through the inbox
// that the application registered. The last test leaves the application out and checks the
// encoding of a remote call, including the forms that decoding refuses.
struct Sent {
    std::string how; // "room", "everyone", "account"
    std::string target;
    std::string name;
    std::vector<AmfValue> args;
};

// Stands in for the cluster by writing down what it is told. It answers entry requests within the
// call itself, which the fixture's list helper relies on, since it looks for the reply as soon as
// the call returns.
class RecordingCluster final : public Cluster {
public:
    const std::string& nodeId() const override { return m_node; }
    // Keeps the application's handler, so a test can call inbox directly as if another node had
    // sent something.
    void setInbox(std::function<bool(const RemoteCall&)> in) override { inbox = std::move(in); }
    void joined(const Participant& p) override { events.push_back("joined " + p.entryKey()); }
    void changed(const Participant& p) override { events.push_back("changed " + p.entryKey()); }
    void left(const Participant& p) override { events.push_back("left " + p.entryKey()); }
    void roomEntries(const std::string& roomId, Entries done) override
    {
        asked.push_back("room " + roomId);
        done(remote);
    }
    void allEntries(Entries done) override
    {
        asked.push_back("all");
        done(remote);
    }
    void toRoom(const std::string& roomId, std::string_view name, std::span<const AmfValue> args) override
    {
        // The span does not own its values, so they are copied for checking after the call has
        // returned.
        sent.push_back({ "room", roomId, std::string(name), { args.begin(), args.end() } });
    }
    void toEveryone(std::string_view name, std::span<const AmfValue> args) override
    {
        sent.push_back({ "everyone", "", std::string(name), { args.begin(), args.end() } });
    }
    void toAccount(const std::string& id, std::string_view name, std::span<const AmfValue> args) override
    {
        sent.push_back({ "account", id, std::string(name), { args.begin(), args.end() } });
    }

    std::function<bool(const RemoteCall&)> inbox;
    std::vector<std::string> events;
    std::vector<std::string> asked;
    std::vector<Sent> sent;
    // Handed out for room and overall requests alike, whatever room was asked for.
    std::vector<rtmp::Bytes> remote;

private:
    std::string m_node { "n1" };
};

// Encodes one key with its entry, the form in which another node's participants reach a list. For
// example, the name carla gives an entry with the id r-carla and the pseudo carla.
rtmp::Bytes member(const std::string& key, const std::string& name)
{
    rtmp::Bytes out;
    rtmp::encodeMember(key, rtmp::AmfObject { { "id", "r-" + name }, { "pseudo", name } }, out);
    return out;
}

class ClusterSeamTest : public AppFixture {
protected:
    // Members are constructed before the constructor body runs, so the application receives a
    // finished cluster here. This is also where the inbox gets set, before any test uses it.
    ClusterSeamTest() { app.setCluster(cluster); }

    RemoteCall remote(std::string name, std::string target, std::vector<AmfValue> args)
    {
        // The origin n2 differs from n1, the recorder's own node, so the call counts as coming
        // from elsewhere.
        return { "n2", std::move(name), std::move(target), std::move(args) };
    }

    std::vector<Callback> got(Client& c, const std::string& name) { return c.peer->named(name); }

    RecordingCluster cluster;
};

TEST_F(ClusterSeamTest, EntryKeysNameTheNodeAndTheClusterHearsJoinsChangesAndLeaves)
{
    Client& anna = join("7", "anna", "1");
    // The key is read while anna is connected, because the expected events after her detach still
    // need it.
    const std::string key = app.participant(anna.connection)->entryKey();
    EXPECT_THAT(key, ::testing::EndsWith(".n1"));
    // The second value differs from the true sent at connect, so this report is a change. The
    // identical one after it adds no further event.
    call(anna, "changeProfil", { "anna", false, "user", true, true });
    call(anna, "changeProfil", { "anna", false, "user", true, true }); // no change: not shared again
    app.detach(anna.connection);
    EXPECT_THAT(cluster.events, ::testing::ElementsAre("joined " + key, "changed " + key, "left " + key));
}

TEST_F(ClusterSeamTest, ChatPresenceAndSignalsAlsoGoToTheOtherNodesUnderTheOwnName)
{
    Client& anna = join("7", "anna", "1");
    call(anna, "changeProfil", { "anna", false, "user", true, true });
    call(anna, "changeProfilGlobal", { "anna", true, "user", true, true });
    call(anna, "send_public", { "mallory", "hi", "ENGLISH", "en", "GERMAN", "de" });
    call(anna, "send_private", { "mallory", "9", "psst", "ENGLISH", "en", "GERMAN", "de" });
    call(anna, "request_private_call", { "mallory", "9" });
    // One record per call, in the order of the calls. The size is asserted first because the
    // checks below index into the list.
    ASSERT_EQ(cluster.sent.size(), 5u);
    // Joining the fields gives one text to compare: room, 1 and changeProfil become
    // room1changeProfil.
    EXPECT_EQ(cluster.sent[0].how + cluster.sent[0].target + cluster.sent[0].name, "room1changeProfil");
    EXPECT_EQ(cluster.sent[1].how + cluster.sent[1].name, "everyonechangeProfilGlobal");
    EXPECT_EQ(cluster.sent[2].how + cluster.sent[2].target + cluster.sent[2].name, "room1receivePublicMsg");
    // The client wrote mallory as its name. What leaves the node carries the name of the
    // connection instead.
    EXPECT_EQ(cluster.sent[2].args[0], AmfValue("anna"));
    EXPECT_EQ(cluster.sent[3].how + cluster.sent[3].target + cluster.sent[3].name, "account9receivePrivateMsg");
    EXPECT_EQ(cluster.sent[3].args[0], AmfValue("anna"));
    // A signal travels under its own name with the sender's id, so the other node follows the call.
    EXPECT_EQ(cluster.sent[4].how + cluster.sent[4].target + cluster.sent[4].name, "account9request_private_call");
    EXPECT_EQ(cluster.sent[4].args, (std::vector<AmfValue> { "7", "anna" }));
}

TEST_F(ClusterSeamTest, ListsJoinTheOtherNodesEntriesAfterTheOwn)
{
    Client& anna = join("7", "anna", "1");
    join("8", "bobby", "2");
    // The recorder returns these two for either request. The room list therefore has anna plus
    // two, 3 in total, and the overall list has anna and bobby plus two, 4 in total.
    cluster.remote = { member("u1.n2", "carla"), member("u2.n3", "dora") };
    const auto room = list(anna, "getUserList");
    ASSERT_EQ(room.size(), 3u);
    // The node's own entries come first, followed by the remote ones in the order the cluster gave
    // them.
    EXPECT_EQ(room.at(0).second.object().getString("pseudo"), "anna");
    EXPECT_EQ(room.at(1).first, "u1.n2");
    EXPECT_EQ(room.at(2).second.object().getString("pseudo"), "dora");
    EXPECT_EQ(list(anna, "getAllUserList").size(), 4u);
    EXPECT_THAT(cluster.asked, ::testing::ElementsAre("room 1", "all"));
}

// What another node sends passes the checks of a client's own call.
TEST_F(ClusterSeamTest, RemoteCallsAreDeliveredOnlyWhenWellFormed)
{
    Client& anna = join("7", "anna", "1");
    Client& bobby = join("8", "bobby", "2");
    // One byte above the limit, the shortest text that must be refused.
    const std::string longText(app.limits().maxChatBytes + 1, 'x');
    struct Case {
        RemoteCall call;
        bool taken;
        Client* to;
        std::string callback;
    };
    // The refused calls cover a wrong number of values, a text that is too long, a line break in a
    // name, a number as a name and a text where a flag belongs. They also cover a removeuser whose
    // room differs from its target, a signal without the sender's id, a client callback's name
    // used in place of the signal's, and a name that is not accepted from other nodes.
    const std::vector<Case> cases {
        { remote("receivePublicMsg", "1", { "eve", "hi", "a", "b", "c", "d" }), true, &anna, "receivePublicMsg" },
        { remote("receivePublicMsg", "1", { "eve", "hi" }), false, nullptr, "" },
        { remote("receivePublicMsg", "1", { "eve", longText, "a", "b", "c", "d" }), false, nullptr, "" },
        { remote("receivePublicMsg", "1", { "eve\n", "hi", "a", "b", "c", "d" }), false, nullptr, "" },
        { remote("receivePrivateMsg", "8", { "eve", "psst", "a", "b", "c", "d" }), true, &bobby, "receivePrivateMsg" },
        { remote("receivePrivateMsg", "8", { 5.0, "psst", "a", "b", "c", "d" }), false, nullptr, "" },
        { remote("changeProfil", "1", { "9", "eve", true, "user", false, true }), true, &anna, "changeProfil" },
        { remote("changeProfil", "1", { "9", "eve", "true", "user", false, true }), false, nullptr, "" },
        { remote("changeProfilGlobal", "", { "9", "eve", true, "user", false, true }), true, &bobby, "changeProfilGlobal" },
        { remote("removeuser", "1", { "9", "eve", "1", "u3.n2" }), true, &anna, "removeuser" },
        { remote("removeuser", "1", { "9", "eve", "2", "u3.n2" }), false, nullptr, "" },
        { remote("banned_user", "8", { "9", "eve" }), true, &bobby, "receive_banneduser" },
        { remote("banned_user", "8", { "eve" }), false, nullptr, "" },
        { remote("receive_banneduser", "8", { "9", "eve" }), false, nullptr, "" },
        { remote("loadPresentationData", "1", {}), false, nullptr, "" },
    };
    for (const Case& c : cases) {
        // Both peers are emptied so that the delivery count below belongs to this case alone.
        anna.peer->callbacks.clear();
        bobby.peer->callbacks.clear();
        const auto refusedBefore = app.counters().remoteCallsRefused;
        EXPECT_EQ(cluster.inbox(c.call), c.taken) << c.call.name;
        // A refusal raises the counter by exactly one, and an accepted call leaves it unchanged.
        EXPECT_EQ(app.counters().remoteCallsRefused, refusedBefore + (c.taken ? 0 : 1)) << c.call.name;
        const std::size_t delivered = anna.peer->callbacks.size() + bobby.peer->callbacks.size();
        if (!c.taken) {
            EXPECT_EQ(delivered, 0u) << c.call.name;
            continue;
        }
        // A call can reach more than one client, as the global presence does, so only the named
        // receiver is checked, for exactly one callback.
        ASSERT_EQ(got(*c.to, c.callback).size(), 1u) << c.call.name;
    }
    // A remote signal carries only the sender's name to the client, as a local one does.
    cluster.inbox(remote("request_private_call", "8", { "9", "eve" }));
    // The id 9 is used up on this node and eve is what remains for the client.
    EXPECT_EQ(got(bobby, "receivePrivate_request_call").back().args, (std::vector<AmfValue> { "eve" }));
}

TEST(RemoteCallCodec, RoundTripsAndRefusesEverythingElse)
{
    const std::vector<AmfValue> args { "anna", 1.0, true };
    // The wire form is an array of origin, name and target followed by the arguments, as the
    // hand-built arrays below show.
    const rtmp::Bytes wire = encodeRemoteCall("n1", "receivePublicMsg", "12", args);
    const auto back = decodeRemoteCall(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (RemoteCall { "n1", "receivePublicMsg", "12", args }));

    auto encoded = [](const AmfValue& v) { return rtmp::encode(v); };
    auto array = [](AmfValue::Array items) { return AmfValue::makeStrictArray(std::move(items)); };
    rtmp::Bytes trailing = wire;
    // The value before this byte is complete, so the case shows that decoding must use up the
    // whole input.
    trailing.push_back(std::byte { 0 });
    // Three texts are the least a call can have, so two are too short. In the last case the
    // argument's text alone already has the permitted size, and the array around it pushes the
    // total over.
    const std::vector<std::pair<const char*, rtmp::Bytes>> bad {
        { "empty", {} },
        { "truncated", rtmp::Bytes(wire.begin(), wire.end() - 1) },
        { "trailing byte", trailing },
        { "not an array", encoded("n1") },
        { "too short", encoded(array({ "n1", "x" })) },
        { "origin not a text", encoded(array({ 1.0, "x", "y" })) },
        { "empty origin", encoded(array({ "", "x", "y" })) },
        { "empty name", encoded(array({ "n1", "", "y" })) },
        { "nested argument", encoded(array({ "n1", "x", "y", array({ "deep" }) })) },
        { "too large", encoded(array({ "n1", "x", "y", AmfValue::makeLongString(std::string(kMaxRemoteCallBytes, 'a')) })) },
    };
    for (const auto& [label, bytes] : bad)
        EXPECT_FALSE(decodeRemoteCall(bytes)) << label;
}

} // namespace
} // namespace quillo::conference::test
