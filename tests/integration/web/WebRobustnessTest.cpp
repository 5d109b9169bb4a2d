// quillo-web under concurrent requests, bad input, login floods and a hard kill.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WebTestServer.h"
#include "common/FormCodec.h"

namespace quillo::test {
namespace {

// Reads one field from each row of a counted list reply, in the order the server sent the rows. A
// row without the field yields "<absent>" rather than being dropped, so a gap shows up in the
// comparison and the number of values still equals the number of rows.
std::vector<std::string> column(const HttpReply& reply, const std::string& base)
{
    std::vector<std::string> values;
    for (auto& row : form::readCountedList(form::decode(reply.body).fields, { base }))
        values.push_back(row[0].value_or("<absent>"));
    return values;
}

// Runs `work(i)` on `count` threads that start together.
template <class Work> void together(int count, Work work)
{
    // A start gate: each thread adds itself and then yields until all `count` have arrived, so the
    // calls to `work` overlap instead of running one after another while threads are still being
    // created. The threads use `ready`, `count` and `work` by reference, which holds because both
    // joins and return come after the last use.
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // `i` is captured by value because the loop goes on changing it while earlier threads are
        // starting; by reference, threads could see the wrong index.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < count)
                std::this_thread::yield();
            work(i);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

class WebRobustness : public ::testing::TestWithParam<Backend> {
protected:
    // Runs before each test body, so the backend is checked before a WebTestServer is built on it.
    void SetUp() override { QUILLO_REQUIRE_BACKEND(GetParam()); }
};

TEST_P(WebRobustness, RoomQuotaHoldsUnderSixteenConcurrentRequests)
{
    WebTestServer server(GetParam());
    User anna = server.registerUser("anna");
    std::mutex mutex;
    std::multiset<std::string> statuses;
    // The sixteen names differ ("room 0" to "room 15"), so no name clash can refuse a request and
    // only the quota decides: 3 "ok" and 13 "ko" make up all 16. The request is sent outside the
    // lock; holding the mutex during it would put the requests in a row and take away the race
    // being tested.
    together(16, [&](int i) {
        auto reply = server.post("api/rooms/create",
            { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "d" },
                { "roomname", "room " + std::to_string(i) }, { "token", anna.token } });
        std::lock_guard lock(mutex);
        statuses.insert(reply.form("status"));
    });
    EXPECT_EQ(statuses.count("ok"), 3u);
    EXPECT_EQ(statuses.count("ko"), 13u);
    // Reads the count back from the server, so the three "ok" replies are also checked against
    // what the owner's room list reports.
    auto mine = server.post("api/rooms", { { "owner", "anna" }, { "searchword", "" }, { "token", anna.token } });
    EXPECT_EQ(mine.form("cant"), "3");
}

TEST_P(WebRobustness, RoomNameClashHoldsUnderSixteenConcurrentRequests)
{
    WebTestServer server(GetParam());
    // Sixteen owners with one request each, so nobody comes near the three-room quota and the name
    // is the only thing to fight over. All are registered before the threads start, which
    // afterwards only read the vector.
    std::vector<User> users;
    for (int i = 0; i < 16; ++i)
        users.push_back(server.registerUser("user" + std::to_string(i)));
    std::mutex mutex;
    std::multiset<std::string> statuses;
    together(16, [&](int i) {
        auto reply = server.post("api/rooms/create",
            { { "type", "0" }, { "privacy", "0" }, { "owner", users[i].name }, { "description", "d" },
                { "roomname", "Contested" }, { "token", users[i].token } });
        std::lock_guard lock(mutex);
        statuses.insert(reply.form("status"));
        // Checked for the refused requests as well: a "roomda" reply must still carry the name
        // that was asked for.
        EXPECT_EQ(reply.form("roomname"), "Contested");
    });
    EXPECT_EQ(statuses.count("ok"), 1u);
    EXPECT_EQ(statuses.count("roomda"), 15u);
    // Then three more distinct rooms for three users, concurrently with clashes: exactly the
    // winners exist.
    together(16, [&](int i) {
        // `i % 2` gives two names with eight contenders each: even indexes ask for "Second 0", odd
        // ones for "Second 1". The replies are not looked at here; the room list below decides.
        // The winner of "Contested" owns at most two rooms after this round, still under the
        // quota.
        server.post("api/rooms/create",
            { { "type", "0" }, { "privacy", "0" }, { "owner", users[i].name }, { "description", "d" },
                { "roomname", "Second " + std::to_string(i % 2) }, { "token", users[i].token } });
    });
    auto all = server.post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", users[0].token } });
    // Compared as a multiset because the order of the list does not matter but repeats do: a
    // second "Contested" row would fail the test, while a plain set would hide it. "Lobby" is
    // there without the test creating it.
    auto names = column(all, "roomname");
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
        (std::multiset<std::string> { "Lobby", "Contested", "Second 0", "Second 1" }));
}

TEST_P(WebRobustness, BadRequestsGetClearAnswersAndStoreNothing)
{
    WebTestServer server(GetParam());
    User anna = server.registerUser("anna");
    auto& http = server.http();
    const std::string form = "Content-Type: application/x-www-form-urlencoded";
    struct Case {
        const char* label;
        std::string method;
        std::string path;
        std::string body;
        std::vector<std::string> headers;
        int status;
    };
    // A complete room request, to which the cases below add one defect each, so the expected
    // status can be put down to that defect. The token is percent-encoded because it is pasted
    // straight into a raw form body. The name "Bad" would appear in the room list at the end if
    // any of these requests were carried out.
    const std::string roomForm
        = "type=0&privacy=0&owner=anna&description=d&roomname=Bad&token=" + form::encodeComponent(anna.token);
    // The two size cases separate two limits. A pad of 70 * 1024 = 71680 bytes passes the 65536
    // for a whole body and gives 413. A pad of 17 * 1024 = 17408 passes the 16384 for one field
    // while the body stays well under 64 KiB, and gives 400.
    const std::vector<Case> cases {
        { "unknown path", "POST", "api/nothing", roomForm, { form }, 404 },
        { "path outside the tree", "GET", "../../etc/passwd", "", {}, 404 },
        { "GET on a form endpoint", "GET", "api/rooms/create", "", {}, 405 },
        { "PUT on a form endpoint", "PUT", "api/rooms/create", roomForm, { form }, 405 },
        { "POST on the document", "POST", "xml/data.xml", "a=1", { form }, 405 },
        { "JSON body", "POST", "api/rooms/create", "{\"roomname\":\"Bad\"}", { "Content-Type: application/json" }, 415 },
        { "broken escape", "POST", "api/rooms/create", roomForm + "&x=%G1", { form }, 400 },
        { "truncated escape", "POST", "api/rooms/create", roomForm + "&x=%4", { form }, 400 },
        { "field without a name", "POST", "api/rooms/create", roomForm + "&=1", { form }, 400 },
        { "body over 64 KiB", "POST", "api/rooms/create", roomForm + "&pad=" + std::string(70 * 1024, 'x'), { form }, 413 },
        { "field over 16 KiB", "POST", "api/rooms/create", roomForm + "&pad=" + std::string(17 * 1024, 'x'), { form }, 400 },
        { "too many fields", "POST", "api/rooms/create",
            roomForm +
                [] {
                    // Adds "&f0=1" to "&f39=1", 40 small fields on top of the six in `roomForm`.
                    // The body stays short, so it is the number of fields, 46, that is refused and
                    // not the size.
                    std::string s;
                    for (int i = 0; i < 40; ++i)
                        s += "&f" + std::to_string(i) + "=1";
                    return s;
                }(),
            { form }, 400 },
        { "huge header", "POST", "api/rooms/create", roomForm, { form, "X-Pad: " + std::string(10 * 1024, 'x') }, 431 },
    };
    for (const auto& c : cases) {
        auto reply = http.request(c.method, c.path, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.body;
    }
    // A 405 answer also has to name the method that would work. The header is looked up by its
    // lower-case name.
    EXPECT_EQ(http.request("GET", "api/rooms/create", "").headers["allow"], "POST");

    // Well-formed but wrong in content: a status other than "ok".
    const std::vector<std::pair<const char*, Form>> wrong {
        { "missing roomname", { { "owner", "anna" }, { "token", anna.token } } },
        { "roomname twice", { { "owner", "anna" }, { "roomname", "Bad" }, { "roomname", "Bad2" }, { "token", anna.token } } },
        { "room name too long", { { "owner", "anna" }, { "roomname", std::string(101, 'r') }, { "token", anna.token } } },
        { "control character in the name", { { "owner", "anna" }, { "roomname", "Bad\x01" }, { "token", anna.token } } },
        { "invalid UTF-8", { { "owner", "anna" }, { "roomname", "Bad\xC3\x28" }, { "token", anna.token } } },
        { "NUL byte", { { "owner", "anna" }, { "roomname", std::string("Bad\0x", 5) }, { "token", anna.token } } },
        { "missing owner", { { "roomname", "Bad" }, { "token", anna.token } } },
    };
    for (const auto& [label, fields] : wrong) {
        auto reply = server.post("api/rooms/create", fields);
        // These requests are sound as HTTP, so the answer is 200 and the refusal sits in the
        // form's "status". The check for an empty status is needed too, since an empty one would
        // also pass as different from "ok".
        EXPECT_EQ(reply.status, 200) << label;
        EXPECT_NE(reply.form("status"), "ok") << label << ": " << reply.body;
        EXPECT_FALSE(reply.form("status").empty()) << label;
    }
    // Each entry leaves out something its endpoint needs; the first posting has no roomID, the
    // second no nachricht. Just the refusal is checked, not which status word is used.
    const std::vector<std::pair<std::string, Form>> missing {
        { "api/wall/add", { { "user", "anna" }, { "nachricht", "x" }, { "token", anna.token } } },
        { "api/wall/add", { { "user", "anna" }, { "roomID", "1" }, { "token", anna.token } } },
        { "api/wall", { { "token", anna.token } } },
        { "api/wall/delete", { { "roomID", "1" }, { "token", anna.token } } },
        { "api/contacts", { { "token", anna.token } } },
        { "api/contacts/add", { { "user", "anna" }, { "token", anna.token } } },
        { "api/bans/add", { { "pseudo", "anna" }, { "token", anna.token } } },
        { "connections/loadroom.php", {} },
    };
    for (const auto& [path, fields] : missing)
        EXPECT_NE(server.post(path, fields).form("status"), "ok") << path;

    // The proof that the refusals above had no side effect: no room besides "Lobby", and no
    // posting on the wall of room 1, which the wall requests aimed at.
    auto all = server.post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", anna.token } });
    EXPECT_EQ(column(all, "roomname"), (std::vector<std::string> { "Lobby" })) << "nothing was stored";
    EXPECT_EQ(server.post("api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "token", anna.token } }).form("cant"), "0");
    EXPECT_EQ(http.get("health").status, 200) << "the service keeps serving";
}

TEST_P(WebRobustness, ConnectionsThatMisbehaveDoNotStopTheService)
{
    WebTestServer server(GetParam());
    // Garbage, a request line only, and a client that disappears mid-body.
    for (const std::string& raw : { std::string("\x16\x03\x01garbage\r\n\r\n"), std::string("POST /api/login HTTP/1.1\r\n"),
             std::string("POST /api/login HTTP/1.1\r\nContent-Length: 1000\r\n\r\npseudo=a") }) {
        // Plain sockets, because these bytes are not complete HTTP requests. The last one
        // announces 1000 bytes of body, sends 8 and closes. MSG_NOSIGNAL keeps a connection
        // already closed by the server from raising SIGPIPE, which would end the whole test
        // program.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.http().port());
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    // The health check shows that the process still answers, the room request that ordinary work
    // still gets done.
    EXPECT_EQ(server.http().get("health").status, 200);
    EXPECT_EQ(server.post("connections/loadroom.php", { { "roomid", "1" } }).form("status"), "ok");
}

// Idle loopback connections to port, from source; the descriptors, closed by the destructor.
struct IdleConnections {
    // A connection that cannot be made is closed and left out without an error, so callers that
    // need the full number must compare `fds.size()` with `count`. A successful connect means that
    // the kernel completed the handshake; the server may not have accepted the connection yet.
    IdleConnections(unsigned short port, int count, const char* source = "127.0.0.1")
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        for (int i = 0; i < count; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                fds.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    // Closing in the destructor makes the scope decide how long the connections are held. The
    // object must not be copied, since both copies would close the same descriptors.
    ~IdleConnections()
    {
        for (int fd : fds)
            ::close(fd);
    }
    std::vector<int> fds;
};

TEST(WebDescriptorsTest, ServesBeyondTheSoftLimitAndTurnsAwayBeyondTheHardOne)
{
    const auto folder = std::filesystem::temp_directory_path() / ("quillo-web-fd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Removes the folder on every way out of the test, including the early return of a failed
    // ASSERT. The servers live in inner blocks and are gone before it runs. The error_code
    // overload keeps a failed removal from throwing inside a destructor.
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup { folder };
    // prlimit sets the descriptor limits, written as soft:hard, and then runs the server in its
    // own place. `name` gives each server its own database, while both use the same secret file.
    const auto serve = [&](const std::string& limits, const std::string& name) {
        return std::make_unique<ServerProcess>("/usr/bin/prlimit",
            std::vector<std::string> { "--nofile=" + limits, QUILLO_WEB_BINARY, "serve", "--listen", "127.0.0.1:0", "--db",
                "sqlite:" + (folder / (name + ".db")).string(), "--secret-file", (folder / "secret").string(), "--log-level",
                "warn" });
    };
    {
        // A soft limit of 128 below a hard one of 1024: 300 connections fit once the server raises it.
        auto server = serve("128:1024", "soft");
        // 300 connections exceed the soft limit of 128 but fit under 1024. Since connecting may
        // succeed before the server accepts, the count alone proves little; it is the health
        // request, answered while all 300 are still open, that shows descriptors are left.
        IdleConnections idle(server->port(), 300);
        ASSERT_EQ(idle.fds.size(), 300u);
        // From another address: 127.0.0.1 itself holds its allowance.
        EXPECT_EQ(HttpClient(server->url(), std::chrono::seconds(5)).from("127.0.0.2").get("health").status, 200)
            << "not out of descriptors";
    }
    {
        // Hard limit 256: the connection cap stays below it; beyond the cap clients are turned
        // away, and the server serves again once they leave.
        auto server = serve("256:256", "hard");
        {
            // The number of open connections is not asserted here, because with 400 against a
            // limit of 256 some may be turned away. The pause gives the server time to work
            // through them before the check that it is still running. The end of the block closes
            // them all.
            IdleConnections idle(server->port(), 400);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(server->running());
        }
        // The server notices the closed connections in its own time, so early attempts may still
        // be refused. Each failure waits 100 ms, which gives about 5 seconds over 50 attempts when
        // refusals come at once.
        bool served = false;
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            try {
                served = HttpClient(server->url(), std::chrono::seconds(2)).get("health").status == 200;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(served);
    }
}

// Whether a request from this address is served (a refused connection is closed unanswered).
bool served(const std::string& url, const std::string& from)
{
    try {
        return HttpClient(url, std::chrono::seconds(5)).from(from).get("health").status == 200;
    } catch (const std::exception&) {
        // No reply at all, whatever the cause, counts as not served.
        return false;
    }
}

TEST(WebAddressAllowanceTest, OneAddressHoldingItsAllowanceLeavesRoomForOthers)
{
    struct Case {
        const char* what;
        const char* total;
        const char* perAddress;
        int held; // what one address then holds
    };
    // In the first case 10 of 40 are held and the per-address cap refuses the eleventh. In the
    // second that cap is 1000 and cannot be reached, so the share of the total applies: nine
    // tenths of 20 is 18, the nineteenth is refused, and two places remain for others.
    for (const Case& c :
        { Case { "the per-address cap", "40", "10", 10 }, Case { "nine tenths of the total", "20", "1000", 18 } }) {
        SCOPED_TRACE(c.what);
        const auto folder = std::filesystem::temp_directory_path() / ("quillo-web-allow-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ServerProcess server(QUILLO_WEB_BINARY,
            { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + (folder / "q.db").string(), "--secret-file",
                (folder / "secret").string(), "--log-level", "warn", "--max-connections", c.total,
                "--max-connections-per-address", c.perAddress });
        // Must stay open until both probes below are done, as closing it would free the allowance.
        // The count is asserted first, because with fewer connections held the refusal would not
        // be due.
        IdleConnections hog(server.port(), c.held, "127.0.0.5");
        ASSERT_EQ(static_cast<int>(hog.fds.size()), c.held);
        EXPECT_FALSE(served(server.url(), "127.0.0.5")) << "one more from the same address";
        EXPECT_TRUE(served(server.url(), "127.0.0.6")) << "a stranger is served";
        EXPECT_TRUE(server.running());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

TEST_P(WebRobustness, LoginAttemptsAreRateLimitedPerNameAndTheRefusalLooksTheSame)
{
    WebTestServer server(GetParam(), { "--login-burst-per-name", "3", "--login-refill-per-name", "3600" });
    server.registerUser("anna");
    auto login = [&](const std::string& name, const std::string& password) {
        return server.post("api/login", { { "pseudo", name }, { "pass", password }, { "peerID", "p" } });
    };
    // The first failed answer is the yardstick for the next four. Whole bodies are compared, not
    // just the status, so a refusal by the limit cannot be told from a wrong password.
    const std::string refusal = login("anna", "wrong").body;
    EXPECT_EQ(login("anna", "wrong").body, refusal);
    EXPECT_EQ(login("anna", "wrong").body, refusal);
    // The fourth attempt is refused even with the right password, in the same words.
    EXPECT_EQ(login("anna", kPassword).body, refusal);
    EXPECT_EQ(login("ANNA", kPassword).body, refusal) << "the limit counts names case-insensitively";
    server.registerUser("benno");
    EXPECT_EQ(login("benno", kPassword).form("status"), "ok") << "other names are not affected";
}

TEST_P(WebRobustness, StrangersFailuresDoNotLockTheOwnerOut)
{
    WebTestServer server(GetParam(), { "--login-burst-per-name", "3", "--login-refill-per-name", "3600" });
    server.registerUser("anna");
    HttpClient stranger = HttpClient(server.url()).from("127.0.0.2");
    HttpClient owner = HttpClient(server.url()).from("127.0.0.3");
    auto login = [](HttpClient& from, const std::string& name, const std::string& password) {
        return from.post("api/login", { { "pseudo", name }, { "pass", password } }).form("status");
    };
    // Thirty failures are ten times the burst of 3, so the stranger is far past the limit. The two
    // logins after it use the right password: one fails and one succeeds, with only the address
    // differing, which shows that failures are counted per address and name together.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(login(stranger, "anna", "wrong"), "error");
    EXPECT_EQ(login(stranger, "anna", kPassword), "error") << "the stranger's address is out of attempts for anna";
    EXPECT_EQ(login(owner, "anna", kPassword), "ok") << "an address without failures gets through";
}

TEST_P(WebRobustness, WritesOfAnAccountDeletedThroughAnotherNodeAreDenied)
{
    WebTestServer server(GetParam());
    // A second node on the same database that keeps what it read for a minute.
    ServerProcess other(QUILLO_WEB_BINARY,
        { "serve", "--listen", "127.0.0.1:0", "--db", server.databaseUrl(), "--secret-file", server.secretFile().string(),
            "--cache-ms", "60000", "--log-level", "warn" });
    HttpClient otherHttp(other.url());
    const User anna = server.registerUser("anna");
    // Has to come before the deletion: it makes the second node read anna's account while it still
    // exists. Without it that node would have nothing cached, and the writes below would not test
    // a stale cache.
    ASSERT_EQ(otherHttp.post("api/contacts", { { "pseudo", "anna" }, { "token", anna.token } }).form("status"), "ok");
    ASSERT_EQ(server.post("api/account/delete", { { "pseudo", "anna" }, { "token", anna.token } }).form("status"), "ok");

    const std::vector<std::pair<std::string, Form>> writes {
        { "api/wall/add", { { "user", "anna" }, { "roomID", "1" }, { "nachricht", "late" }, { "token", anna.token } } },
        { "api/rooms/create", { { "owner", "anna" }, { "roomname", "Late room" }, { "token", anna.token } } },
    };
    for (const auto& [path, fields] : writes) {
        const HttpReply reply = otherHttp.post(path, fields);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        // The cache lifetime of 60000 ms has not run out here, so "denied" means that a write is
        // not decided on the cached account alone.
        EXPECT_EQ(reply.form("status"), "denied") << path;
    }
}

TEST_P(WebRobustness, WritesAreRateLimitedPerAccount)
{
    WebTestServer server(GetParam(), { "--write-burst", "5", "--write-refill", "3600" });
    const User anna = server.registerUser("anna");
    const User ben = server.registerUser("benno");
    const std::string text(4000, 'x');
    std::vector<std::string> statuses;
    for (int i = 0; i < 8; ++i)
        statuses.push_back(
            server.post("api/wall/add", { { "user", "anna" }, { "roomID", "1" }, { "nachricht", text }, { "token", anna.token } })
                .form("status"));
    // The burst of 5 covers the first five postings and the remaining three get "busy". The order
    // matters as well: once refused, the account stays refused.
    EXPECT_EQ(statuses, (std::vector<std::string> { "ok", "ok", "ok", "ok", "ok", "busy", "busy", "busy" }));
    // Other kinds of write by the same account. None was tried before, so "busy" shows that they
    // all draw on the one allowance the postings used up.
    const std::vector<std::pair<std::string, Form>> otherWrites {
        { "api/rooms/create", { { "owner", "anna" }, { "roomname", "Anna's" }, { "token", anna.token } } },
        { "api/contacts/add", { { "user", "anna" }, { "friend", "benno" }, { "token", anna.token } } },
        { "api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "token", anna.token } } },
    };
    for (const auto& [path, fields] : otherWrites)
        EXPECT_EQ(server.post(path, fields).form("status"), "busy") << path;
    EXPECT_EQ(server.post("api/wall", { { "roomID", "1" }, { "token", anna.token } }).form("cant"), "5")
        << "reads go on; only 5 stored";
    EXPECT_EQ(
        server.post("api/wall/add", { { "user", "benno" }, { "roomID", "1" }, { "nachricht", "hi" }, { "token", ben.token } })
            .form("status"),
        "ok")
        << "other accounts write on";
}

TEST_P(WebRobustness, LoginAttemptsAreRateLimitedPerAddress)
{
    WebTestServer server(GetParam(), { "--login-burst-per-address", "4", "--login-refill-per-address", "3600" });
    server.registerUser("anna"); // one attempt of the address
    int refused = 0;
    // The six names differ, so no per-name limit comes into play. All six would fail anyway, as
    // these users do not exist; they are here to use up the address's attempts. The login after
    // the loop is the telling one, because its name and password are right.
    for (int i = 0; i < 6; ++i)
        refused += server.post("api/login", { { "pseudo", "user" + std::to_string(i) }, { "pass", "x" } }).form("status") != "ok";
    EXPECT_EQ(refused, 6);
    EXPECT_NE(server.post("api/login", { { "pseudo", "anna" }, { "pass", kPassword } }).form("status"), "ok");
}

TEST_P(WebRobustness, SigkillWhileWritingLosesNoAnsweredPosting)
{
    WebTestServer server(GetParam());
    std::vector<User> users;
    for (int i = 0; i < 8; ++i)
        users.push_back(server.registerUser("writer" + std::to_string(i)));
    std::mutex mutex;
    std::set<std::string> answeredOk;
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            // Each text, such as "posting 3/17", is unique across writers and rounds, so texts can
            // stand for postings when the wall is compared later.
            for (int n = 0; n < 2000 && !stop.load(); ++n) {
                const std::string text = "posting " + std::to_string(i) + "/" + std::to_string(n);
                try {
                    auto reply = server.post("api/wall/add",
                        { { "roomID", "1" }, { "user", users[i].name }, { "nachrichtID", "" }, { "nachricht", text },
                            { "token", users[i].token } });
                    if (reply.form("status") == "ok") {
                        std::lock_guard lock(mutex);
                        // Recorded only after the "ok" has arrived. A posting that was stored but
                        // whose answer was lost in the kill is not in the set, and finding it on
                        // the wall is no failure.
                        answeredOk.insert(text);
                        written.fetch_add(1);
                    }
                } catch (const std::exception&) {
                    // The catch is needed for more than ending the loop: an exception leaving a
                    // thread's function would terminate the whole test program.
                    return; // the server is gone
                }
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for 200 answered postings, or 60 seconds on a slow machine. A much higher number would
    // upset the check for missing ones, since the wall shows at most 500 and a posting beyond that
    // could count as missing although it is stored.
    while (written.load() < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so the server gets no chance to finish or flush anything. `stop`
    // is set only afterwards, so that the writers are still sending when the kill comes.
    server.kill(SIGKILL);
    stop = true;
    for (auto& writer : writers)
        writer.join();
    ASSERT_GE(written.load(), 1) << "no posting was answered ok before the deadline";

    server.restart();
    ASSERT_EQ(server.http().get("health").status, 200);
    auto wall = server.post("api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "token", users[0].token } });
    ASSERT_EQ(wall.form("status"), "ok");
    auto texts = column(wall, "nachricht");
    std::set<std::string> stored(texts.begin(), texts.end());
    // All texts were sent once, so the set is smaller than the list only if a posting appears
    // twice.
    EXPECT_EQ(stored.size(), texts.size()) << "no posting is stored twice";
    std::size_t missing = 0;
    for (const auto& text : answeredOk)
        missing += stored.count(text) == 0;
    EXPECT_EQ(missing, 0u) << "of " << answeredOk.size() << " postings answered ok";
    // The wall shows at most 500; it must have shown all of ours unless there are more.
    EXPECT_GE(texts.size(), std::min<std::size_t>(answeredOk.size(), 500));
    // Still writable.
    EXPECT_EQ(server
                  .post("api/wall/add",
                      { { "roomID", "1" }, { "user", users[0].name }, { "nachrichtID", "" }, { "nachricht", "after" },
                          { "token", users[0].token } })
                  .form("status"),
        "ok");
}

// Runs every TEST_P above once per backend, with `backendName` supplying the name suffix. The two
// plain TESTs are not part of this and use SQLite only.
INSTANTIATE_TEST_SUITE_P(Backends, WebRobustness, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
} // namespace quillo::test
