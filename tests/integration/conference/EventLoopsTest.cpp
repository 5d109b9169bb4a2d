// The real quillo-conference with its connections on the room logic's own thread, and spread over
// one and over four event loops:
// a room's messages keep one order for every member whatever loop their senders are on, a
// reader that stops reading costs no one else, and connections that vanish while the room
// logic sends to them cost nothing but themselves.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;

// Generous call and fan-out budgets: the bursts below are the point, not abuse.
std::vector<std::string> flagsFor(int loops)
{
    return { "--io-threads", std::to_string(loops), "--calls-per-second", "5000", "--call-burst", "5000", "--fanout-per-second",
        "10000000", "--fanout-burst", "10000000", "--max-chat-bytes", "60000", "--max-queue-bytes", "1048576" };
}

// The texts of the public messages a client heard, in order.
std::vector<std::string> heard(const ScriptedClient& client)
{
    std::vector<std::string> texts;
    for (const Received& r : client.received("receivePublicMsg"))
        texts.push_back(r.args.size() > 1 && r.args[1].isString() ? r.args[1].string() : "?");
    return texts;
}

std::size_t heardCount(const ScriptedClient& client)
{
    return client.received("receivePublicMsg").size();
}

class EventLoopsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        servers = std::make_unique<ConferenceServers>(flagsFor(GetParam()));
        room = servers->makeRoom();
    }

    Account account(int i) { return servers->registerAccount("loops" + std::to_string(i)); }

    // count clients of new accounts in the room, joined one after the other (so that with
    // several loops neighbours in the list are on different loops).
    std::vector<std::unique_ptr<ScriptedClient>> joinRoom(int count, int first = 0)
    {
        std::vector<std::unique_ptr<ScriptedClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<ScriptedClient>(loop, servers->conferencePort(), room, account(first + i)));
            EXPECT_TRUE(clients.back()->join()) << clients.back()->status();
        }
        return clients;
    }

    std::unique_ptr<ConferenceServers> servers;
    std::string room;
    Loop loop;
};

TEST_P(EventLoopsTest, EveryMemberHearsTheRoomInOneOrder)
{
    constexpr int members = 8;
    constexpr int perSender = 40;
    auto clients = joinRoom(members);
    // Every member sends at once; the lines interleave on the way in.
    for (int i = 0; i < perSender; ++i)
        for (int k = 0; k < members; ++k)
            clients[k]->call(
                "send_public", { "x", std::to_string(k) + ":" + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
    const std::size_t total = members * perSender;
    ASSERT_TRUE(loop.until(
        [&] {
            for (auto& c : clients)
                if (heardCount(*c) < total)
                    return false;
            return true;
        },
        20s));
    const std::vector<std::string> first = heard(*clients[0]);
    for (auto& c : clients)
        EXPECT_EQ(heard(*c), first) << "every member hears the same order";
    // And each sender's lines in the order sent.
    std::map<std::string, int> next;
    for (const std::string& text : first) {
        const auto colon = text.find(':');
        ASSERT_NE(colon, std::string::npos) << text;
        const std::string sender = text.substr(0, colon);
        EXPECT_EQ(std::stoi(text.substr(colon + 1)), next[sender]++) << text;
    }
    EXPECT_EQ(next.size(), static_cast<std::size_t>(members));
}

TEST_P(EventLoopsTest, AReaderThatStopsCostsOnlyItself)
{
    // The slow reader joins first, on a loop of the test that is not run again: the server's
    // queue for it fills to the cap while the others, one of them on its loop, read on.
    Loop stalled;
    ScriptedClient slow(stalled, servers->conferencePort(), room, account(100));
    ASSERT_TRUE(slow.join());
    auto readers = joinRoom(5);
    const std::string big(50000, 'x');
    constexpr std::size_t lines = 200; // 10 MB for each member: well past the socket buffers
    constexpr std::size_t batch = 10; // 500 kB at a time: within the cap of a reader that reads
    for (std::size_t sent = 0; sent < lines; sent += batch) {
        for (std::size_t i = sent; i < sent + batch; ++i)
            readers[0]->call("send_public", { "x", big + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
        ASSERT_TRUE(loop.until([&] {
            for (auto& r : readers)
                if (heardCount(*r) < sent + batch)
                    return false;
            return true;
        })) << "the others hear every line, up to "
            << sent + batch;
    }
    for (auto& r : readers)
        EXPECT_EQ(heardCount(*r), lines);
    EXPECT_TRUE(loop.until([&] {
        for (auto& r : readers)
            if (r->received("removeuser").empty())
                return false;
        return true;
    })) << "the slow reader is cut at its queue's cap";
    EXPECT_TRUE(servers->conference().running());
}

TEST_P(EventLoopsTest, ConnectionsThatVanishWhileTheRoomSpeaksCostNothingElse)
{
    auto stay = joinRoom(3);
    int next = 10;
    for (int round = 0; round < 3; ++round) {
        auto leaving = joinRoom(4, next);
        next += 4;
        for (auto& c : stay)
            c->clear();
        constexpr std::size_t lines = 150;
        for (std::size_t i = 0; i < lines; ++i)
            stay[0]->call(
                "send_public", { "x", std::to_string(round) + "/" + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
        // While the room logic hands these lines out, the connections end on their loops.
        loop.runFor(2ms);
        for (auto& c : leaving)
            c->kill();
        ASSERT_TRUE(loop.until(
            [&] {
                for (auto& c : stay)
                    if (heardCount(*c) < lines || c->received("removeuser").size() < leaving.size())
                        return false;
                return true;
            },
            20s))
            << "round " << round;
        for (auto& c : stay)
            EXPECT_EQ(heardCount(*c), lines);
    }
    auto late = joinRoom(1, 99);
    const auto list = late[0]->request("getUserList", { "x" });
    ASSERT_TRUE(list && list->value().isObject());
    EXPECT_EQ(list->value().size(), stay.size() + 1) << "only the clients still there";
    EXPECT_TRUE(servers->conference().running());
}

INSTANTIATE_TEST_SUITE_P(Loops, EventLoopsTest, ::testing::Values(0, 1, 4),
    [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Loops"; });

} // namespace
} // namespace quillo::conference::test
