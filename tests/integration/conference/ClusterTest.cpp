// Three real quillo-conference nodes sharing one real redis-server, clients on different nodes in
// one room: lists agree, presence, chat, private messages, call signals and departures cross,
// a killed node's users leave every list within the liveness bound, a Redis restart is recovered
// from, and bad channel data is ignored and counted.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include "conference/cluster/Cluster.h"
#include "conference/cluster/NodeToken.h"
#include "rtmp/Flv.h"
#include "rtmp/asio/TlsContext.h"
#include "support/process/TestCertificates.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RedisServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <csignal>
#include <set>

namespace quillo::conference::test {
namespace {

using quillo::test::RedisServer;
using quillo::test::ServerProcess;
using rtmp::AmfValue;

// A missing, failed or non-object reply becomes the one-element set "<no list>", which no test
// expects, so a broken list can't pass for an empty one. Names go into a set, so two entries with
// the same name count as one; where that matters the tests count keys as well.
std::set<std::string> namesIn(const std::optional<rtmp::CallResult>& reply)
{
    std::set<std::string> names;
    if (!reply || !reply->ok || !reply->value().isObject())
        return { "<no list>" };
    // An entry that is not an object still adds a marker name, so a malformed entry makes the
    // comparison fail instead of being skipped.
    for (rtmp::AmfView value : reply->value())
        names.insert(std::string(value.isObject() ? value.getString("pseudo") : "<not an entry>"));
    return names;
}

// Unlike namesIn, this gives an empty set when there is no usable reply. Two missing lists
// therefore compare equal, and a caller comparing key sets should check the size too.
std::set<std::string> keysIn(const std::optional<rtmp::CallResult>& reply)
{
    std::set<std::string> keys;
    if (reply && reply->value().isObject()) {
        for (rtmp::AmfView value : reply->value())
            keys.insert(std::string(value.key()));
    }
    return keys;
}

// Strings are taken as they are and other values by their debug text, so that mixed arguments fit
// one expected vector: a boolean false is compared as "false".
std::vector<std::string> texts(const std::vector<AmfValue>& values)
{
    std::vector<std::string> out;
    for (const AmfValue& v : values)
        out.push_back(v.isString() ? v.string() : v.toDebugString());
    return out;
}

// The value of one series of a /metrics page (-1 when absent).
double metric(const std::string& page, const std::string& series)
{
    // The newline before and the space after pin the series to a whole line start and a whole
    // name, so a longer series with the same beginning is not taken for it. A series on the very
    // first line of the page would not be found.
    const auto at = page.find("\n" + series + " ");
    if (at == std::string::npos)
        return -1;
    // The 2 skips the newline and the space: with the newline at 10 and a series of 5 characters,
    // the value starts at 17. stod stops where the number ends, so the rest of the page does no
    // harm.
    return std::stod(page.substr(at + series.size() + 2));
}

class ClusterTest : public ::testing::Test {
protected:
    static constexpr int kNodes = 3;

    // The order matters: the Redis URL goes into every node's flags, and the flags of the second
    // and third node also need the secret file and web URL of `servers`, which brings the first
    // node with it.
    void SetUp() override
    {
        redis = std::make_unique<RedisServer>();
        servers = std::make_unique<ConferenceServers>(clusterFlags(0));
        for (int i = 1; i < kNodes; ++i)
            others.push_back(startNode(i));
        for (int i = 0; i < kNodes; ++i) {
            // The nodes are told to listen on port 0, so the system picks the ports and the real
            // ones are read from what each process announces. A fatal failure here keeps the test
            // body from running.
            statusPorts.push_back(node(i).announcedPort("status on "));
            ASSERT_NE(statusPorts.back(), 0) << "node " << i + 1 << " announced no status address";
        }
        room = servers->makeRoom();
        otherRoom = servers->makeRoom();
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
        carla = servers->registerAccount("carla");
    }

    std::vector<std::string> clusterFlags(int node) const
    {
        std::vector<std::string> flags { "--redis", redis->url(), "--node-id", "n" + std::to_string(node + 1), "--status",
            "127.0.0.1:0" };
        flags.insert(flags.end(), extraFlags.begin(), extraFlags.end());
        return flags;
    }

    std::vector<std::string> nodeFlags(int node) const
    {
        std::vector<std::string> flags { "--listen", "127.0.0.1:0", "--secret-file", servers->secretFile(), "--stats-interval",
            "0", "--web-url", servers->webUrl() };
        const auto extra = clusterFlags(node);
        flags.insert(flags.end(), extra.begin(), extra.end());
        return flags;
    }

    // Also used to bring a killed node back: the same index gives the same node id, but the ports
    // are chosen anew.
    std::unique_ptr<ServerProcess> startNode(int node)
    {
        return std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, nodeFlags(node));
    }

    // Index 0 is the node owned by `servers`; the others are shifted by one, so node(2) is
    // others[1]. A test that restarts a node must put the new process in that slot for node() to
    // find it.
    ServerProcess& node(int i) { return i == 0 ? servers->conference() : *others[static_cast<std::size_t>(i - 1)]; }

    // Returns once the client is connected and a changeProfil has come back to it, so its received
    // list is not empty afterwards; tests that look at later reports clear it first. The checks
    // are EXPECT because ASSERT can't be used in a function that returns a value, so a client that
    // failed to join is returned too.
    std::unique_ptr<ScriptedClient> joined(int on, const Account& account, const std::string& inRoom)
    {
        auto client = std::make_unique<ScriptedClient>(loop, node(on).port(), inRoom, account);
        EXPECT_TRUE(client->join()) << account.name << " on node " << on + 1 << ": " << client->status();
        // The first presence report: the others hear of the newcomer.
        client->call("changeProfil", { account.name, true, "user", true, true });
        EXPECT_TRUE(loop.until([&] { return !client->received("changeProfil").empty(); }));
        return client;
    }

    // The port is the one noted in SetUp, so this serves nodes still running since then; a node
    // started again has another port. Only the body is returned, and an error page would show up
    // as a text or metric that doesn't match.
    std::string status(int on, const std::string& path)
    {
        quillo::test::HttpClient http("http://127.0.0.1:" + std::to_string(statusPorts[static_cast<std::size_t>(on)]) + "/");
        return http.get(path).body;
    }

    // Waits until the list `client` gets names exactly `expected`.
    bool listBecomes(ScriptedClient& client, const std::set<std::string>& expected, const char* call = "getUserList",
        std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (namesIn(client.request(call)) == expected)
                return true;
            loop.runFor(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::vector<std::string> extraFlags; // for every node, set before SetUp
    // Members are destroyed from the last to the first, so the loop goes first, then the nodes,
    // and Redis last: the nodes do not lose it while they are being stopped. The clients are
    // locals of the tests and are gone before all of these.
    std::unique_ptr<RedisServer> redis;
    std::vector<unsigned short> statusPorts;
    std::unique_ptr<ConferenceServers> servers;
    std::vector<std::unique_ptr<ServerProcess>> others;
    std::string room, otherRoom;
    Account anna, bobby, carla;
    Loop loop;
};

TEST_F(ClusterTest, ListsAgreeAndPresenceChatAndSignalsCross)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    auto c = joined(2, carla, otherRoom);

    // anna's first report reached bobby on another node; carla's room is another.
    EXPECT_TRUE(loop.until([&] { return !a->received("changeProfil").empty() && b->received("changeProfil").size() >= 1; }));
    b->clear();
    a->call("changeProfil", { "anna", false, "user", true, true });
    ASSERT_TRUE(loop.until([&] { return !b->received("changeProfil").empty(); }));
    EXPECT_EQ(texts(b->received("changeProfil")[0].args),
        (std::vector<std::string> { anna.id, "anna", "false", "user", "true", "true" }));

    for (ScriptedClient* client : { a.get(), b.get() })
        EXPECT_EQ(namesIn(client->request("getUserList")), (std::set<std::string> { "anna", "bobby" }));
    EXPECT_EQ(namesIn(c->request("getUserList")), (std::set<std::string> { "carla" }));
    const auto everyone = a->request("getAllUserList");
    EXPECT_EQ(namesIn(everyone), (std::set<std::string> { "anna", "bobby", "carla" }));
    EXPECT_EQ(keysIn(c->request("getAllUserList")), keysIn(everyone)) << "one key per client on every node";
    EXPECT_EQ(keysIn(everyone).size(), 3u);

    // Chat crosses under the sender's own name, whatever it claims.
    b->call("send_public", { "mallory", "hello from node 2", "ENGLISH", "en", "GERMAN", "de" });
    ASSERT_TRUE(loop.until([&] { return !a->received("receivePublicMsg").empty(); }));
    EXPECT_EQ(texts(a->received("receivePublicMsg")[0].args),
        (std::vector<std::string> { "bobby", "hello from node 2", "ENGLISH", "en", "GERMAN", "de" }));
    EXPECT_EQ(b->received("receivePublicMsg").size(), 1u) << "once, from its own node";

    a->call("send_private", { "anna", carla.id, "to node 3", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !c->received("receivePrivateMsg").empty(); }));
    EXPECT_EQ(texts(c->received("receivePrivateMsg")[0].args)[0], "anna");

    // Call signals reach only their receiver, once.
    a->call("request_private_call", { "anna", bobby.id });
    a->call("banned_user", { "anna", carla.id });
    ASSERT_TRUE(loop.until(
        [&] { return !b->received("receivePrivate_request_call").empty() && !c->received("receive_banneduser").empty(); }));
    loop.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(texts(b->received("receivePrivate_request_call")[0].args), (std::vector<std::string> { "anna" }));
    EXPECT_EQ(b->received("receivePrivate_request_call").size(), 1u);
    EXPECT_TRUE(c->received("receivePrivate_request_call").empty());
    EXPECT_TRUE(c->received("receivePublicMsg").empty()) << "another room";
    EXPECT_TRUE(b->received("receivePrivateMsg").empty());

    // A global report reaches every room on every node.
    b->call("changeProfilGlobal", { "bobby", true, "user", false, true });
    EXPECT_TRUE(loop.until([&] { return !c->received("changeProfilGlobal").empty(); }));

    // A departure on node 2 reaches node 1 with the leaver's key.
    std::string bobbyKey;
    const auto before = a->request("getUserList");
    ASSERT_TRUE(before);
    for (rtmp::AmfView value : before->value()) {
        if (value.getString("pseudo") == "bobby")
            bobbyKey = value.key();
    }
    b->kill();
    ASSERT_TRUE(loop.until([&] { return !a->received("removeuser").empty(); }));
    EXPECT_EQ(texts(a->received("removeuser")[0].args), (std::vector<std::string> { bobby.id, "bobby", room, bobbyKey }));
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna" }));
    EXPECT_TRUE(c->received("removeuser").empty());
}

TEST_F(ClusterTest, KilledNodesUsersLeaveEveryListWithinTheBound)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    auto c = joined(2, carla, room);
    ASSERT_TRUE(listBecomes(*a, { "anna", "bobby", "carla" }));

    const auto killed = std::chrono::steady_clock::now();
    node(2).kill(SIGKILL);
    // The README's bound: liveness TTL 3 s plus a heartbeat, 4 s; a loaded machine may add a
    // second of scheduling (the decision itself is tested on a hand-moved clock, ClusterClockTest).
    constexpr auto kReadmeBound = std::chrono::seconds(4);
    constexpr auto kScheduling = std::chrono::seconds(1);
    ASSERT_TRUE(loop.until(
        [&] { return !a->received("removeuser").empty() && !b->received("removeuser").empty(); }, std::chrono::seconds(8)));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, kReadmeBound + kScheduling);
    EXPECT_EQ(texts(a->received("removeuser")[0].args)[1], "carla");
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna", "bobby" }));
    EXPECT_EQ(namesIn(b->request("getAllUserList")), (std::set<std::string> { "anna", "bobby" }));

    // A node started again under the same id takes its place.
    others[1] = startNode(2);
    auto c2 = joined(2, carla, room);
    EXPECT_TRUE(listBecomes(*a, { "anna", "bobby", "carla" }));
}

// A node that stalls beyond its liveness is taken out by the others; when it runs again its
// participants come back to their rooms on the other nodes without anyone asking.
TEST_F(ClusterTest, StalledNodeTakenOutAnnouncesItsParticipantsWhenBack)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, otherRoom);
    auto c = joined(2, carla, room);
    ASSERT_TRUE(listBecomes(*a, { "anna", "carla" }));

    ASSERT_EQ(::kill(node(2).pid(), SIGSTOP), 0);
    // Liveness TTL 3 s plus a heartbeat.
    const bool reaped = loop.until([&] { return !a->received("removeuser").empty(); }, std::chrono::seconds(8));
    ASSERT_EQ(::kill(node(2).pid(), SIGCONT), 0);
    ASSERT_TRUE(reaped) << "the stalled node was not taken out";
    EXPECT_EQ(texts(a->received("removeuser")[0].args)[1], "carla");
    a->clear();
    b->clear();

    // carla's presence reaches her room again, as her first report did; not the other room.
    ASSERT_TRUE(loop.until([&] { return !a->received("changeProfil").empty(); }, std::chrono::seconds(6)))
        << "nobody on node 1 heard of carla again";
    EXPECT_EQ(texts(a->received("changeProfil")[0].args),
        (std::vector<std::string> { carla.id, "carla", "true", "user", "true", "true" }));
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna", "carla" }));
    EXPECT_EQ(namesIn(b->request("getAllUserList")), (std::set<std::string> { "anna", "bobby", "carla" }));
    loop.runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(b->received("changeProfil").empty());
    EXPECT_TRUE(c->received("removeuser").empty()) << "carla's own node never dropped her";
}

TEST_F(ClusterTest, RedisRestartIsRecoveredAndLocalRoomsGoOn)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    auto a2 = joined(0, carla, room);
    ASSERT_TRUE(listBecomes(*a, { "anna", "bobby", "carla" }));

    redis->kill();
    // Local rooms go on without Redis.
    a->call("send_public", { "anna", "still here", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !a2->received("receivePublicMsg").empty(); }));
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna", "carla" })) << "what this node knows";

    a->clear();
    b->clear();
    redis->start(); // empty: the nodes write their entries again
    // and announce their participants again, whatever their clients asked for meanwhile.
    EXPECT_TRUE(loop.until([&] { return a->received("changeProfil").size() == 1 && b->received("changeProfil").size() == 2; },
        std::chrono::seconds(8)));
    EXPECT_EQ(texts(a->received("changeProfil")[0].args)[1], "bobby");
    EXPECT_TRUE(listBecomes(*a, { "anna", "bobby", "carla" }));
    EXPECT_TRUE(listBecomes(*b, { "anna", "bobby", "carla" }));
    ASSERT_TRUE(loop.until([&] {
        b->call("send_public", { "bobby", "back", "ENGLISH", "en", "ENGLISH", "en" });
        loop.runFor(std::chrono::milliseconds(100));
        return !a->received("receivePublicMsg").empty();
    }));
    for (int i = 0; i < kNodes; ++i)
        EXPECT_TRUE(node(i).running()) << "node " << i + 1;
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_redis_connected{node=\"n1\"}"), 1);
}

// Redis back with what it held before: whoever left while it was away must not linger.
TEST_F(ClusterTest, RedisBackWithOldDataForgetsWhoLeftMeanwhile)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    auto c = joined(1, carla, room);
    ASSERT_TRUE(listBecomes(*a, { "anna", "bobby", "carla" }));

    redis->shutdownSaving();
    b->kill();
    ASSERT_TRUE(loop.until([&] { return !c->received("removeuser").empty(); })) << "node 2 saw bobby go";
    redis->start();
    EXPECT_TRUE(listBecomes(*a, { "anna", "carla" }));
    ASSERT_TRUE(loop.until([&] { return !a->received("removeuser").empty(); }));
    EXPECT_EQ(texts(a->received("removeuser")[0].args)[1], "bobby");
    loop.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(a->received("removeuser").size(), 1u) << "once: sent again from the outbox, not also as a farewell";
}

TEST_F(ClusterTest, BadChannelDataIsIgnoredAndCounted)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    const std::string roomChannel = "quillo:chan:room:" + room;
    auto bytes = [](const rtmp::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
    const std::vector<std::pair<std::string, std::string>> cases {
        { "quillo:chan:everyone", "not amf at all" },
        { roomChannel, bytes(encodeRemoteCall("n9", "receivePublicMsg", room, std::vector<AmfValue> { "x", "too few" })) },
        { roomChannel, bytes(encodeRemoteCall("n9", "unknownCallback", room, {})) },
        { roomChannel,
            bytes(encodeRemoteCall(
                "n9", "receivePublicMsg", otherRoom, std::vector<AmfValue> { "eve", "other room", "a", "b", "c", "d" })) },
        { "quillo:chan:node:n1",
            bytes(encodeRemoteCall(
                "n9", "receivePrivateMsg", anna.id, std::vector<AmfValue> { "eve", "bad\x01text", "a", "b", "c", "d" })) },
    };
    const double before = metric(status(0, "metrics"), "quillo_conference_cluster_messages_ignored_total{node=\"n1\"}");
    ASSERT_GE(before, 0);
    for (const auto& [channel, message] : cases)
        EXPECT_EQ(redis->publish(channel, message).substr(0, 1), ":") << channel;
    // A well-formed message from another node is delivered after the same checks.
    redis->publish(roomChannel,
        bytes(encodeRemoteCall("n9", "receivePublicMsg", room, std::vector<AmfValue> { "eve", "fine", "a", "b", "c", "d" })));
    ASSERT_TRUE(loop.until([&] { return !a->received("receivePublicMsg").empty(); }));
    EXPECT_EQ(texts(a->received("receivePublicMsg")[0].args)[1], "fine");
    EXPECT_EQ(a->received("receivePublicMsg").size(), 1u);
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_cluster_messages_ignored_total{node=\"n1\"}"),
        before + static_cast<double>(cases.size()));
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna", "bobby" }));
}

// The texts of the public lines `client` got from `sender`, in the order they came.
std::vector<std::string> linesFrom(const ScriptedClient& client, const std::string& sender)
{
    std::vector<std::string> lines;
    for (const Received& r : client.received("receivePublicMsg")) {
        if (r.args.size() == 6 && r.args[0].isString() && r.args[0].string() == sender && r.args[1].isString())
            lines.push_back(r.args[1].string());
    }
    return lines;
}

std::vector<std::string> numbered(const std::string& name, int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i)
        lines.push_back(name + " " + std::to_string(i));
    return lines;
}

// Six people on three nodes in one room say a numbered line each 100 ms, through a Redis
// restart and then a Redis stopped for longer than the grace: every line reaches every one of
// them once, in the order it was said, and the room hears when the others cannot be reached
// and when they can again. A presence report and a departure made while Redis is away reach
// the others too, the departure once.
TEST_F(ClusterTest, NoLineIsLostToARedisRestartOrStop)
{
    constexpr int kPeople = 6;
    std::vector<Account> accounts;
    std::vector<std::unique_ptr<ScriptedClient>> people;
    std::set<std::string> everyone;
    for (int i = 0; i < kPeople; ++i) {
        accounts.push_back(servers->registerAccount("talker" + std::to_string(i)));
        everyone.insert(accounts.back().name);
    }
    for (int i = 0; i < kPeople; ++i)
        people.push_back(joined(i % kNodes, accounts[static_cast<std::size_t>(i)], room));
    for (auto& person : people)
        ASSERT_TRUE(listBecomes(*person, everyone));

    std::vector<int> said(kPeople, 0);
    std::vector<bool> gone(kPeople, false);
    auto talk = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < kPeople; ++i) {
                if (gone[static_cast<std::size_t>(i)])
                    continue;
                const std::string& name = accounts[static_cast<std::size_t>(i)].name;
                people[static_cast<std::size_t>(i)]->call("send_public",
                    { name, name + " " + std::to_string(said[static_cast<std::size_t>(i)]++), "ENGLISH", "en", "ENGLISH", "en" });
            }
            loop.runFor(std::chrono::milliseconds(100));
        }
    };
    talk(std::chrono::seconds(1));
    redis->kill();
    redis->start();
    talk(std::chrono::seconds(2));
    redis->kill();
    talk(std::chrono::milliseconds(2500));
    const std::string& first = accounts[0].name;
    const std::string& leaver = accounts[kPeople - 1].name;
    people[0]->call("changeProfil", { first, false, "user", true, true });
    people[kPeople - 1]->kill(); // on node 3
    gone[kPeople - 1] = true;
    talk(std::chrono::milliseconds(2500));
    redis->start();
    talk(std::chrono::seconds(2));

    auto everyLineEverywhere = [&] {
        for (int r = 0; r < kPeople; ++r) {
            if (gone[static_cast<std::size_t>(r)])
                continue;
            const auto& person = people[static_cast<std::size_t>(r)];
            for (int s = 0; s < kPeople; ++s) {
                if (linesFrom(*person, accounts[static_cast<std::size_t>(s)].name).size()
                    < static_cast<std::size_t>(said[static_cast<std::size_t>(s)]))
                    return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(loop.until(everyLineEverywhere, std::chrono::seconds(20)));
    loop.runFor(std::chrono::milliseconds(500)); // and nothing more comes
    for (int r = 0; r < kPeople - 1; ++r) {
        const ScriptedClient& person = *people[static_cast<std::size_t>(r)];
        int departures = 0;
        for (const Received& bye : person.received("removeuser"))
            departures += bye.args.size() == 4 && bye.args[1].isString() && bye.args[1].string() == leaver;
        EXPECT_EQ(departures, 1) << leaver << "'s departure at " << accounts[static_cast<std::size_t>(r)].name;
        std::string lastWebcam;
        for (const Received& report : person.received("changeProfil")) {
            if (report.args.size() == 6 && report.args[1].isString() && report.args[1].string() == first)
                lastWebcam = report.args[2].isString() ? report.args[2].string() : report.args[2].toDebugString();
        }
        EXPECT_EQ(lastWebcam, "false") << first << "'s presence at " << accounts[static_cast<std::size_t>(r)].name;
        for (int s = 0; s < kPeople; ++s) {
            const std::string& sender = accounts[static_cast<std::size_t>(s)].name;
            EXPECT_EQ(
                linesFrom(*people[static_cast<std::size_t>(r)], sender), numbered(sender, 0, said[static_cast<std::size_t>(s)]))
                << sender << "'s lines at " << accounts[static_cast<std::size_t>(r)].name << " (node " << r % kNodes + 1 << ")";
        }
        // The notices come in pairs, down then back, and the stop past the grace gave one.
        const std::vector<std::string> notices = linesFrom(*people[static_cast<std::size_t>(r)], "quillo");
        ASSERT_GE(notices.size(), 2u) << accounts[static_cast<std::size_t>(r)].name;
        ASSERT_EQ(notices.size() % 2, 0u);
        for (std::size_t i = 0; i < notices.size(); i += 2) {
            EXPECT_EQ(notices[i], "some people in this room cannot be reached right now");
            EXPECT_EQ(notices[i + 1], "everyone in this room can be reached again");
        }
    }
    for (int i = 0; i < kNodes; ++i) {
        const std::string page = status(i, "metrics");
        const std::string label = "{node=\"n" + std::to_string(i + 1) + "\"}";
        EXPECT_GT(metric(page, "quillo_conference_cluster_held_total" + label), 0) << page;
        EXPECT_GT(metric(page, "quillo_conference_cluster_replays_sent_total" + label), 0);
        EXPECT_GT(metric(page, "quillo_conference_cluster_replays_delivered_total" + label), 0);
        EXPECT_EQ(metric(page, "quillo_conference_cluster_outbox_overflows_total" + label), 0);
        EXPECT_GE(metric(page, "quillo_conference_cluster_duplicates_dropped_total" + label), 0);
        EXPECT_GT(metric(page, "quillo_conference_cluster_outbox_depth" + label), 0);
    }
}

// An outbox of 20: while Redis is away anna says 30 lines; the ten let go are counted, anna is
// told, bobby gets the last twenty in order once Redis is back, and the room goes on.
class ClusterOutboxTest : public ClusterTest {
protected:
    ClusterOutboxTest() { extraFlags = { "--outbox", "20" }; }
};

TEST_F(ClusterOutboxTest, AnOverflowIsCountedAndTheSenderTold)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    ASSERT_TRUE(listBecomes(*a, { "anna", "bobby" }));
    ASSERT_TRUE(listBecomes(*b, { "anna", "bobby" }));
    const std::string label = "{node=\"n1\"}";
    const double kept = metric(status(0, "metrics"), "quillo_conference_cluster_outbox_depth" + label);
    ASSERT_GE(kept, 0);
    redis->kill();
    ASSERT_TRUE(loop.until([&] { return metric(status(0, "metrics"), "quillo_conference_redis_connected" + label) == 0; }));
    for (int i = 0; i < 30; ++i)
        a->call("send_public", { "anna", "anna " + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
    const std::string told = "some of your messages may not have reached everyone";
    ASSERT_TRUE(loop.until([&] {
        const auto notices = linesFrom(*a, "quillo");
        return std::find(notices.begin(), notices.end(), told) != notices.end();
    }));
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_cluster_outbox_overflows_total" + label), kept + 30 - 20)
        << "what it held before and the first ten lines";
    EXPECT_EQ(linesFrom(*a, "anna"), numbered("anna", 0, 30)) << "her own room here heard all of them";

    redis->start();
    ASSERT_TRUE(loop.until([&] { return linesFrom(*b, "anna").size() >= 20; }, std::chrono::seconds(15)));
    a->call("send_public", { "anna", "anna 30", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return linesFrom(*b, "anna").size() >= 21; }));
    loop.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(linesFrom(*b, "anna"), numbered("anna", 10, 31));
    const auto notices = linesFrom(*a, "quillo");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), told), 1) << "once";
    for (const std::string& notice : linesFrom(*b, "quillo"))
        EXPECT_NE(notice, told) << "only the sender is told";
    EXPECT_GE(metric(status(0, "metrics"), "quillo_conference_cluster_replays_short_total" + label), 1);
}

// Numbered messages on the channels that are not what a node sends: delivered once or dropped
// with a counted reason, and the room goes on.
TEST_F(ClusterTest, NumberedChannelDataIsDeliveredOnceOrDroppedAndCounted)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    const std::string roomChannel = "quillo:chan:room:" + room;
    auto line = [&](const std::string& epoch, std::uint64_t seq, const std::string& text) {
        const rtmp::Bytes bytes = encodeSequencedCall(
            "n9", epoch, seq, "receivePublicMsg", room, std::vector<AmfValue> { "eve", text, "a", "b", "c", "d" });
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const std::string label = "{node=\"n1\"}";
    const double duplicates = metric(status(0, "metrics"), "quillo_conference_cluster_duplicates_dropped_total" + label);
    redis->publish(roomChannel, line("e9", 5, "one")); // a node never seen: it starts here
    redis->publish(roomChannel, line("e9", 5, "one")); // the same again
    redis->publish("quillo:chan:node:n1", line("e9", 4, "old")); // below what was delivered
    redis->publish(roomChannel, line("e9", 5 + 5'000'000, "far")); // far ahead
    redis->publish(roomChannel, line("e9", 6, "two"));
    redis->publish(roomChannel, line("e10", 1, "three")); // started again
    ASSERT_TRUE(loop.until([&] { return linesFrom(*a, "eve").size() >= 3; }));
    loop.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(linesFrom(*a, "eve"), (std::vector<std::string> { "one", "two", "three" }));
    EXPECT_EQ(linesFrom(*b, "eve"), (std::vector<std::string> { "one", "two", "three" }));
    const std::string page = status(0, "metrics");
    EXPECT_EQ(metric(page, "quillo_conference_cluster_duplicates_dropped_total" + label), duplicates + 2);
    EXPECT_EQ(metric(page, "quillo_conference_cluster_far_ahead_dropped_total" + label), 1);
    // The room still works both ways.
    b->call("send_public", { "bobby", "still here", "ENGLISH", "en", "ENGLISH", "en" });
    EXPECT_TRUE(loop.until([&] { return !linesFrom(*a, "bobby").empty(); }));
}

// One client on each of two nodes, so that each figure shows whether a node counts only what it
// holds: the cluster has two sessions here, but node 2 must report one.
TEST_F(ClusterTest, StatusListenerAnswersHealthAndMetricsPerNode)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    EXPECT_EQ(status(0, "healthz"), "ok\n");
    const std::string page = status(1, "metrics");
    EXPECT_EQ(metric(page, "quillo_conference_sessions{node=\"n2\"}"), 1) << page;
    EXPECT_EQ(metric(page, "quillo_conference_rooms{node=\"n2\"}"), 1);
    EXPECT_EQ(metric(page, "quillo_conference_fanout_backlog{node=\"n2\"}"), 0) << "nothing left to send at rest";
    // The value itself depends on the machine. Zero or more only shows that the series is there,
    // as metric() gives -1 when it is not.
    EXPECT_GE(metric(page, "quillo_conference_redis_round_trip_seconds{node=\"n2\"}"), 0);
    EXPECT_GT(metric(page, "quillo_conference_bytes_in_total{node=\"n2\"}"), 0);
    EXPECT_NE(page.find("# TYPE quillo_conference_calls_refused_total counter"), std::string::npos);
}

// The video messages that reached a player, as their bytes.
std::vector<rtmp::Bytes> videoOf(const ScriptedClient& client)
{
    // The frames keep their order of arrival. The call test relies on it: index 0 is the codec
    // header and index 1 the key frame behind it.
    std::vector<rtmp::Bytes> frames;
    for (const auto& m : client.media()) {
        if (m.kind == 'v')
            frames.push_back(*m.body);
    }
    return frames;
}

// A codec header and a key frame, each different per sender, so that a player can tell whose
// stream it got.
std::vector<rtmp::Bytes> videoFrames(std::byte tag)
{
    const std::vector<std::byte> sps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, tag };
    const std::vector<std::byte> pps { std::byte { 0x68 }, std::byte { 0xce } };
    const std::vector<std::byte> nal { std::byte { 0x65 }, tag, std::byte { 0x01 } };
    const rtmp::ByteSpan nalSpan(nal);
    return { rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(sps, pps)),
        rtmp::flv::makeAvcNaluPacket(true, 0, std::span(&nalSpan, 1)) };
}

// Ringing and accepting is enough here to make anna and bobby partners. Carla is in the same room
// but not in the call, so she must be refused.
TEST_F(ClusterTest, ACallAcrossNodesPlaysBothWaysEachStreamPulledOnce)
{
    auto a = joined(0, anna, room);
    auto b = joined(1, bobby, room);
    auto c = joined(2, carla, room);
    a->call("request_private_call", { "anna", bobby.id });
    ASSERT_TRUE(loop.until([&] { return !b->received("receivePrivate_request_call").empty(); }));
    b->call("private_call_acsepted", { "bobby", anna.id });
    ASSERT_TRUE(loop.until([&] { return !a->received("receivePrivate_call_acsepted").empty(); }));

    // bobby plays before anna publishes (the partner who plays as soon as the call is
    // accepted); anna plays bobby's stream once it is there.
    ASSERT_EQ(b->play("anna"), "NetStream.Play.Start");
    // The id is read right after each play or publish, because the same client opens another
    // stream below and streamId() is asked again for that one.
    const std::uint32_t bobbyPlays = b->streamId();
    ASSERT_EQ(a->publish("anna"), "NetStream.Publish.Start");
    std::uint32_t annaStream = a->streamId();
    ASSERT_EQ(b->publish("bobby"), "NetStream.Publish.Start");
    const std::uint32_t bobbyStream = b->streamId();
    ASSERT_EQ(a->play("bobby"), "NetStream.Play.Start");
    auto b2 = joined(1, bobby, room); // a second player of anna's stream on node 2
    ASSERT_EQ(b2->play("anna"), "NetStream.Play.Start");
    EXPECT_EQ(c->play("anna"), "NetStream.Play.Failed") << "the call-partner rule holds on every node";

    const auto annaFrames = videoFrames(std::byte { 0x1a });
    const auto bobbyFrames = videoFrames(std::byte { 0x2b });
    // The pull may still be connecting: send until the frames arrive.
    ASSERT_TRUE(loop.until([&] {
        // Header and frame are sent in every round, so whichever round the pull is ready for, the
        // player still gets a complete pair. Two messages are enough to end the wait.
        for (const auto& frame : annaFrames)
            a->session().sendVideo(annaStream, 40, rtmp::makeShared(rtmp::Bytes(frame)));
        for (const auto& frame : bobbyFrames)
            b->session().sendVideo(bobbyStream, 40, rtmp::makeShared(rtmp::Bytes(frame)));
        loop.runFor(std::chrono::milliseconds(100));
        return videoOf(*b).size() >= 2 && videoOf(*b2).size() >= 2 && videoOf(*a).size() >= 2;
    }));
    for (const ScriptedClient* player : { b.get(), b2.get() })
        EXPECT_EQ(videoOf(*player)[1], annaFrames[1]) << "anna's key frame, as she sent it";
    EXPECT_EQ(videoOf(*a)[1], bobbyFrames[1]);
    EXPECT_TRUE(videoOf(*c).empty());

    // anna stops publishing and starts again: the players on node 2 hear both and get her
    // new frames through the same pull.
    auto statusSeen = [](const ScriptedClient& client, const std::string& code) {
        const auto& s = client.streamStatus();
        return std::count(s.begin(), s.end(), code);
    };
    a->session().deleteStream(annaStream);
    ASSERT_TRUE(loop.until([&] { return statusSeen(*b2, "NetStream.Play.UnpublishNotify") == 1; }));
    ASSERT_EQ(a->publish("anna"), "NetStream.Publish.Start");
    // The new publish has its own stream id, and the sends below take it from this variable; with
    // the old id they would go to the deleted stream.
    annaStream = a->streamId();
    ASSERT_TRUE(loop.until([&] { return statusSeen(*b2, "NetStream.Play.PublishNotify") >= 1; }));
    // Old frames are still in the list, so only growth counts: with 6 before, 8 shows that a new
    // header and key frame have come through.
    const std::size_t before = videoOf(*b2).size();
    ASSERT_TRUE(loop.until([&] {
        for (const auto& frame : annaFrames)
            a->session().sendVideo(annaStream, 80, rtmp::makeShared(rtmp::Bytes(frame)));
        loop.runFor(std::chrono::milliseconds(100));
        return videoOf(*b2).size() >= before + 2;
    }));

    // On node 1: anna playing bobby's pulled stream, and one pull of anna's stream by node 2 for
    // both of its players.
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_players{node=\"n1\"}"), 2);
    b->session().deleteStream(bobbyPlays);
    // Nothing is expected to change, so there is no event to wait for; the pause gives a pull that
    // wrongly ended time to show in the figure.
    loop.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_players{node=\"n1\"}"), 2) << "b2 still plays";
    b2->kill();
    // The one player left is anna, who still plays bobby's stream.
    EXPECT_TRUE(loop.until([&] { return metric(status(0, "metrics"), "quillo_conference_players{node=\"n1\"}") == 1; }))
        << "the pull ends with the last player";

    // The call's end stops the cross-node play, and with it the pull of bobby's stream.
    b->call("stop_private_call", { "bobby", anna.id });
    EXPECT_TRUE(loop.until([&] {
        const auto& s = a->streamStatus();
        return std::find(s.begin(), s.end(), "NetStream.Play.Stop") != s.end();
    }));
    // Bobby's own play was deleted and b2 is gone, so the last player on node 2 was node 1's pull
    // on anna's behalf, and the figure must fall to 0.
    EXPECT_TRUE(loop.until([&] { return metric(status(1, "metrics"), "quillo_conference_players{node=\"n2\"}") == 0; }));
}

// Nodes that serve only RTMPS pull each other's streams over RTMPS: the origin's advertised
// address says rtmps://, and the puller checks its certificate against --peer-ca. A node that
// does not trust the origin's CA gets nothing, and says why.
TEST_F(ClusterTest, TlsNodesPullOverRtmpsFromTrustedPeersOnly)
{
    quillo::test::TestCertificates certs(servers->folder() / "certs");
    auto tlsNode = [&](int node, bool trusting) {
        auto flags = nodeFlags(node);
        flags.insert(flags.end(), { "--tls-cert", certs.cert.string(), "--tls-key", certs.key.string() });
        if (trusting)
            flags.insert(flags.end(), { "--peer-ca", certs.ca.string() });
        return std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, flags);
    };
    auto origin = tlsNode(3, true);
    auto puller = tlsNode(4, true);
    auto doubter = tlsNode(5, false);
    std::string error;
    const auto trust = rtmp::asio::makeClientTlsContext(certs.ca.string(), error);
    ASSERT_TRUE(trust) << error;
    auto joinedOver = [&](ServerProcess& node, const Account& account) {
        EXPECT_EQ(node.url().rfind("rtmps://", 0), 0u) << node.url();
        auto client = std::make_unique<ScriptedClient>(loop, node.port(), room, account);
        client->useTls(trust);
        EXPECT_TRUE(client->join()) << account.name << ": " << client->status() << " " << client->closeReason();
        return client;
    };
    auto a = joinedOver(*origin, anna);
    auto b = joinedOver(*puller, bobby);
    auto c = joinedOver(*doubter, carla);
    auto callBetween = [&](ScriptedClient& caller, const Account& from, ScriptedClient& callee, const Account& to) {
        // This request, not an earlier caller's: an accept that overtakes its request links nothing.
        const std::size_t before = callee.received("receivePrivate_request_call").size();
        caller.call("request_private_call", { from.name, to.id });
        ASSERT_TRUE(loop.until([&] { return callee.received("receivePrivate_request_call").size() > before; }));
        callee.call("private_call_acsepted", { to.name, from.id });
        ASSERT_TRUE(loop.until([&] { return !caller.received("receivePrivate_call_acsepted").empty(); }));
    };
    callBetween(*b, bobby, *a, anna);
    callBetween(*c, carla, *a, anna);
    ASSERT_EQ(a->publish("anna"), "NetStream.Publish.Start");
    const std::uint32_t annaStream = a->streamId();
    ASSERT_EQ(b->play("anna"), "NetStream.Play.Start");
    ASSERT_EQ(c->play("anna"), "NetStream.Play.Start");
    const auto frames = videoFrames(std::byte { 0x3c });
    ASSERT_TRUE(loop.until([&] {
        for (const auto& frame : frames)
            a->session().sendVideo(annaStream, 40, rtmp::makeShared(rtmp::Bytes(frame)));
        loop.runFor(std::chrono::milliseconds(100));
        const auto got = videoOf(*b);
        return std::find(got.begin(), got.end(), frames[1]) != got.end();
    })) << "the pull over RTMPS brings anna's frames to node n5";
    const auto got = videoOf(*b);
    EXPECT_NE(std::find(got.begin(), got.end(), frames[1]), got.end()) << "anna's key frame, as she sent it";
    // The doubting node's pull fails its TLS check: carla's play ends, and no frame came.
    EXPECT_TRUE(loop.until([&] {
        const auto& s = c->streamStatus();
        return std::find(s.begin(), s.end(), "NetStream.Play.Stop") != s.end()
            || std::find(s.begin(), s.end(), "NetStream.Play.Failed") != s.end();
    })) << "carla is told the stream ended";
    EXPECT_TRUE(videoOf(*c).empty());
}

// The node-to-node connect: only a token made with the shared secret, for this node and for one
// stream, once; even then the connection plays only that stream, only if it is published on
// this node, and never joins a room. A token captured on one node's link is worth nothing on
// another node, a second time, or for another user's stream.
TEST_F(ClusterTest, NodeTokensAreBoundToTheirNodeTheirStreamAndOneUse)
{
    auto a = joined(0, anna, room);
    ASSERT_EQ(a->publish("anna"), "NetStream.Publish.Start");
    auto b = joined(0, bobby, room);
    ASSERT_EQ(b->publish("bobby"), "NetStream.Publish.Start");
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const TokenKey key(servers->secret());
    const TokenKey stranger(std::vector<unsigned char> { 's', 'e', 'c', 'r', 'e', 't' });
    const std::string captured = makeNodeToken(key, "n2", "n1", "anna", now);
    const std::string forCarla = makeNodeToken(key, "n2", "n1", "carla", now);
    struct Case {
        std::string what;
        int on; // the node connected to
        std::string token;
        std::string status;
        std::string plays = {}; // the stream asked for, when connected
        std::string answer = {}; // and the answer
    };
    const std::vector<Case> cases {
        { "fresh, for this node and this stream", 0, captured, "NetConnection.Connect.Success", "anna", "NetStream.Play.Start" },
        { "the same token again", 0, captured, "NetConnection.Connect.Rejected" },
        { "the same token at another node", 1, captured, "NetConnection.Connect.Rejected" },
        { "made for another node", 0, makeNodeToken(key, "n2", "n3", "anna", now), "NetConnection.Connect.Rejected" },
        { "for one stream, playing another", 0, makeNodeToken(key, "n2", "n1", "anna", now), "NetConnection.Connect.Success",
            "bobby", "NetStream.Play.Failed" },
        { "for a stream not published here", 0, forCarla, "NetConnection.Connect.Success", "carla", "NetStream.Play.Failed" },
        { "from this node itself", 0, makeNodeToken(key, "n1", "n1", "anna", now), "NetConnection.Connect.Rejected" },
        { "another secret", 0, makeNodeToken(stranger, "n2", "n1", "anna", now), "NetConnection.Connect.Rejected" },
        { "expired", 0, makeNodeToken(key, "n2", "n1", "anna", now - std::chrono::minutes(5)), "NetConnection.Connect.Rejected" },
        { "the earlier form, bound to nothing", 0, "qn1.bjI.9999999999.AAAA", "NetConnection.Connect.Rejected" },
        { "a client's session token", 0, anna.token, "NetConnection.Connect.Rejected" },
    };
    for (const Case& c : cases) {
        ScriptedClient peer(loop, node(c.on).port(), "relay", anna);
        peer.connect(std::vector<AmfValue> { c.token });
        ASSERT_TRUE(loop.until([&] { return !peer.status().empty(); })) << c.what;
        EXPECT_EQ(peer.status(), c.status) << c.what;
        if (peer.connected()) {
            EXPECT_EQ(peer.play(c.plays), c.answer) << c.what;
            const auto list = peer.request("getUserList");
            EXPECT_TRUE(!list || !list->ok) << "a node connection is in no room: " << c.what;
        }
    }
    EXPECT_EQ(namesIn(a->request("getUserList")), (std::set<std::string> { "anna", "bobby" }));
}

// Starting: Redis unreachable, a node id in use, flags that do not fit: a clear error, no node.
TEST_F(ClusterTest, StartIsRefusedWithAClearError)
{
    const std::string closed = "redis://127.0.0.1:" + std::to_string(quillo::test::freePort());
    struct Case {
        std::vector<std::string> flags;
        int exit;
        std::string says;
    };
    const std::vector<Case> cases {
        { { "--redis", closed, "--node-id", "n7" }, 1, "unreachable" },
        { { "--redis", redis->url(), "--node-id", "n2" }, 1, "in use" },
        { { "--redis", "http://127.0.0.1:1", "--node-id", "n7" }, 2, "redis://HOST:PORT" },
        { { "--redis", redis->url() }, 2, "--node-id" },
        { { "--redis", redis->url(), "--node-id", "bad id!" }, 2, "--node-id" },
        { { "--node-id", "n7" }, 2, "--redis" },
    };
    for (const Case& c : cases) {
        const std::string log = servers->folder().string() + "/refused.log";
        std::vector<std::string> argv { QUILLO_CONFERENCE_BINARY, "--listen", "127.0.0.1:0", "--secret-file",
            servers->secretFile() };
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        quillo::test::ChildProcess process(
            argv, { .out = quillo::test::Stream::toFile(log), .err = quillo::test::Stream::toFile(log) });
        const auto status = process.wait(std::chrono::seconds(10));
        ASSERT_TRUE(status) << c.flags[1] << ": still running";
        EXPECT_EQ(quillo::test::exitCode(*status), c.exit) << quillo::test::readFile(log);
        EXPECT_NE(quillo::test::readFile(log).find(c.says), std::string::npos) << quillo::test::readFile(log);
    }
}

// A Redis that asks for a password (requirepass): a node sends it with AUTH, from the address or
// from a file; without it, or with a wrong one, the node does not start and says why, never
// showing the password.
TEST_F(ClusterTest, ARedisWithAPasswordIsJoinedWithIt)
{
    const std::string password = "s3cret-p%w";
    const std::string file = servers->folder().string() + "/redis-password";
    std::ofstream(file) << password << "\n";
    struct Refused {
        std::vector<std::string> flags;
        std::string says;
    };
    const std::string address = "127.0.0.1:" + std::to_string(redis->port());
    ASSERT_EQ(redis->command("CONFIG SET requirepass " + password), "+OK");
    const std::vector<Refused> refused {
        { { "--redis", redis->url() }, "NOAUTH" },
        { { "--redis", "redis://:not-the-pw-123@" + address }, "refused the password" },
    };
    for (const Refused& c : refused) {
        const std::string log = servers->folder().string() + "/refused.log";
        std::vector<std::string> argv { QUILLO_CONFERENCE_BINARY, "--listen", "127.0.0.1:0", "--secret-file",
            servers->secretFile(), "--node-id", "n8" };
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        quillo::test::ChildProcess process(
            argv, { .out = quillo::test::Stream::toFile(log), .err = quillo::test::Stream::toFile(log) });
        const auto status = process.wait(std::chrono::seconds(10));
        ASSERT_TRUE(status) << c.flags[1] << ": still running";
        const std::string said = quillo::test::readFile(log);
        EXPECT_EQ(quillo::test::exitCode(*status), 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("not-the-pw-123"), std::string::npos) << "the password is never shown: " << said;
    }
    // From a file, and in the address (percent-escaped): both nodes join and share the room.
    auto fromFile = nodeFlags(3);
    fromFile[std::find(fromFile.begin(), fromFile.end(), "--redis") - fromFile.begin() + 1] = redis->url();
    fromFile.insert(fromFile.end(), { "--redis-password-file", file });
    auto inAddress = nodeFlags(4);
    inAddress[std::find(inAddress.begin(), inAddress.end(), "--redis") - inAddress.begin() + 1]
        = "redis://:s3cret-p%25w@" + address;
    ServerProcess n4(QUILLO_CONFERENCE_BINARY, fromFile);
    ServerProcess n5(QUILLO_CONFERENCE_BINARY, inAddress);
    ScriptedClient a(loop, n4.port(), room, anna);
    ScriptedClient b(loop, n5.port(), room, bobby);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    a.call("changeProfil", { "anna", true, "user", true, true });
    b.call("changeProfil", { "bobby", true, "user", true, true });
    EXPECT_TRUE(listBecomes(a, { "anna", "bobby" })) << "the nodes share the room through the password-protected Redis";
}

} // namespace
} // namespace quillo::conference::test

namespace quillo::conference::test {
namespace {

// A video room across two nodes: six members publish, each plays the other five; each stream
// is pulled once per node however many play it there; the seats hold across the nodes (a tenth
// publisher is refused wherever it connects); the owner switching the room off ends every play.
TEST_F(ClusterTest, AVideoRoomAcrossTwoNodesEachPlaysEveryOtherMemberThroughOnePullPerNode)
{
    Account owner;
    const std::string studio = servers->makeRoom(&owner);
    auto switchVideo = [&](const char* video) {
        for (const auto& [name, value] :
            servers->post("api/rooms/video", { { "roomid", studio }, { "video", video }, { "token", owner.token } })) {
            if (name == "status")
                return value;
        }
        return std::string("<no status>");
    };
    ASSERT_EQ(switchVideo("1"), "ok");

    constexpr int kMembers = 6;
    std::vector<Account> people;
    std::vector<std::unique_ptr<ScriptedClient>> members;
    std::vector<std::uint32_t> published;
    for (int i = 0; i < kMembers; ++i) {
        people.push_back(servers->registerAccount("member" + std::to_string(i)));
        members.push_back(joined(i < kMembers / 2 ? 0 : 1, people.back(), studio));
        ASSERT_EQ(members.back()->publish(people.back().name), "NetStream.Publish.Start") << i;
        published.push_back(members.back()->streamId());
    }
    // plays[i]: the stream id of player i -> whose stream it plays
    std::vector<std::map<std::uint32_t, int>> plays(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        for (int j = 0; j < kMembers; ++j) {
            if (i == j)
                continue;
            ASSERT_EQ(members[i]->play(people[j].name), "NetStream.Play.Start") << i << " plays " << j;
            plays[i][members[i]->streamId()] = j;
        }
    }
    std::vector<std::vector<rtmp::Bytes>> frames;
    for (int j = 0; j < kMembers; ++j)
        frames.push_back(videoFrames(std::byte { static_cast<unsigned char>(0x40 + j) }));
    // Whether player i got publisher j's key frame on the stream that plays j.
    auto got = [&](int i, int j) {
        for (const auto& m : members[i]->media()) {
            auto it = plays[i].find(m.streamId);
            if (m.kind == 'v' && it != plays[i].end() && it->second == j && *m.body == frames[j][1])
                return true;
        }
        return false;
    };
    ASSERT_TRUE(loop.until(
        [&] {
            for (int j = 0; j < kMembers; ++j) {
                for (const auto& frame : frames[j])
                    members[j]->session().sendVideo(published[j], 40, rtmp::makeShared(rtmp::Bytes(frame)));
            }
            loop.runFor(std::chrono::milliseconds(100));
            for (int i = 0; i < kMembers; ++i) {
                for (int j = 0; j < kMembers; ++j) {
                    if (i != j && !got(i, j))
                        return false;
                }
            }
            return true;
        },
        std::chrono::seconds(30)))
        << "every member sees every other member's picture";
    for (int i = 0; i < kMembers; ++i) {
        for (const auto& m : members[i]->media())
            EXPECT_TRUE(m.kind != 'v' || plays[i].contains(m.streamId)) << "nothing arrives on a stream not played";
    }
    // Each node pulls each of the three streams published on the other once, not once per
    // player (9); its players: its members' 15 plays and the other node's 3 pulls.
    for (int n = 0; n < 2; ++n) {
        const std::string label = "{node=\"n" + std::to_string(n + 1) + "\"}";
        const std::string page = status(n, "metrics");
        EXPECT_EQ(metric(page, "quillo_conference_pulls" + label), 3) << "node " << n + 1;
        EXPECT_EQ(metric(page, "quillo_conference_players" + label), 18) << "node " << n + 1;
    }

    // Four more publish at once, two on each node: nine seats in all hold across the nodes
    // whatever the order the requests arrive in; exactly one of the four is refused.
    std::vector<std::unique_ptr<ScriptedClient>> more;
    std::vector<std::string> names;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        const Account extra = servers->registerAccount("extra" + std::to_string(i));
        names.push_back(extra.name);
        more.push_back(joined(i % 2, extra, studio));
        auto created = std::make_shared<std::optional<std::uint32_t>>();
        more.back()->session().createStream([created](std::optional<std::uint32_t> id) { *created = id.value_or(0); });
        ASSERT_TRUE(loop.until([&] { return created->has_value(); }));
        ids.push_back(**created);
    }
    for (std::size_t i = 0; i < more.size(); ++i)
        more[i]->session().publish(ids[i], names[i]);
    ASSERT_TRUE(loop.until([&] { return std::ranges::all_of(more, [](const auto& m) { return !m->streamStatus().empty(); }); }));
    int started = 0;
    for (const auto& m : more) {
        if (m->streamStatus().front() == "NetStream.Publish.Start") {
            ++started;
        } else {
            EXPECT_EQ(m->streamStatus().front(), "NetStream.Publish.BadName");
            EXPECT_EQ(m->lastStreamDescription(), "the room's video is full");
        }
    }
    EXPECT_EQ(started, 3);
    EXPECT_EQ(metric(status(0, "metrics"), "quillo_conference_video_publishes_refused_total{node=\"n1\"}")
            + metric(status(1, "metrics"), "quillo_conference_video_publishes_refused_total{node=\"n2\"}"),
        1);

    // Switched off: every play of the room ends on both nodes, and with them the pulls.
    ASSERT_EQ(switchVideo("0"), "ok");
    auto stops = [](const ScriptedClient& client) {
        const auto& s = client.streamStatus();
        return std::count(s.begin(), s.end(), "NetStream.Play.Stop");
    };
    EXPECT_TRUE(loop.until([&] { return std::ranges::all_of(members, [&](const auto& m) { return stops(*m) == kMembers - 1; }); },
        std::chrono::seconds(30)));
    for (int n = 0; n < 2; ++n) {
        const std::string label = "{node=\"n" + std::to_string(n + 1) + "\"}";
        EXPECT_TRUE(loop.until(
            [&] { return metric(status(n, "metrics"), "quillo_conference_players" + label) == 0; }, std::chrono::seconds(30)))
            << "node " << n + 1;
        EXPECT_EQ(metric(status(n, "metrics"), "quillo_conference_video_plays_ended_total" + label), 15) << "node " << n + 1;
    }
    EXPECT_EQ(members[0]->play(people[1].name), "NetStream.Play.Failed") << "no longer a video room";
}

} // namespace
} // namespace quillo::conference::test
