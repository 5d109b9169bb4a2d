// Two quillo-web nodes on one PostgreSQL, as a load balancer would use them: a token from one is
// taken by the other, and what must hold for every node (three rooms per owner, one owner per
// room name and per user name, whatever their case) holds when writers race through both.
#include "support/process/ChildProcess.h"
#include "support/servers/HttpClient.h"
#include "support/servers/PostgresCluster.h"
#include "support/servers/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// Registration and the later login in the first test share this password, so a login as "anna"
// matches the account made by registerOn.
constexpr const char* kPassword = "correct horse";
// The quota check needs more writers than the three rooms allowed. With eight, i % 2 sends four to
// each node and i % 4 gives each spelling of a name to two writers.
constexpr int kWriters = 8;

struct User {
    std::string name;
    std::string token;
};

class WebNodesTest : public ::testing::Test {
protected:
    // Both tests share the nodes and the database made here, so names used by one test must not
    // collide with those of the other. Without PostgreSQL it returns early and the pointers stay
    // null; SetUp then fails each test before its body could use them.
    static void SetUpTestSuite()
    {
        if (!PostgresCluster::available())
            return;
        // mkdtemp writes the real name over the X's in place, which is why the pattern is a
        // mutable string and is read back afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-web-nodes-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder = new std::filesystem::path(pattern);
        cluster = new PostgresCluster();
        databaseUrl = new std::string(cluster->createDatabase("quillo"));
        for (const char* node : { "a", "b" }) {
            // The two nodes differ only in --node: same database, same secret file. Port 0 lets
            // the system choose free ports, and the raised bursts leave room for the many requests
            // that come from one address.
            nodes.push_back(new ServerProcess(QUILLO_WEB_BINARY,
                { "serve", "--listen", "127.0.0.1:0", "--db", *databaseUrl, "--secret-file", (*folder / "secret").string(),
                    "--node", node, "--login-burst-per-address", "100000", "--login-burst-per-name", "1000", "--write-burst",
                    "100000", "--cache-ms", "0", "--log-level", "warn", "--status", "127.0.0.1:0" }));
        }
    }
    static void TearDownTestSuite()
    {
        // The nodes go before the cluster whose database they were given, and the folder with
        // their secret file goes last.
        for (ServerProcess* node : nodes)
            delete node;
        nodes.clear();
        delete cluster;
        delete databaseUrl;
        // The folder is null if the suite's setup returned early. The error_code overload keeps a
        // failed cleanup from throwing.
        if (folder) {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        }
        delete folder;
        cluster = nullptr;
        folder = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a machine without
        // PostgreSQL reports a failure and not a skipped test.
        ASSERT_TRUE(PostgresCluster::available())
            << PostgresCluster::whyUnavailable() << " (scripts/setup-deps installs PostgreSQL)";
    }

    // The modulo lets callers pass a writer or round number as it is: even numbers reach node a,
    // odd ones node b.
    static HttpClient node(int i) { return HttpClient(nodes[static_cast<std::size_t>(i % 2)]->url()); }

    static HttpReply registerOn(int nodeIndex, const std::string& name)
    {
        return node(nodeIndex).post("api/register",
            { { "pseudo", name }, { "pass", kPassword }, { "peerID", "device-" + name }, { "realname", "" }, { "tel", "" },
                { "adr", "" } });
    }
    // A refused registration is only an EXPECT failure, because ASSERT macros cannot be used in a
    // function that returns a value. The caller then goes on with whatever token the reply held.
    static User user(int nodeIndex, const std::string& name)
    {
        const HttpReply reply = registerOn(nodeIndex, name);
        EXPECT_EQ(reply.form("status"), "ok") << name << ": " << reply.body;
        return User { name, reply.form("token") };
    }
    // Gives back the bare status word. The tests tell "ok", "ko" (quota reached) and "roomda"
    // (name taken) apart.
    static std::string createRoom(int nodeIndex, const User& owner, const std::string& name)
    {
        return node(nodeIndex)
            .post("api/rooms/create",
                { { "type", "0" }, { "privacy", "0" }, { "owner", owner.name }, { "description", "race" }, { "roomname", name },
                    { "token", owner.token } })
            .form("status");
    }
    // Every room as the database has it: owner and name, one per line (the administration command).
    static std::vector<std::pair<std::string, std::string>> roomsInDatabase()
    {
        // A separate process reads the database, so the listing does not depend on what either
        // node answers.
        const auto listing = runToEnd({ QUILLO_WEB_BINARY, "--db", *databaseUrl, "list-rooms" });
        std::vector<std::pair<std::string, std::string>> rooms;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);) {
            // Starting with one empty column and opening another at each tab keeps empty columns
            // in place: "x\tanna\tStage0" gives "x", "anna", "Stage0", and the pair (anna,
            // Stage0).
            std::vector<std::string> columns(1);
            for (char c : line) {
                if (c == '\t')
                    columns.emplace_back();
                else
                    columns.back() += c;
            }
            if (columns.size() >= 3)
                rooms.emplace_back(columns[1], columns[2]);
        }
        return rooms;
    }
    // Runs write(i) for i in [0, kWriters) on as many threads, released together.
    template <class F> static std::vector<std::string> race(F write)
    {
        // Sized before any thread starts and never resized after, so each thread can write its own
        // element without a lock.
        std::vector<std::string> results(kWriters);
        // The count must equal the number of threads started: with fewer arrivals, those waiting
        // would never be released.
        std::latch start(kWriters);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            // i is copied because the loop goes on changing it. The rest is captured by reference,
            // which holds because all threads are joined before race returns.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[static_cast<std::size_t>(i)] = write(i);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return results;
    }

    static inline std::filesystem::path* folder = nullptr;
    static inline PostgresCluster* cluster = nullptr;
    static inline std::string* databaseUrl = nullptr;
    static inline std::vector<ServerProcess*> nodes;
};

TEST_F(WebNodesTest, ATokenOfOneNodeIsTakenByTheOther)
{
    const User anna = user(0, "anna");
    EXPECT_EQ(createRoom(1, anna, "Anna's Room"), "ok") << "node b takes node a's token";
    const HttpReply login
        = node(1).post("api/login", { { "pseudo", "anna" }, { "pass", kPassword }, { "peerID", "device-anna" } });
    ASSERT_EQ(login.form("status"), "ok") << login.body;
    const User again { "anna", login.form("token") };
    EXPECT_EQ(createRoom(0, again, "Anna's Second Room"), "ok") << "node a takes node b's token";
    // Anna has two rooms here, one short of the quota, so the refusal can only be about the name.
    EXPECT_EQ(createRoom(1, again, "Anna's Room"), "roomda") << "node b sees node a's room at once";

    for (int i = 0; i < 2; ++i) {
        const HttpReply metrics = HttpClient(
            "http://127.0.0.1:" + std::to_string(nodes[static_cast<std::size_t>(i)]->announcedPort("status on ")) + "/")
                                      .get("metrics");
        ASSERT_EQ(metrics.status, 200);
        const std::string label = std::string("node=\"") + (i == 0 ? "a" : "b") + "\"";
        // The search text stops after the endpoint label, so further labels and the value may
        // follow. Both nodes have handled a room creation by now.
        EXPECT_NE(metrics.body.find("quillo_web_requests_total{" + label + ",endpoint=\"room_create\""), std::string::npos)
            << metrics.body;
        EXPECT_NE(metrics.body.find("quillo_web_open_connections{" + label + "}"), std::string::npos);
    }
}

TEST_F(WebNodesTest, QuotaAndUniqueNamesHoldWhenWritersRaceThroughBothNodes)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // One owner, eight writers, eight different rooms: the quota lets three through.
        const User owner = user(round, "owner" + std::to_string(round));
        // All eight names differ, such as "Room 1-5", so only the quota can refuse a writer.
        const auto quota
            = race([&](int i) { return createRoom(i, owner, "Room " + std::to_string(round) + "-" + std::to_string(i)); });
        EXPECT_EQ(std::count(quota.begin(), quota.end(), "ok"), 3);
        // Three and five account for all eight replies; any other status fails the round.
        EXPECT_EQ(std::count(quota.begin(), quota.end(), "ko"), kWriters - 3) << "the others hear that the quota is reached";

        // Eight owners, one name in several cases: one of them gets it.
        std::vector<User> owners;
        for (int i = 0; i < kWriters; ++i)
            owners.push_back(user(i, "racer" + std::to_string(round) + "-" + std::to_string(i)));
        // Even writers take "Stage" and "stage" to node a, odd ones "STAGE" and "sTaGe" to node b.
        // Each owner is new and has no room, so the quota plays no part.
        const std::string variants[] = { "Stage", "STAGE", "stage", "sTaGe" };
        const auto names = race(
            [&](int i) { return createRoom(i, owners[static_cast<std::size_t>(i)], variants[i % 4] + std::to_string(round)); });
        EXPECT_EQ(std::count(names.begin(), names.end(), "ok"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "roomda"), kWriters - 1);
    }
    std::map<std::string, int> roomsPerOwner;
    std::map<std::string, int> stages;
    for (const auto& [owner, name] : roomsInDatabase()) {
        ++roomsPerOwner[owner];
        // Picks out the raced names: five letters and the round digit, so "sTaGe2" counts under
        // "2". "Room 0-1" and Anna's rooms do not match.
        if (name.size() == 6 && (name[0] == 's' || name[0] == 'S'))
            ++stages[std::string(1, name[5])];
    }
    for (int round = 0; round < 3; ++round) {
        // operator[] yields 0 for an owner with no rooms, so a missing one fails the comparison.
        EXPECT_EQ(roomsPerOwner["owner" + std::to_string(round)], 3);
        EXPECT_EQ(stages[std::to_string(round)], 1) << "one room of each name, whatever its case";
    }

    // Eight registrations of one user name in several cases: one account.
    const std::string users[] = { "Mira", "MIRA", "mira", "mIRA" };
    const auto registered = race([&](int i) { return registerOn(i, users[i % 4]).form("status"); });
    EXPECT_EQ(std::count(registered.begin(), registered.end(), "ok"), 1);
}

} // namespace
} // namespace quillo::test
