// A room's kept chat end to end on the servers: lines written through two conference nodes that
// share one Redis reach quillo-web (SQLite and PostgreSQL) once each, in order; members read
// pages and search them; bans, private lines, retention, the owner's switch and account deletion
// hold on both backends.

#include "ScriptedClient.h"
#include "WebTestServer.h"

#include "common/FormCodec.h"
#include "common/SecretFile.h"
#include "common/Token.h"
#include "support/process/ChildProcess.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RedisServer.h"
#include "support/servers/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::conference::test {
namespace {

using quillo::test::Backend;
using quillo::test::HttpClient;
using quillo::test::HttpReply;
using quillo::test::RedisServer;
using quillo::test::ServerProcess;
using quillo::test::WebTestServer;

// Runs a real web service, a Redis and two conference nodes for each test, and checks which chat
// lines the web service keeps and shows. Lines get in by two paths: scripted clients speak on the
// nodes, which pass the lines on, or the fixture's hand() posts a signed batch itself, which lets
// a test choose time and key. They come back through history and search replies, whose numbered
// form fields are turned into values of this struct. The helpers share webUrl(), so one test can
// swap the web service beneath them. Each test runs once per database backend.
struct Line {
    std::string id;
    std::string user;
    std::string msg;
    std::string marks;
};

std::vector<Line> linesOf(const HttpReply& reply)
{
    std::vector<Line> lines;
    // The leading zero makes an empty count parse as 0 instead of making stoi throw, and leaves
    // real counts alone: "4" becomes "04", which is still 4. A refused request can therefore be
    // read as an empty list.
    const int count = std::stoi("0" + reply.form("cant"));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        lines.push_back({ reply.form("id" + n), reply.form("user" + n), reply.form("msg" + n), reply.form("marks" + n) });
    }
    return lines;
}

std::vector<std::string> textsOf(const std::vector<Line>& lines)
{
    std::vector<std::string> texts;
    for (const Line& line : lines)
        texts.push_back(line.msg);
    return texts;
}

class ChatHistoryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        QUILLO_REQUIRE_BACKEND(GetParam());
        redis = std::make_unique<RedisServer>();
        web = std::make_unique<WebTestServer>(GetParam(), std::vector<std::string> { "--history-days", "30" });
        for (int node = 0; node < 2; ++node) {
            // Both nodes get the same secret file, web address and Redis, and differ only in their
            // id, n1 or n2. Port 0 leaves the choice of port to the system, so the tests ask the
            // process for the real one afterwards.
            nodes.push_back(std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY,
                std::vector<std::string> { "--listen", "127.0.0.1:0", "--secret-file", web->secretFile().string(),
                    "--stats-interval", "0", "--web-url", web->url(), "--redis", redis->url(), "--node-id",
                    "n" + std::to_string(node + 1), "--status", "127.0.0.1:0", "--history-delay", "0.05" }));
        }
        carla = account("carla");
        anna = account("anna");
        bob = account("bobby");
        room = makeRoom(carla, "Garden");
        otherRoom = makeRoom(anna, "Cellar");
    }

    Account account(const std::string& name)
    {
        const auto reply = HttpClient(webUrl()).post("api/register", { { "pseudo", name }, { "pass", "pw-" + name } });
        EXPECT_EQ(reply.form("status"), "ok") << reply.body;
        return { reply.form("id"), name, reply.form("token") };
    }

    // Creates a room and returns its id, which it takes from the last entry of the owner's room
    // list: a count of 1 gives the field "id0". Each owner here makes just one room, so the last
    // entry is the new one.
    std::string makeRoom(const Account& owner, const std::string& name)
    {
        HttpClient http(webUrl());
        EXPECT_EQ(http.post("api/rooms/create",
                          { { "owner", owner.name }, { "roomname", name }, { "type", "1" }, { "privacy", "0" },
                              { "description", name }, { "token", owner.token } })
                      .form("status"),
            "ok");
        const auto list = http.post("api/rooms", { { "owner", owner.name }, { "token", owner.token } });
        return list.form("id" + std::to_string(std::stoi(list.form("cant")) - 1));
    }

    // An empty `before` sets no upper bound; otherwise it is a line's id, and the page holds lines
    // older than that one, without the line itself.
    HttpReply history(const Account& who, const std::string& inRoom, const std::string& before = "")
    {
        return HttpClient(webUrl()).post(
            "api/rooms/history", { { "roomid", inRoom }, { "before", before }, { "token", who.token } });
    }
    HttpReply search(const Account& who, const std::string& inRoom, const std::string& words)
    {
        return HttpClient(webUrl()).post(
            "api/rooms/search", { { "roomid", inRoom }, { "words", words }, { "token", who.token } });
    }
    // Waits until the room's history holds `count` lines (bounded); returns them.
    std::vector<Line> historyOf(const Account& who, const std::string& inRoom, std::size_t count)
    {
        std::vector<Line> lines;
        // The wait ends at `count` lines or more, and the last reply is returned even if the time
        // runs out. Callers compare the whole list, so a missing line and a surplus one both show
        // up as a failure.
        loop.until([&] {
            lines = linesOf(history(who, inRoom));
            return lines.size() >= count;
        });
        return lines;
    }

    // A failed join is recorded but does not stop the test, and the client is returned all the
    // same.
    std::unique_ptr<ScriptedClient> joined(int node, const Account& who, const std::string& inRoom)
    {
        auto client = std::make_unique<ScriptedClient>(loop, nodes[static_cast<std::size_t>(node)]->port(), inRoom, who);
        EXPECT_TRUE(client->join()) << who.name << ": " << client->status();
        return client;
    }

    static void say(ScriptedClient& client, const Account& who, const std::string& text)
    {
        client.call("send_public", { who.name, text, "ENGLISH", "en", "GERMAN", "de" });
    }

    // Hands lines to the web service as a conference node does, signed with the shared secret.
    HttpReply hand(const std::vector<std::map<std::string, std::string>>& lines, bool signedRight = true)
    {
        std::string body;
        // Fields are numbered by the line's place in the batch, so the first line sends "room0"
        // and "text0" and the second "room1" and "text1". The count follows as "cant", the same
        // layout linesOf() reads in replies.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const auto& [name, value] : lines[i])
                form::appendEncoded(body, name + std::to_string(i), value);
        }
        form::appendEncoded(body, "cant", std::to_string(lines.size()));
        const auto secret = loadOrCreateSecret(web->secretFile());
        std::vector<unsigned char> key = secret;
        // Flipping one bit gives a key of the right length that differs from the shared one, so
        // the token is well formed and unexpired and only its signature is wrong.
        if (!signedRight)
            key[0] ^= 1;
        const auto expiry
            = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::minutes(5);
        form::appendEncoded(body, "token", makeToken(key, kServiceTokenId, "quillo-conference", expiry));
        return HttpClient(webUrl()).request(
            "POST", "api/conference/history", body, { "Content-Type: application/x-www-form-urlencoded" });
    }

    // Builds one line for hand(), addressed to `room` unless the caller overwrites that field.
    // `time` is in seconds since the epoch. `key` identifies the line: handing in a key that is
    // already stored adds nothing, so each new line needs its own.
    std::map<std::string, std::string> handed(
        const Account& who, const std::string& text, std::int64_t time, const std::string& key)
    {
        return { { "room", room }, { "author", who.id }, { "name", who.name }, { "text", text }, { "spracheFrom", "ENGLISH" },
            { "spracheFromKZ", "en" }, { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" }, { "key", key },
            { "time", std::to_string(time) } };
    }

    // Members are destroyed in reverse order, so the nodes go before the web service and Redis
    // they are connected to, and the loop outlives them all.
    Loop loop;
    std::unique_ptr<RedisServer> redis;
    std::unique_ptr<WebTestServer> web;
    std::unique_ptr<ServerProcess> zeroDays; // the same database served with --history-days 0
    // Once zeroDays is set, every helper talks to that server instead, with no change in the
    // tests' calls.
    std::string webUrl() const { return zeroDays ? zeroDays->url() : web->url(); }
    std::vector<std::unique_ptr<ServerProcess>> nodes;
    Account carla, anna, bob;
    std::string room, otherRoom;
};

TEST_P(ChatHistoryTest, LinesThroughTwoNodesAreKeptOnceInOrderAndPrivateOnesNever)
{
    // Both join before anything is said, so that bob's node really relays anna's lines and would
    // have the chance to keep them a second time.
    auto annaClient = joined(0, anna, room);
    auto bobClient = joined(1, bob, room);
    for (const char* text : { "one apple", "two pears", "three plums" })
        say(*annaClient, anna, text);
    annaClient->call("send_private", { anna.name, bob.id, "a secret for bob", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return bobClient->received("receivePublicMsg").size() == 3; }));
    ASSERT_TRUE(loop.until([&] { return !bobClient->received("receivePrivateMsg").empty(); }));
    EXPECT_EQ(textsOf(historyOf(bob, room, 3)), (std::vector<std::string> { "one apple", "two pears", "three plums" }));

    // bob's node relayed anna's lines to him: had it kept them too, they would be stored before
    // bob's own line, which his node hands over after them.
    say(*bobClient, bob, "four figs");
    // Asking for four lines makes the wait last until bob's own line is stored; by then any second
    // copies from his node would be in the list as well.
    const auto lines = historyOf(anna, room, 4);
    EXPECT_EQ(textsOf(lines), (std::vector<std::string> { "one apple", "two pears", "three plums", "four figs" }));
    EXPECT_EQ(lines.front().user, "anna");
    EXPECT_EQ(lines.back().user, "bobby");
    EXPECT_TRUE(linesOf(search(bob, room, "secret")).empty());
    EXPECT_TRUE(linesOf(history(anna, otherRoom)).empty());

    // Pages go back from a line: the one before "three plums" is where "two pears" ends a page.
    const auto before = linesOf(history(bob, room, lines[2].id));
    // lines[2] is "three plums", and the page stops short of it, which leaves the two lines before
    // it.
    EXPECT_EQ(textsOf(before), (std::vector<std::string> { "one apple", "two pears" }));
    // A line id of another room or none at all pages nothing of another room's.
    EXPECT_TRUE(linesOf(history(anna, otherRoom, lines[3].id)).empty());
    // The id need not belong to a stored line: it lies above all four, so all four come back.
    EXPECT_EQ(linesOf(history(bob, room, "999999999")).size(), 4u);

    const std::string metrics
        = HttpClient("http://127.0.0.1:" + std::to_string(nodes[0]->announcedPort("status on ")) + "/").get("metrics").body;
    // Three is anna's public lines alone. Her private line would have made it four, and bob's line
    // is counted on n2.
    EXPECT_NE(metrics.find("quillo_conference_history_handed_total{node=\"n1\"} 3"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("quillo_conference_history_dropped_total{node=\"n1\"} 0"), std::string::npos);
}

TEST_P(ChatHistoryTest, SearchFindsWholeWordsMarkedAndNeverReadsQuerySyntax)
{
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(hand({ handed(anna, "The quick brown fox", now, "k1"), handed(bob, "quick QUICK thinking", now, "k2"),
                       handed(anna, "Привет мир, hello", now, "k3"), handed(bob, "nothing here", now, "k4") })
                  .form("status"),
        "ok");
    // The same batch again (its answer was lost, say) keeps nothing twice.
    EXPECT_EQ(hand({ handed(anna, "The quick brown fox", now, "k1") }).form("stored"), "0");
    // The refusal covers the whole batch; the count of four lines at the end of this test confirms
    // that "forged" was not stored.
    EXPECT_EQ(hand({ handed(anna, "forged", now, "k9") }, false).form("status"), "denied");

    auto hits = linesOf(search(bob, room, "Quick"));
    ASSERT_EQ(textsOf(hits), (std::vector<std::string> { "quick QUICK thinking", "The quick brown fox" }));
    // Marks are start:length pairs counted from 0. In "quick QUICK thinking" the words start at 0
    // and 6 and are 5 long, giving "0:5,6:5"; in "The quick brown fox" the match starts at 4.
    EXPECT_EQ(hits[0].marks, "0:5,6:5");
    EXPECT_EQ(hits[1].marks, "4:5");
    EXPECT_EQ(textsOf(linesOf(search(bob, room, "quick fox"))), (std::vector<std::string> { "The quick brown fox" }));
    EXPECT_EQ(textsOf(linesOf(search(bob, room, "мир"))), (std::vector<std::string> { "Привет мир, hello" }));

    // Operators and quotes are only separators: never an error, never more than the words say.
    struct Case {
        const char* words;
        std::size_t hits;
    };
    // Each query is reduced to its words, and a line must hold all of them. "^fox -brown +the"
    // asks for fox, brown and the, so the minus excludes nothing and the first line matches.
    // "qui*" asks for the whole word qui, which no line has. "body:quick" and "NEAR(quick fox)"
    // fail because no line contains body or near. A query with no words at all finds nothing
    // instead of everything.
    const Case cases[] = {
        { "quick OR nothing", 0 }, // "or" is a word like any other, and every word is required
        { "\"quick\" (fox*", 1 },
        { "qui*", 0 },
        { "fox) (", 1 },
        { "^fox -brown +the", 1 },
        { "body:quick", 0 },
        { "NEAR(quick fox)", 0 },
        { "' ; DROP TABLE chat_lines; --", 0 },
        { "!!! && || :*", 0 },
        { "", 0 },
    };
    for (const Case& c : cases) {
        const auto reply = search(bob, room, c.words);
        EXPECT_EQ(reply.status, 200) << c.words;
        EXPECT_EQ(reply.form("status"), "ok") << c.words << ": " << reply.body;
        EXPECT_EQ(linesOf(reply).size(), c.hits) << c.words;
    }
    EXPECT_EQ(search(bob, room, std::string(4000, 'a')).form("status"), "invalid");
    // The explicit length keeps the zero byte and what follows: 5 + 1 + 3 = 9. Without it the
    // string would end at "quick", an ordinary query with two hits.
    EXPECT_EQ(search(bob, room, std::string("quick\0fox", 9)).form("status"), "invalid");
    EXPECT_EQ(textsOf(linesOf(history(bob, room))).size(), 4u);
}

// The steps build on each other, so their order matters: bob stays banned and anna's account stays
// deleted, which is why the later reads and lines use carla.
TEST_P(ChatHistoryTest, BansRetentionTheOwnersSwitchAndDeletionsForgetLines)
{
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t day = 24 * 60 * 60;
    // The first line is one day past the 30 kept. The batch as a whole is still answered with ok.
    ASSERT_EQ(hand({ handed(anna, "long ago", now - 31 * day, "old"), handed(anna, "anna was here", now, "a1"),
                       handed(bob, "bob was here", now, "b1") })
                  .form("status"),
        "ok");
    // Past the retention period nothing is shown.
    EXPECT_EQ(textsOf(linesOf(history(bob, room))), (std::vector<std::string> { "anna was here", "bob was here" }));
    EXPECT_EQ(history(bob, room).form("keep"), "1");
    EXPECT_EQ(history(bob, room).form("days"), "30");

    // Whom the owner bans reads nothing of the room; others' rooms stay readable for them.
    HttpClient http(webUrl());
    ASSERT_EQ(http.post("api/bans/add", { { "pseudo", carla.name }, { "bannuser", bob.name }, { "token", carla.token } })
                  .form("status"),
        "ok");
    EXPECT_EQ(history(bob, room).form("status"), "banned");
    EXPECT_EQ(search(bob, room, "here").form("status"), "banned");
    EXPECT_EQ(linesOf(history(bob, room)).size(), 0u);
    // This room belongs to anna, so it has to be read before her account is deleted below.
    EXPECT_EQ(history(bob, otherRoom).form("status"), "ok");
    EXPECT_EQ(history(bob, "424242").form("status"), "noroom");

    // A deleted account's lines go with it.
    ASSERT_EQ(http.post("api/account/delete", { { "pseudo", anna.name }, { "token", anna.token } }).form("status"), "ok");
    // bob's line is still there: a ban stops him reading the room but does not remove what he
    // said.
    EXPECT_EQ(textsOf(linesOf(history(carla, room))), (std::vector<std::string> { "bob was here" }));
    EXPECT_TRUE(linesOf(search(carla, room, "anna")).empty());

    // Only the owner clears or switches; switched off, the room keeps nothing new.
    EXPECT_EQ(http.post("api/rooms/history/clear", { { "roomid", room }, { "token", bob.token } }).form("status"), "denied");
    EXPECT_EQ(http.post("api/rooms/history/clear", { { "roomid", room }, { "token", carla.token } }).form("status"), "ok");
    EXPECT_TRUE(linesOf(history(carla, room)).empty());
    ASSERT_EQ(
        http.post("api/rooms/history/keep", { { "roomid", room }, { "keep", "0" }, { "token", carla.token } }).form("status"),
        "ok");
    EXPECT_EQ(hand({ handed(carla, "not kept", now, "c1") }).form("stored"), "0");
    EXPECT_EQ(history(carla, room).form("keep"), "0");
    ASSERT_EQ(
        http.post("api/rooms/history/keep", { { "roomid", room }, { "keep", "1" }, { "token", carla.token } }).form("status"),
        "ok");
    EXPECT_EQ(hand({ handed(carla, "kept again", now, "c2") }).form("stored"), "1");

    // The Lobby's owner is the administrator, who switches it with the command line.
    auto lobby = handed(carla, "in the lobby", now, "l1");
    lobby["room"] = "1";
    EXPECT_EQ(hand({ lobby }).form("stored"), "1");
    // Runs the web binary as a separate process on the database the server is using, and returns
    // its exit code. The history checks that follow show that the running server picks up the
    // change without a restart.
    const auto command = [&](const std::string& action) {
        return quillo::test::runToEnd({ QUILLO_WEB_BINARY, "room-history", "--db", web->databaseUrl(), "1", action }).code;
    };
    EXPECT_EQ(command("off"), 0);
    EXPECT_EQ(history(carla, "1").form("keep"), "0");
    EXPECT_TRUE(linesOf(history(carla, "1")).empty());
    // A fresh key is needed here: with "l1" again, a result of 0 could also mean a duplicate and
    // would prove nothing about the switch.
    lobby["key"] = "l2";
    EXPECT_EQ(hand({ lobby }).form("stored"), "0");
    EXPECT_EQ(command("on"), 0);
    EXPECT_NE(command("sideways"), 0);

    // The room's deletion takes its history along.
    ASSERT_EQ(http.post("api/rooms/delete", { { "owner", carla.name }, { "roomname", "Garden" }, { "token", carla.token } })
                  .form("status"),
        "ok");
    EXPECT_EQ(history(carla, room).form("status"), "noroom");
    EXPECT_EQ(hand({ handed(carla, "no room", now, "c3") }).form("stored"), "0");
}

// --history-days 0: nothing new is kept, and what was kept before is no longer shown.
TEST_P(ChatHistoryTest, ZeroDaysKeepNothing)
{
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(hand({ handed(anna, "kept for now", now, "z1") }).form("stored"), "1");
    // The nodes stop first because they use the web service, which then stops before another
    // process opens its database. The `web` object itself must stay, as it still supplies the
    // database address and the secret file.
    nodes.clear();
    web->stop();
    zeroDays = std::make_unique<ServerProcess>(QUILLO_WEB_BINARY,
        std::vector<std::string> { "serve", "--listen", "127.0.0.1:0", "--db", web->databaseUrl(), "--secret-file",
            web->secretFile().string(), "--log-level", "warn", "--history-days", "0" });
    EXPECT_EQ(hand({ handed(anna, "not kept", now, "z2") }).form("stored"), "0");
    // The owner never switched this room off; the reply says 0 because of the server's setting.
    EXPECT_EQ(history(anna, room).form("keep"), "0");
    EXPECT_EQ(history(anna, room).form("days"), "0");
    EXPECT_TRUE(linesOf(history(anna, room)).empty());
    // "kept" occurs in the line stored before the restart, so an empty result means that line is
    // hidden from search too.
    EXPECT_TRUE(linesOf(search(anna, room, "kept")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ChatHistoryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), quillo::test::backendName);

} // namespace
} // namespace quillo::conference::test
