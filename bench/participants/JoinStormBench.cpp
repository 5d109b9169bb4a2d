// A join storm: clients enter one room one after another. Every join makes each member report
// its presence and each report makes every client refresh its lists; the participants
// controller coalesces those refreshes (one query of each kind in flight, one pending).
//
// For each join: the list queries all clients sent because of it, next to the lower bound of
// one room-list delivery per member (the join must reach every list once), and the time from
// the new client's connect until every client's list holds everyone. Then a room of 200 joins
// the same way under the server's default call budget: no client may be cut off for calling
// too fast.
//
// Prints `figure <name> <value> <unit>` lines.

#include "RoomClient.h"

#include "common/SecretFile.h"
#include "common/Token.h"
#include "support/servers/ServerProcess.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quillo::test::RoomClient;

// Grows a room by one client at a time and works out what each join costs. For a join, storm reads
// the clients' query counters, creates the client, waits until every list has the full size, and
// lets the traffic settle before it reads the counters again. The counters only serve as
// differences, and settling keeps late queries from being charged to the next join. main runs this
// for 50 and then 200 members against one server and one platform, and fails if a storm stops
// early or a client has lost its connection.
constexpr auto kJoinLimit = 60s;
constexpr auto kQuiet = 150ms; // no query for this long: the exchange has settled

// The vectors run in parallel, with one entry per completed join: index i belongs to the join that
// brought the room to i + 1 members.
struct StormResult {
    bool complete { false };
    int disconnected { 0 };
    std::vector<double> queriesPerJoin;
    std::vector<double> roomQueriesPerJoin;
    std::vector<double> askedPerJoin;
    std::vector<double> lowerBoundPerJoin;
    std::vector<double> millisecondsPerJoin;
};

// No clients give 0, which the first join relies on, as it reads the counters before any client
// exists.
template <typename Count> std::uint64_t sum(const std::vector<std::unique_ptr<RoomClient>>& clients, Count count)
{
    std::uint64_t total = 0;
    for (const auto& client : clients)
        total += count(*client);
    return total;
}

std::uint64_t totalQueries(const std::vector<std::unique_ptr<RoomClient>>& clients)
{
    return sum(clients, [](const RoomClient& c) { return c.listQueries(); });
}

// Compares sizes, not names: with 10 clients each list must hold exactly 10 entries. A client
// without a controller counts as not ready. With no clients it would be true, but storm asks only
// after adding one.
bool everyoneListsEveryone(const std::vector<std::unique_ptr<RoomClient>>& clients)
{
    for (const auto& client : clients)
        if (!client->controller || client->controller->userList()->size() != clients.size())
            return false;
    return true;
}

// Lets the event loop run until no client has sent a list query for kQuiet.
void settle(const std::vector<std::unique_ptr<RoomClient>>& clients)
{
    // A change in the total restarts the quiet period: a query noticed after 140 ms moves the
    // earliest end to about 290 ms. The deadline ends the wait if the queries never stop.
    auto last = totalQueries(clients);
    auto quietSince = Clock::now();
    const auto deadline = Clock::now() + kJoinLimit;
    while (Clock::now() - quietSince < kQuiet && Clock::now() < deadline) {
        // Runs the event loop instead of sleeping, since the clients depend on that loop and a
        // sleep would only look like quiet.
        quillo::test::spinFor(10ms);
        auto now = totalQueries(clients);
        if (now != last) {
            last = now;
            quietSince = Clock::now();
        }
    }
}

// Joins run strictly in turn, and all clients stay connected until the function returns, so each
// join meets a room with every earlier member in it. A join that misses its time limit ends the
// storm, with the results so far kept.
StormResult storm(quillo::Platform& platform, const std::string& rtmpBase, const std::vector<unsigned char>& secret, int members,
    const std::string& roomId)
{
    StormResult result;
    const quillo::RoomRecord room { { "id", roomId }, { "type", "0" }, { "privacy", "0" }, { "owner", "nobody" },
        { "roomname", "storm" }, { "description", "one after another" } };
    const auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
    std::vector<std::unique_ptr<RoomClient>> clients;
    for (int i = 0; i < members; ++i) {
        // The ids 5000 to 5049 occur in both storms, while the names carry the room id, as in
        // storm50_0 and storm200_0. The first storm's clients are destroyed when it returns,
        // before the second begins.
        const std::string id = std::to_string(5000 + i);
        const std::string name = "storm" + roomId + "_" + std::to_string(i);
        auto user = std::make_shared<quillo::QuilloUser>(id, name);
        user->PeerID = "02:00:00:00:00:00";
        user->token = quillo::makeToken(secret, id, name, expiry);
        // Read before the new client exists, so that all of its own queries count towards this
        // join.
        const auto before = totalQueries(clients);
        const auto roomBefore = sum(clients, [](const RoomClient& c) { return c.roomListQueries(); });
        const auto askedBefore = sum(clients, [](const RoomClient& c) { return c.askedQueries(); });
        // Started before the client is constructed, so that its connecting is part of the time.
        const auto start = Clock::now();
        clients.push_back(std::make_unique<RoomClient>(platform, user, room, rtmpBase));
        // The break skips the pushes below, so an incomplete join leaves no entry in the vectors
        // and complete stays false.
        if (!quillo::test::runEventLoopUntil([&] { return everyoneListsEveryone(clients); }, kJoinLimit, 1ms)) {
            std::fprintf(stderr, "participants_join_storm: join %d of %d did not reach every list\n", i + 1, members);
            break;
        }
        // Taken before settle, whose quiet period of at least 150 ms would otherwise be added to
        // each join.
        result.millisecondsPerJoin.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        settle(clients);
        result.queriesPerJoin.push_back(static_cast<double>(totalQueries(clients) - before));
        result.roomQueriesPerJoin.push_back(
            static_cast<double>(sum(clients, [](const RoomClient& c) { return c.roomListQueries(); }) - roomBefore));
        result.askedPerJoin.push_back(
            static_cast<double>(sum(clients, [](const RoomClient& c) { return c.askedQueries(); }) - askedBefore));
        // The size includes the new client. Over 50 joins the bound runs from 1 to 50, with a mean
        // of 25.5.
        result.lowerBoundPerJoin.push_back(static_cast<double>(clients.size()));
    }
    // Looked at once, at the end, so a client lost during any earlier join is counted too; a
    // non-empty text adds 1.
    for (const auto& client : clients)
        result.disconnected += !client->lost.empty();
    result.complete = static_cast<int>(result.queriesPerJoin.size()) == members;
    return result;
}

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Cuts p × size down to an index: 50 values give index 25 for p = 0.5 and 47 for p = 0.95. The
// upper limit matters for p = 1, which would point past the end.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the application object, which picks the Qt platform plugin when it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    char pattern[] = "/tmp/quillo-join-storm-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto secretPath = dir / "secret";
    // Created before the server starts and passed to it by path, so both sides use the same secret
    // for the tokens.
    const std::vector<unsigned char> secret = quillo::loadOrCreateSecret(secretPath);
    int status = 0;
    {
        // The server's own call budget: the point is to stay inside it.
        quillo::test::ServerProcess conference(
            QUILLO_CONFERENCE_BINARY, { "--listen", "127.0.0.1:0", "--secret-file", secretPath.string(), "--log-level", "warn" });
        std::string base = conference.url();
        while (base.ends_with('/'))
            base.pop_back();
        // Declared after the server, so it is destroyed first, while the server still runs.
        quillo::test::SharedPlatform shared;

        const StormResult fifty = storm(shared.platform(), base, secret, 50, "50");
        const double queries = mean(fifty.queriesPerJoin);
        const double roomQueries = mean(fifty.roomQueriesPerJoin);
        const double asked = mean(fifty.askedPerJoin);
        const double bound = mean(fifty.lowerBoundPerJoin);
        std::printf("50 clients join one room one after another (mean over the joins)\n");
        std::printf("figure join_storm50_list_queries_per_join %.1f queries\n", queries);
        std::printf("figure join_storm50_room_list_queries_per_join %.1f queries\n", roomQueries);
        std::printf("figure join_storm50_lower_bound_per_join %.1f deliveries\n", bound);
        // A ratio of 1 means one room-list query per member and join. If no join completed, the
        // bound is 0 and the figure is printed as 0 instead of dividing.
        std::printf("figure join_storm50_room_queries_over_bound %.2f x\n", bound > 0 ? roomQueries / bound : 0);
        std::printf("figure join_storm50_uncoalesced_queries_per_join %.1f queries\n", asked);
        std::printf("figure join_storm50_uncoalesced_over_sent %.2f x\n", queries > 0 ? asked / queries : 0);
        std::printf("figure join_storm50_all_lists_p50 %.1f ms\n", percentile(fifty.millisecondsPerJoin, 0.5));
        std::printf("figure join_storm50_all_lists_p95 %.1f ms\n", percentile(fifty.millisecondsPerJoin, 0.95));
        std::printf("figure join_storm50_disconnected %d clients\n", fifty.disconnected);

        const StormResult twoHundred = storm(shared.platform(), base, secret, 200, "200");
        std::printf("200 clients join one room one after another\n");
        // Completed joins, so a storm that stops at the 120th join shows 119.
        std::printf("figure join_storm200_joined %zu clients\n", twoHundred.queriesPerJoin.size());
        std::printf("figure join_storm200_disconnected %d clients\n", twoHundred.disconnected);
        // The last completed join, made into the fullest room; it is the 200th only if the storm
        // ran to its end.
        std::printf("figure join_storm200_last_join_queries %.0f queries\n",
            twoHundred.queriesPerJoin.empty() ? 0 : twoHundred.queriesPerJoin.back());
        std::printf("figure join_storm200_last_join_uncoalesced %.0f queries\n",
            twoHundred.askedPerJoin.empty() ? 0 : twoHundred.askedPerJoin.back());
        std::printf("figure join_storm200_last_join_all_lists %.1f ms\n",
            twoHundred.millisecondsPerJoin.empty() ? 0 : twoHundred.millisecondsPerJoin.back());
        // Checked after printing, so the figures of a failed run can still be read.
        if (!fifty.complete || !twoHundred.complete || fifty.disconnected || twoHundred.disconnected)
            status = 1;
    }
    // The server has stopped with the scope above, so nothing started here still uses the
    // directory; a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
