// The cluster's liveness decisions on a hand-moved clock, against a real redis-server: a node
// whose key is gone is taken out only once the TTL has passed on this node's clock since it
// connected, and a node whose own key went missing writes its entries again at once but
// announces its participants only after the others have had a TTL to come back. Redis's own
// expiry is not waited for: the test deletes the key as the expiry would. Last, the catching up
// after an outage between two nodes that had not heard from each other yet.
#include "conference/Participant.h"
#include "conference/cluster/RedisCluster.h"
#include "support/servers/ManualTime.h"
#include "support/servers/NullPeer.h"
#include "support/servers/RedisServer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace quillo::conference {
namespace {

using namespace std::chrono_literals;

class ClusterClockTest : public ::testing::Test {
protected:
    // The nodes live in this process, and hiredis writes with write(): a Redis that goes away
    // under a pending write raises SIGPIPE, which quillo-conference ignores and so must we.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    std::unique_ptr<RedisCluster> node(const std::string& id)
    {
        RedisClusterOptions options;
        options.address = { "127.0.0.1", redis.port() };
        options.nodeId = id;
        options.ttl = 3000ms;
        options.heartbeat = 10ms; // the loop's own timer: only how often the decisions are made
        options.clock = time.clock();
        auto cluster = std::make_unique<RedisCluster>(io, options);
        EXPECT_EQ(cluster->start(), "");
        cluster->setInbox([this, id](const RemoteCall& call) {
            heard.push_back(
                id + " " + call.name + " " + (call.args.size() > 1 && call.args[1].isString() ? call.args[1].string() : ""));
            return true;
        });
        return cluster;
    }

    // Runs the loop until `done`, for at most `limit` of real time.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 2000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            io.restart();
            io.run_for(5ms);
        }
        return done();
    }
    void runFor(std::chrono::milliseconds span)
    {
        until([] { return false; }, span);
    }

    std::unique_ptr<Participant> member(
        const std::string& node, ConnectionId key, const std::string& id, const std::string& name, const std::string& room)
    {
        auto p = std::make_unique<Participant>(key, peer, node);
        Profile profile;
        profile.id = id;
        profile.username = name;
        p->join(room, profile);
        return p;
    }

    quillo::test::RedisServer redis;
    quillo::test::ManualTime time;
    boost::asio::io_context io;
    NullPeer peer;
    std::vector<std::string> heard;
};

TEST_F(ClusterClockTest, AStoppedNodeIsTakenOutOnceTheTtlHasPassedOnThisNodesClock)
{
    auto n1 = node("n1");
    auto n2 = node("n2");
    auto anna = member("n1", 1, "7", "anna", "12");
    auto bobby = member("n2", 1, "8", "bobby", "12");
    n1->joined(*anna);
    n2->joined(*bobby);
    ASSERT_TRUE(until([&] { return n1->linkWhole() && n2->linkWhole(); }));
    EXPECT_EQ(redis.command("HLEN quillo:room:12"), ":2");

    n2.reset();
    redis.command("DEL quillo:alive:n2"); // as its expiry would
    runFor(100ms); // ten heartbeats, no time on the clock
    EXPECT_EQ(n1->counters().nodesReaped, 0u) << "a node may be reconnecting for a TTL after this one connected";
    EXPECT_EQ(redis.command("HLEN quillo:room:12"), ":2");

    time.advance(3001ms);
    ASSERT_TRUE(until([&] { return n1->counters().nodesReaped == 1; }));
    EXPECT_EQ(redis.command("HLEN quillo:room:12"), ":1");
    ASSERT_TRUE(until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::string> { "n1 removeuser bobby" })) << "its room heard its farewell";
}

TEST_F(ClusterClockTest, AMissingOwnKeyRewritesAtOnceAndAnnouncesOnceTheOthersHadTheirTime)
{
    auto n1 = node("n1");
    int rejoined = 0;
    n1->setRejoined([&] { ++rejoined; });
    auto anna = member("n1", 1, "7", "anna", "12");
    n1->joined(*anna);
    ASSERT_TRUE(until([&] { return n1->linkWhole(); }));
    const auto rebuildsBefore = n1->counters().rebuilds;

    redis.command("FLUSHALL"); // Redis lost everything, the connections stayed
    ASSERT_TRUE(until([&] { return redis.command("HLEN quillo:room:12") == ":1"; })) << "written again at once";
    EXPECT_GT(n1->counters().rebuilds, rebuildsBefore);
    runFor(50ms);
    EXPECT_EQ(rejoined, 0) << "the others may still be reconnecting";

    time.advance(3001ms);
    ASSERT_TRUE(until([&] { return rejoined == 1; }));
    runFor(50ms);
    EXPECT_EQ(rejoined, 1);
}

TEST_F(ClusterClockTest, TheLinkDownPastTheGraceIsToldOnceEachWay)
{
    auto n1 = node("n1");
    std::vector<bool> told;
    n1->setLinkChanged([&](bool up) { told.push_back(up); });
    ASSERT_TRUE(until([&] { return n1->linkWhole(); }));

    redis.kill();
    ASSERT_TRUE(until([&] { return !n1->connected(); }));
    runFor(50ms);
    time.advance(1900ms);
    runFor(50ms);
    EXPECT_TRUE(told.empty()) << "within the grace";
    time.advance(200ms);
    ASSERT_TRUE(until([&] { return !told.empty(); }));
    time.advance(10s);
    runFor(50ms);
    EXPECT_EQ(told, (std::vector<bool> { false })) << "once";

    redis.start();
    ASSERT_TRUE(until([&] { return n1->linkWhole(); }, 5000ms));
    EXPECT_EQ(told, (std::vector<bool> { false, true }));
}

// Two nodes in one room, Redis gone before the second heard anything of the first: what the
// first said meanwhile still reaches the second, once and in order, when Redis is back (the
// second cannot ask for what it never knew of; the first's hello, or its hello back, makes it).
TEST_F(ClusterClockTest, LinesHeldDuringAnOutageReachANodeThatNeverHeardOfTheirOrigin)
{
    auto n1 = node("n1");
    auto n2 = node("n2");
    auto anna = member("n1", 1, "7", "anna", "12");
    auto bobby = member("n2", 1, "8", "bobby", "12");
    n1->joined(*anna);
    n2->joined(*bobby);
    ASSERT_TRUE(until([&] { return n1->linkWhole() && n2->linkWhole(); }));

    redis.kill();
    ASSERT_TRUE(until([&] { return !n1->connected() && !n2->connected(); }));
    for (int i = 0; i < 3; ++i) {
        const std::array<rtmp::AmfValue, 6> line { "anna", "line " + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" };
        n1->toRoom("12", "receivePublicMsg", line);
    }
    EXPECT_EQ(n1->counters().messagesHeld, 3u);
    redis.start();
    ASSERT_TRUE(until([&] { return heard.size() >= 3; }, 5000ms));
    runFor(100ms);
    EXPECT_EQ(heard,
        (std::vector<std::string> { "n2 receivePublicMsg line 0", "n2 receivePublicMsg line 1", "n2 receivePublicMsg line 2" }));
}

} // namespace
} // namespace quillo::conference
