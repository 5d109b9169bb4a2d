// quillo-web's read path: lists answered by the event loops themselves (SQLite) or by the worker
// pool (PostgreSQL), with the reply cache on and off, while other clients write; and the bytes of
// the replies on a kept-alive connection.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WebTestServer.h"
#include "common/FormCodec.h"

namespace quillo::test {
namespace {

// Each row holds one optional per entry of `bases`, in the same order, so row[0] belongs to
// bases[0]. A field the reply lacks is an empty optional.
std::vector<form::CountedRow> list(const HttpReply& reply, const std::vector<std::string>& bases)
{
    return form::readCountedList(form::decode(reply.body).fields, bases);
}

// (backend, --cache-ms)
class WebReadPath : public ::testing::TestWithParam<std::tuple<Backend, int>> {
protected:
    void SetUp() override { QUILLO_REQUIRE_BACKEND(std::get<0>(GetParam())); }
    // Each test body starts its own server, so the counts it expects begin from a fresh one. Only
    // the cache time varies with the parameter; the four event loops are fixed.
    std::unique_ptr<WebTestServer> startServer()
    {
        return std::make_unique<WebTestServer>(std::get<0>(GetParam()),
            std::vector<std::string> { "--cache-ms", std::to_string(std::get<1>(GetParam())), "--io-threads", "4" });
    }
};

// Eight clients on connections spread over four loops: each writes, then reads its write back at
// once from whichever loop answers, while the others write too. Every reply is a whole, well-formed
// list: as many entries as `cant` says, each entry complete.
TEST_P(WebReadPath, EveryClientReadsItsOwnWritesWhileOthersWrite)
{
    auto server = startServer();
    constexpr int kClients = 8;
    constexpr int kRounds = 12;
    std::vector<User> users;
    for (int i = 0; i < kClients; ++i)
        users.push_back(server->registerUser("writer" + std::to_string(i)));
    // Shared by all clients. Each loop looks at it before a round and stops from five failures on,
    // so a broken server does not flood the log. The total can still pass five, as the other
    // clients finish the rounds they are in.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // c is copied per thread. `users` is complete before the first thread starts and is only
        // read afterwards, so it needs no lock.
        clients.emplace_back([&, c] {
            const User& me = users[static_cast<std::size_t>(c)];
            for (int round = 0; round < kRounds && failures.load() < 5; ++round) {
                // Name and round make each text unique, as in "writer3 says 7 & more", and the
                // blanks and the "&" have to survive encoding both ways.
                const std::string text = me.name + " says " + std::to_string(round) + " & more";
                auto added = server->post("api/wall/add",
                    { { "roomID", "1" }, { "user", me.name }, { "nachrichtID", "" }, { "nachricht", text },
                        { "token", me.token } });
                auto wall = server->post(
                    "api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" }, { "token", me.token } });
                const auto rows = list(wall, { "nachricht", "user", "nachrichtID", "time" });
                bool mine = false;
                // An empty list counts as broken, since the client has just posted to this wall.
                bool whole = wall.form("status") == "ok" && !rows.empty();
                for (const auto& row : rows) {
                    whole = whole && row[0] && row[1] && row[2] && row[3];
                    // Comparing an optional with a string is false when the optional is empty, so
                    // an incomplete row is no match and is never dereferenced.
                    mine = mine || (row[0] == text && row[1] == me.name);
                }
                if (added.form("status") != "ok" || !whole || !mine) {
                    ADD_FAILURE() << me.name << " round " << round << ": add " << added.body << "\nwall "
                                  << wall.body.substr(0, 300);
                    failures.fetch_add(1);
                }
                // Three rounds use up the quota of three rooms per owner; a fourth creation would
                // be refused.
                if (round < 3) { // a room of one's own, in the full list and the owner's list at once
                    const std::string roomname = me.name + " room " + std::to_string(round);
                    auto created = server->post("api/rooms/create",
                        { { "type", "0" }, { "privacy", "0" }, { "owner", me.name }, { "description", "d" },
                            { "roomname", roomname }, { "token", me.token } });
                    auto all = server->post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", me.token } });
                    auto own = server->post("api/rooms", { { "owner", me.name }, { "searchword", "" }, { "token", me.token } });
                    auto named = [&roomname](const HttpReply& reply) {
                        // Rows are checked for completeness up to the one looked for; an
                        // incomplete row before it fails the whole lookup.
                        for (const auto& row : list(reply, { "roomname", "owner", "id" })) {
                            if (!row[0] || !row[1] || !row[2])
                                return false;
                            if (*row[0] == roomname)
                                return true;
                        }
                        return false;
                    };
                    // Only this client creates rooms for this owner, so the count of the own list
                    // is exact even during the race: "1" after round 0, "3" after round 2. The
                    // full list grows under other writers, so only the presence of the room is
                    // checked there.
                    if (created.form("status") != "ok" || !named(all) || !named(own)
                        || own.form("cant") != std::to_string(round + 1)) {
                        ADD_FAILURE() << me.name << " room " << round << ": " << created.body << "\nown " << own.body;
                        failures.fetch_add(1);
                    }
                }
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures.load(), 0);
    auto wall = server->post(
        "api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" }, { "token", users[0].token } });
    // 8 clients times 12 rounds make 96 postings. A lost or doubled one shows here even if every
    // client found its own.
    EXPECT_EQ(wall.form("cant"), std::to_string(kClients * kRounds));
    auto rooms = server->post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", users[0].token } });
    // 8 clients times 3 rooms, plus the one room a new server already lists, make 25.
    EXPECT_EQ(rooms.form("cant"), std::to_string(1 + kClients * 3));
}

// A deleted posting, a changed room and a deleted account are gone from the next read, whichever
// loop answers it, cache or not.
TEST_P(WebReadPath, ChangesAndDeletionsShowInTheNextRead)
{
    auto server = startServer();
    User anna = server->registerUser("anna");
    User bert = server->registerUser("bert");
    // Bert does most of the reading while Anna does the writing, so a change has to become visible
    // to another user and not just to its author.
    auto wall = [&](const User& who) {
        return server->post(
            "api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" }, { "token", who.token } });
    };
    ASSERT_EQ(server
                  ->post("api/wall/add",
                      { { "roomID", "1" }, { "user", "anna" }, { "nachrichtID", "" }, { "nachricht", "first" },
                          { "token", anna.token } })
                  .form("status"),
        "ok");
    // The list is the only place the test learns the posting's id from. With the cache on, this
    // read also gives the server a reply it could wrongly repeat after the deletion.
    const auto posted = list(wall(bert), { "nachrichtID" });
    // Must be fatal: the next request dereferences posted[0][0].
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(server->post("api/wall/delete", { { "roomID", "1" }, { "nachrichtID", *posted[0][0] }, { "token", anna.token } })
                  .form("status"),
        "ok");
    EXPECT_EQ(wall(bert).form("cant"), "0");

    ASSERT_EQ(server
                  ->post("api/rooms/create",
                      { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "old" },
                          { "roomname", "Studio" }, { "token", anna.token } })
                  .form("status"),
        "ok");
    // Reads the full list anew on each call. A missing room and a room without a description give
    // different markers, so a failure tells which it was.
    auto description = [&] {
        for (const auto& row : list(server->post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", bert.token } }),
                 { "roomname", "description" })) {
            if (row[0] == "Studio")
                return row[1].value_or("<absent>");
        }
        return std::string("<no room>");
    };
    // This read has to come before the update: with the cache on, it is what could leave the old
    // list behind for the next read.
    EXPECT_EQ(description(), "old");
    ASSERT_EQ(server
                  ->post("api/rooms/update",
                      { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "new" },
                          { "roomname", "Studio" }, { "token", anna.token } })
                  .form("status"),
        "ok");
    EXPECT_EQ(description(), "new");

    // From here on Anna's token is refused, which the last check confirms. The room list is
    // therefore read with Bert's token.
    ASSERT_EQ(server->post("api/account/delete", { { "pseudo", "anna" }, { "token", anna.token } }).form("status"), "ok");
    EXPECT_EQ(description(), "<no room>") << "the rooms go with their owner";
    EXPECT_EQ(
        server->post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", anna.token } }).form("status"), "denied");
}

// Two backends times two cache times give four runs. 60000 ms is meant to outlast a test, so a
// fresh answer in a cached run cannot be put down to an entry that merely expired.
INSTANTIATE_TEST_SUITE_P(BackendsAndCache, WebReadPath,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres), ::testing::Values(0, 60000)),
    [](const ::testing::TestParamInfo<std::tuple<Backend, int>>& param) {
        // gtest wants unique names of letters, digits and underscores; this gives
        // "SqliteUncached", "PostgresCached" and so on.
        return std::string(std::get<0>(param.param) == Backend::Sqlite ? "Sqlite" : "Postgres")
            + (std::get<1>(param.param) ? "Cached" : "Uncached");
    });

// A form body as the encoding rule writes it, byte by byte: letters, digits and "*-._" as
// they are, a blank as '+', every other byte as %XX.
std::string encodedByTheRule(const form::Fields& fields)
{
    // Written apart from the server's encoder, so that the two can be compared.
    auto component = [](std::string& out, std::string_view text) {
        // The byte must be unsigned: 0xC3, the first byte of "Ü" in UTF-8, gives index 12 and then
        // 3, hence "%C3". As a signed char it would be negative and index outside the digits.
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.'
                || c == '_')
                out.push_back(static_cast<char>(c));
            else if (c == ' ')
                out.push_back('+');
            else {
                out.push_back('%');
                out.push_back("0123456789ABCDEF"[c >> 4]);
                out.push_back("0123456789ABCDEF"[c & 0xF]);
            }
        }
    };
    std::string out;
    for (const auto& field : fields) {
        // Each field writes at least its "=", so `out` is empty only before the first field, even
        // if name and value are empty.
        if (!out.empty())
            out.push_back('&');
        component(out, field.name);
        out.push_back('=');
        component(out, field.value);
    }
    return out;
}

// The room list and a wall, read from storage and from the reply cache: the same bytes, the
// bytes the encoding rule gives for the stored texts. The texts are short and long, plain and
// full of escapes, with escapes at every place around the encoder's 16-byte steps.
class WebReplyBytesFromStorage : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { QUILLO_REQUIRE_BACKEND(GetParam()); }
};

TEST_P(WebReplyBytesFromStorage, UncachedAndCachedListsAreTheSameBytes)
{
    // Lengths just below, at and above 16 bytes, texts beyond ASCII, and a run of 40 plain bytes
    // that crosses two steps and ends inside a third.
    std::vector<std::string> texts { "x", "Jo", "abc", "four", "Blue room", "A room for talking about things & stuff, number 7",
        "100% = *all*-in._ok/yes?", "Ünïcödé – 会议室 ✓", "fifteen bytes!!", "sixteen bytes!!!", "seventeen bytes!!",
        std::string(40, 'z') };
    // Gives twelve texts of 34 bytes with the "&" at 0, 3, 6 and so on up to 33. At 15 it is the
    // last byte of the first 16-byte step, at 33 the last byte of the text.
    for (std::size_t at = 0; at < 34; at += 3)
        texts.push_back(std::string(at, 'a') + "&" + std::string(33 - at, 'b'));

    std::map<int, std::string> roomLists;
    for (const int cacheMs : { 0, 60000 }) {
        SCOPED_TRACE("--cache-ms " + std::to_string(cacheMs));
        // Each cache setting gets a server of its own, gone at the end of the pass, so the second
        // pass can register the same owners and create the same rooms again.
        WebTestServer server(GetParam(), { "--cache-ms", std::to_string(cacheMs), "--io-threads", "2" });
        std::vector<User> owners;
        // An owner may have three rooms, so this makes one owner per three texts, rounded up: the
        // 24 texts need 8 owners, a 25th would need a ninth.
        for (std::size_t i = 0; i * 3 < texts.size(); ++i)
            owners.push_back(server.registerUser("owner" + std::to_string(i)));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const User& owner = owners[i / 3];
            ASSERT_EQ(server
                          .post("api/rooms/create",
                              { { "owner", owner.name }, { "roomname", "Room " + std::to_string(i) }, { "type", "0" },
                                  { "privacy", "0" }, { "description", texts[i] }, { "token", owner.token } })
                          .form("status"),
                "ok")
                << texts[i];
            // The same text goes to the wall of room 1, so both lists carry every text.
            ASSERT_EQ(server
                          .post("api/wall/add",
                              { { "roomID", "1" }, { "user", owner.name }, { "nachrichtID", "" }, { "nachricht", texts[i] },
                                  { "token", owner.token } })
                          .form("status"),
                "ok");
        }
        const User& reader = owners.front();
        // Nothing is written between the two reads, so they must agree; with the cache on, the
        // second can come from it.
        auto read = [&](const std::string& path, const Form& fields, const std::string& base) {
            const HttpReply first = server.post(path, fields);
            const HttpReply second = server.post(path, fields);
            EXPECT_EQ(first.status, 200);
            EXPECT_EQ(first.body, second.body) << path << ": read twice";
            auto decoded = form::decode(first.body);
            EXPECT_TRUE(decoded.ok());
            // Encoding the decoded fields again catches replies that decode well but are spelled
            // differently, such as "%2A" for "*" or hex digits in lower case.
            EXPECT_EQ(first.body, encodedByTheRule(decoded.fields)) << path;
            std::vector<std::string> values;
            for (const auto& row : form::readCountedList(decoded.fields, { base }))
                values.push_back(row[0].value_or("<missing>"));
            // The check above would also pass for a well-formed list with the wrong contents, so
            // each stored text is looked up as well. Extra rows are allowed: the room list also
            // holds the room the server starts with.
            for (const auto& text : texts)
                EXPECT_NE(std::find(values.begin(), values.end(), text), values.end()) << path << " lacks " << text;
            return first.body;
        };
        // Only the room list is kept for comparing the two passes. Wall entries carry a time,
        // which can differ from one pass to the next.
        roomLists[cacheMs]
            = read("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", reader.token } }, "description");
        read("api/wall", { { "roomID", "1" }, { "nachrichtID", "" }, { "searchword", "" }, { "token", reader.token } },
            "nachricht");
    }
    // The same rooms made in the same order: the same list, whether the cache is on or off.
    EXPECT_EQ(roomLists[0], roomLists[60000]);
}

INSTANTIATE_TEST_SUITE_P(Backends, WebReplyBytesFromStorage, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// A raw connection: sends bytes, reads replies one at a time.
class RawConnection {
public:
    explicit RawConnection(unsigned short port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Ten seconds without data make recv fail, so a reply that never comes ends in a failed
        // check and not in a test that hangs.
        timeval timeout { 10, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawConnection() { ::close(m_fd); }

    void send(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error this check reports;
        // otherwise SIGPIPE could end the whole test process. A partial send also counts as a
        // failure.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The next reply's head (up to and with the blank line) and `bodyBytes` more.
    std::pair<std::string, std::string> reply(bool headOnly = false)
    {
        std::size_t end;
        // The buffer is searched before the socket is read. Pipelined replies often arrive
        // together, and reading first could wait for bytes that are already here.
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos && fill()) { }
        // The connection ended or timed out before a whole head came; the empty pair then fails
        // the caller's comparisons.
        if (end == std::string::npos)
            return {};
        // The 4 keeps the blank line in the head, so it can be compared whole. What follows it
        // stays in m_pending.
        std::string head = m_pending.substr(0, end + 4);
        m_pending.erase(0, end + 4);
        std::size_t length = 0;
        auto at = head.find("Content-Length: ");
        // A reply to HEAD names a length but has no body. Without headOnly, the "Content-Length:
        // 3" of /health would take three bytes from the next reply. The 16 below is the length of
        // "Content-Length: ".
        if (at != std::string::npos && !headOnly)
            length = std::stoul(head.substr(at + 16));
        // If the connection ends first, the body comes back short and the caller's comparison
        // fails.
        while (m_pending.size() < length && fill()) { }
        std::string body = m_pending.substr(0, length);
        m_pending.erase(0, std::min(length, m_pending.size()));
        return { head, body };
    }

    // Whether the server closed the connection (after everything it sent was read).
    bool closedByServer()
    {
        // Reads until the server closes or the timeout strikes, so on a connection that stays open
        // it waits the full ten seconds. Bytes left over after the replies already taken also make
        // the answer false.
        while (fill()) { }
        return m_closed && m_pending.empty();
    }

private:
    // One blocking recv. False means no more data for now, and only a result of 0, an orderly
    // close, sets m_closed; a timeout or an error leaves it false.
    bool fill()
    {
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_closed = n == 0;
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int m_fd { -1 };
    // Received but not yet handed out; may hold several replies, or part of one.
    std::string m_pending;
    bool m_closed { false };
};

// `extra` goes in between header lines, so it must be whole lines that each end in "\r\n".
std::string formPost(const std::string& path, const std::string& body, const std::string& extra = "")
{
    return "POST /" + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The reply bytes themselves, requests pipelined on one kept-alive connection: status line, the
// same few header fields in the same order, Content-Length true to the body (and kept by HEAD).
TEST(WebReplyBytes, KeptAliveConnectionsGetExactReplies)
{
    WebTestServer server(Backend::Sqlite, { "--io-threads", "2" });
    User anna = server.registerUser("anna");
    const std::string rooms = "owner=&searchword=&token=" + anna.token;
    const std::string formHead = "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\nCache-Control: no-store\r\n";
    // Fetched through the ordinary client as the standard for the raw replies. Nothing is written
    // afterwards, so the list stays the same for the whole test.
    const std::string expectedRooms
        = server.post("api/rooms", { { "owner", "" }, { "searchword", "" }, { "token", anna.token } }).body;
    // Makes sure the standard is a real list and not an error body that the raw replies would
    // match just as well.
    ASSERT_NE(expectedRooms.find("cant=1"), std::string::npos);

    RawConnection connection(server.http().port());
    // Five requests in one write: replies must come in request order, and a wrong Content-Length
    // would shift every reply after it. The room list is asked for first and last, to show that
    // the connection still works after a HEAD and a refused GET.
    connection.send(formPost("api/rooms", rooms) + "HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n"
        + "GET /api/rooms HTTP/1.1\r\nHost: x\r\n\r\n" + formPost("connections/loadroom.php", "roomid=1")
        + formPost("api/rooms", rooms));
    struct Expected {
        std::string head;
        std::string body;
        bool headOnly { false };
    };
    // In the order of the requests above. An empty head means that only the status line is
    // checked.
    const std::vector<Expected> expected {
        { "HTTP/1.1 200 OK\r\n" + formHead + "Content-Length: " + std::to_string(expectedRooms.size()) + "\r\n\r\n",
            expectedRooms },
        { "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: 3\r\n\r\n",
            "", true },
        { "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nAllow: "
          "POST\r\n"
          "Content-Length: 9\r\n\r\n",
            "use POST\n" },
        { "", "status=ok&id=1&type=0&privacy=0&owner=quillo&roomname=Lobby&description=Everyone+starts+here&video=0" },
        { "HTTP/1.1 200 OK\r\n" + formHead + "Content-Length: " + std::to_string(expectedRooms.size()) + "\r\n\r\n",
            expectedRooms },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto [head, body] = connection.reply(expected[i].headOnly);
        if (!expected[i].head.empty())
            EXPECT_EQ(head, expected[i].head) << "reply " << i;
        else
            EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_EQ(body, expected[i].body) << "reply " << i;
    }

    // "Connection: close" is answered and honoured; HTTP/1.0 closes unless asked to keep alive.
    struct Closing {
        // An empty connectionField demands that the reply has no Connection field at all. `closes`
        // decides whether the test waits for the end of the connection or goes on using it.
        std::string request;
        std::string statusLine;
        std::string connectionField;
        bool closes;
    };
    const std::vector<Closing> closing {
        { formPost("api/rooms", rooms, "Connection: close\r\n"), "HTTP/1.1 200 OK\r\n", "Connection: close\r\n", true },
        { "GET /health HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", "", true },
        { "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 OK\r\n", "Connection: keep-alive\r\n", false },
    };
    for (const auto& c : closing) {
        // Each case needs its own connection, since the server closes some of them.
        RawConnection raw(server.http().port());
        raw.send(c.request);
        auto [head, body] = raw.reply();
        EXPECT_TRUE(head.starts_with(c.statusLine)) << c.request << "\n" << head;
        if (c.connectionField.empty())
            EXPECT_EQ(head.find("Connection:"), std::string::npos) << head;
        else
            EXPECT_NE(head.find(c.connectionField), std::string::npos) << head;
        EXPECT_FALSE(body.empty());
        if (c.closes)
            EXPECT_TRUE(raw.closedByServer()) << c.request;
        else {
            // An answer to another request proves the connection is open; closedByServer would
            // have to sit out the timeout to show the same.
            raw.send("GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
            EXPECT_EQ(raw.reply().second, "ok\n") << "a second request on the kept connection";
            // A kept connection that idled gets its next request a byte at a time.
            for (char byte : formPost("api/rooms", rooms, "Connection: keep-alive\r\n"))
                raw.send(std::string(1, byte));
            // Head and body reach the server in pieces, so it must keep what it has between reads
            // and answer only once Content-Length bytes of body are in.
            EXPECT_EQ(raw.reply().second, expectedRooms) << "a request sent a byte at a time";
        }
    }
}

} // namespace
} // namespace quillo::test
