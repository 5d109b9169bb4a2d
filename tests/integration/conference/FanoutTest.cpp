// The real quillo-conference sending callbacks to many clients: big fan-outs go out in slices,
// yet every client hears everything in the order it was sent; an account that spends beyond its
// fan-out share is slowed, and its presence still reaches everyone. (That a small room is served
// between the slices is shown with the application's loop by hand: SlicedFanoutTest.)
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;

// A presence report's three flags from a number: consecutive numbers always differ, so that
// each report is a change.
struct State {
    bool video, online, rotation;
    explicit State(int i)
        : video(i & 1)
        , online(i & 2)
        , rotation(i & 4)
    {
    }
    bool operator==(const State&) const = default;
};

std::vector<rtmp::AmfValue> report(const std::string& name, int i)
{
    const State s(i);
    return { name, s.video, "user", s.online, s.rotation };
}

bool flag(const rtmp::AmfValue& value)
{
    return value.isBoolean() ? value.asBoolean() : value.isString() && value.string() == "true";
}

// What a client heard of one account, in order: "P<state>" for its presence reports (callback
// `presence`), "L<text>" for its public lines.
std::vector<std::string> heardOf(
    const ScriptedClient& client, const Account& of, const std::string& presence = "changeProfilGlobal")
{
    std::vector<std::string> out;
    for (const Received& r : client.callbacks()) {
        if (r.name == presence && r.args.size() == 6 && r.args[0].isString() && r.args[0].string() == of.id) {
            const int state = (flag(r.args[2]) ? 1 : 0) | (flag(r.args[4]) ? 2 : 0) | (flag(r.args[5]) ? 4 : 0);
            out.push_back("P" + std::to_string(state));
        } else if (r.name == "receivePublicMsg" && r.args.size() > 1 && r.args[0].isString() && r.args[0].string() == of.name
            && r.args[1].isString()) {
            out.push_back("L" + r.args[1].string());
        }
    }
    return out;
}

std::string presenceOf(int i)
{
    return "P" + std::to_string(i & 7);
}

class FanoutTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> flags)
    {
        servers = std::make_unique<ConferenceServers>(std::move(flags));
        bigRoom = servers->makeRoom();
        smallRoom = servers->makeRoom();
    }

    std::unique_ptr<ScriptedClient> joined(const Account& account, const std::string& room, Loop& on)
    {
        auto client = std::make_unique<ScriptedClient>(on, servers->conferencePort(), room, account);
        EXPECT_TRUE(client->join()) << client->status();
        return client;
    }

    // count connections of one account, in the big room.
    std::vector<std::unique_ptr<ScriptedClient>> crowd(int count)
    {
        const Account many = servers->registerAccount("crowd");
        std::vector<std::unique_ptr<ScriptedClient>> clients;
        for (int i = 0; i < count; ++i)
            clients.push_back(joined(many, bigRoom, loop));
        return clients;
    }

    std::unique_ptr<ConferenceServers> servers;
    std::string bigRoom;
    std::string smallRoom;
    Loop loop;
};

// Budgets that never bite, slices of two callbacks: every fan-out below is sliced.
std::vector<std::string> slicedFlags(int loops)
{
    return { "--io-threads", std::to_string(loops), "--fanout-slice", "2", "--fanout-per-second", "10000000", "--fanout-burst",
        "10000000", "--max-account-connections", "100" };
}

TEST_F(FanoutTest, EveryReceiverHearsSlicedBroadcastsAndLinesInTheirOrder)
{
    for (const int loops : { 0, 2 }) {
        SCOPED_TRACE(std::to_string(loops) + " I/O loops");
        start(slicedFlags(loops));
        auto big = crowd(8);
        const Account anna = servers->registerAccount("anna"); // speaks in the small room
        const Account carl = servers->registerAccount("carl"); // speaks in the big room
        auto annaClient = joined(anna, smallRoom, loop);
        auto bob = joined(servers->registerAccount("berta"), smallRoom, loop);
        auto carlClient = joined(carl, bigRoom, loop);
        // Both at once: anna's presence to everyone, each followed by a line to her room of two;
        // carl's line to the big room, each followed by his presence to everyone.
        constexpr int rounds = 20;
        std::vector<std::string> annaSaid, carlSaid, annaPresence, carlPresence;
        for (int i = 0; i < rounds; ++i) {
            annaClient->call("changeProfilGlobal", report(anna.name, i));
            annaClient->call("send_public", { anna.name, "a" + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
            carlClient->call("send_public", { carl.name, "c" + std::to_string(i), "ENGLISH", "en", "ENGLISH", "en" });
            carlClient->call("changeProfilGlobal", report(carl.name, i));
            annaSaid.insert(annaSaid.end(), { presenceOf(i), "La" + std::to_string(i) });
            carlSaid.insert(carlSaid.end(), { "Lc" + std::to_string(i), presenceOf(i) });
            annaPresence.push_back(presenceOf(i));
            carlPresence.push_back(presenceOf(i));
        }
        ASSERT_TRUE(loop.until(
            [&] {
                for (auto& c : big)
                    if (heardOf(*c, carl).size() < carlSaid.size() || heardOf(*c, anna).size() < annaPresence.size())
                        return false;
                return heardOf(*bob, anna).size() >= annaSaid.size() && heardOf(*bob, carl).size() >= carlPresence.size();
            },
            20s));
        EXPECT_EQ(heardOf(*bob, anna), annaSaid) << "her room hears her presence and lines in the order she sent them";
        EXPECT_EQ(heardOf(*bob, carl), carlPresence);
        for (auto& c : big) {
            EXPECT_EQ(heardOf(*c, carl), carlSaid) << "the big room hears carl's lines and presence in his order";
            EXPECT_EQ(heardOf(*c, anna), annaPresence);
        }
        big.clear();
        servers.reset();
    }
}

TEST_F(FanoutTest, PresenceBeyondTheShareIsSlowedYetReachesEveryone)
{
    // Seven accounts share 100 callbacks a second; a report to everyone costs 7 of a burst of 30.
    start({ "--fanout-per-second", "100", "--fanout-burst", "30" });
    std::vector<Account> accounts;
    std::vector<std::unique_ptr<ScriptedClient>> others;
    for (int i = 0; i < 6; ++i) {
        accounts.push_back(servers->registerAccount("other" + std::to_string(i)));
        others.push_back(joined(accounts.back(), bigRoom, loop));
    }
    const Account hostile = servers->registerAccount("hostile");
    auto flooder = joined(hostile, smallRoom, loop);

    constexpr int reports = 40;
    for (int i = 0; i < reports; ++i)
        flooder->call("changeProfilGlobal", report(hostile.name, i));
    const std::string last = presenceOf(reports - 1);
    ASSERT_TRUE(loop.until(
        [&] {
            for (auto& c : others) {
                const auto heard = heardOf(*c, hostile);
                if (heard.empty() || heard.back() != last)
                    return false;
            }
            return true;
        },
        10s))
        << "the latest presence reaches everyone once the account's debt is paid";
    EXPECT_GE(heardOf(*flooder, hostile).size(), static_cast<std::size_t>(reports)) << "the sender hears every echo";
    for (auto& c : others) {
        const auto heard = heardOf(*c, hostile);
        EXPECT_LT(heard.size(), 12u) << "slowed to the account's share";
        // In the order sent: a subsequence of the reports.
        std::size_t next = 0;
        for (const std::string& state : heard) {
            while (next < reports && presenceOf(static_cast<int>(next)) != state)
                ++next;
            EXPECT_LT(next, static_cast<std::size_t>(reports)) << state << " out of order";
            ++next;
        }
    }
    EXPECT_FALSE(flooder->closed()) << "slowed, not cut";
    // The others keep their own share.
    others[0]->call("changeProfilGlobal", report(accounts[0].name, 5));
    EXPECT_TRUE(loop.until([&] { return heardOf(*others[1], accounts[0]) == std::vector<std::string> { presenceOf(5) }; }));
}

} // namespace
} // namespace quillo::conference::test
