// Bad input costs only the connection that sends it: garbage, oversized and malformed messages,
// unknown calls, wrong argument types and floods, against the real server; every other client
// carries on and the process keeps running. Also the server's limits and its clean stop.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include "rtmp/ChunkStream.h"
#include "rtmp/Handshake.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/servers/HttpClient.h"

#include <csignal>
#include <filesystem>

namespace quillo::conference::test {
namespace {

// A blocking TCP connection that speaks only as much RTMP as a test wants.
class RawConnection {
public:
    // With a source, the socket is bound to that local address first, so the server sees the
    // connection coming from there. The source port stays 0, which lets the kernel pick one. If
    // the bind fails, ok() stays false and no connection is attempted.
    explicit RawConnection(std::uint16_t port, const char* source = nullptr)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (source) {
            sockaddr_in from {};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return;
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }

    bool ok() const { return m_ok; }
    void send(rtmp::ByteSpan bytes)
    {
        while (!bytes.empty()) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL matters because
            // the server is expected to close on many of these tests: without it, writing to a
            // closed connection would raise SIGPIPE and end the test process. Errors are dropped
            // here; a test notices the close when it reads.
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
    }
    // Reads what arrives within timeout; false when the peer closed.
    bool read(rtmp::Bytes& into, std::chrono::milliseconds timeout)
    {
        // The deadline is fixed once, so a peer that keeps sending small pieces can't stretch the
        // wait. While the connection stays open the method uses up the whole timeout, even if data
        // came early.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            pollfd p { m_fd, POLLIN, 0 };
            // Silence until the deadline counts as still open, so the result is true.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return true;
            std::byte buffer[16384];
            // Zero is an orderly close and a negative result an error such as a reset, which a
            // peer can cause by closing with unread data. Both count as closed.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            into.insert(into.end(), buffer, buffer + n);
        }
    }
    // Returns as soon as the close is seen, but a false result costs the full timeout. That is why
    // checks that a connection stays open use short times and checks for a close allow seconds.
    // Data that arrives meanwhile is discarded.
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        rtmp::Bytes ignored;
        return !read(ignored, timeout);
    }
    // The client side of the handshake; true when done.
    bool handshake()
    {
        rtmp::Handshake hs(rtmp::Handshake::Role::Client);
        rtmp::OutputBuffer out;
        hs.start(out);
        send(out.flatten());
        rtmp::Bytes in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Each round reads for 50 ms, feeds what came to the handshake and sends whatever that
        // produced, until both sides are through. An empty reply sends nothing. A close by the
        // server ends it at once with false; otherwise it gives up after five seconds.
        while (!hs.done() && std::chrono::steady_clock::now() < deadline) {
            rtmp::Bytes got;
            if (!read(got, std::chrono::milliseconds(50)))
                return false;
            rtmp::OutputBuffer reply;
            hs.feed(got, reply);
            send(reply.flatten());
        }
        return hs.done();
    }
    // One message, chunked on chunk stream 3.
    void sendMessage(std::uint8_t type, rtmp::ByteSpan body, std::uint32_t streamId = 0)
    {
        rtmp::OutputBuffer out;
        // One writer serves the whole connection, since RTMP lets a chunk header leave out what an
        // earlier one on the same chunk stream already said.
        m_writer.write(out, 3, type, streamId, 0, body);
        send(out.flatten());
    }

private:
    int m_fd;
    bool m_ok = false;
    rtmp::ChunkWriter m_writer;
};

// Builds the body of an RTMP command: its name, the transaction number, a null in place of the
// command object, then the arguments. It has to be sent as a CommandAmf0 message.
rtmp::Bytes command(const std::string& name, double tx, std::vector<rtmp::AmfValue> args = {})
{
    std::vector<rtmp::AmfValue> values { name, tx, rtmp::AmfValue::null() };
    values.insert(values.end(), args.begin(), args.end());
    rtmp::Bytes body;
    rtmp::encodeAll(values, body);
    return body;
}

bool contains(const rtmp::Bytes& haystack, std::string_view needle)
{
    // std::byte doesn't compare with char, so the predicate converts each byte first. The reply is
    // searched raw, without decoding, which works because AMF0 stores string text as plain bytes.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](std::byte b, char c) {
        return static_cast<char>(b) == c;
    }) != haystack.end();
}

// One server is shared by all tests of this suite, while the two clients are new for each test.
// Every test therefore runs against a process that has already taken the bad input of the tests
// before it, and TearDown checks after each one that the room still works.
class BadInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The low chat limit lets a test pass it with a single short line: 65 characters are one
        // byte too many.
        servers = new ConferenceServers({ "--max-chat-bytes", "64" });
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
        carla = servers->registerAccount("carla");
    }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }

    void SetUp() override
    {
        a = std::make_unique<ScriptedClient>(loop, port(), "1", anna);
        b = std::make_unique<ScriptedClient>(loop, port(), "1", bobby);
        ASSERT_TRUE(a->join());
        ASSERT_TRUE(b->join());
    }
    // Everyone else still works, and the process lives.
    void TearDown() override
    {
        // Dropping earlier callbacks first makes sure that the wait below ends only on a message
        // relayed after the bad input. Bobby sends and anna receives, so the line has to travel
        // through the room.
        a->clear();
        b->call("send_public", { "bobby", "still here", "ENGLISH", "en", "ENGLISH", "en" });
        EXPECT_TRUE(loop.until([&] { return !a->received("receivePublicMsg").empty(); })) << "the room carries on";
        EXPECT_TRUE(servers->conference().running());
    }
    static std::uint16_t port() { return servers->conferencePort(); }

    static inline ConferenceServers* servers = nullptr;
    static inline Account anna, bobby, carla;
    Loop loop;
    // Declared after the loop they are built on, so they are destroyed before it.
    std::unique_ptr<ScriptedClient> a, b;
};

TEST_F(BadInputTest, GarbageInsteadOfAHandshakeCloses)
{
    RawConnection raw(port());
    ASSERT_TRUE(raw.ok());
    // The bytes follow a formula, so each run sends the same ones. The first is 13, while an RTMP
    // handshake opens with version 3. 4000 bytes are also more than a client's whole handshake of
    // 1 + 1536 + 1536 = 3073, so the server isn't merely left waiting for more.
    rtmp::Bytes garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::byte>((i * 7919 + 13) & 0xff);
    raw.send(garbage);
    EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5)));
}

TEST_F(BadInputTest, OversizedMessageCloses)
{
    RawConnection raw(port());
    ASSERT_TRUE(raw.handshake());
    // A type 0 chunk header on chunk stream 3 announcing a 16 MiB command.
    const std::uint8_t header[] = { 0x03, 0, 0, 0, 0xff, 0xff, 0xff, 20, 0, 0, 0, 0 };
    // The three length bytes ff ff ff announce 16,777,215 bytes, and 20 is the AMF0 command type.
    // No body follows, so the server has to act on the announced length alone.
    raw.send(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(header), sizeof header));
    EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5)));
}

TEST_F(BadInputTest, BeforeConnectOnlySmallMessagesAreTaken)
{
    // 100 KiB announced on each of a few chunk streams: a joined client may send that much (a key
    // frame), a stranger may not make the server hold it.
    RawConnection raw(port());
    ASSERT_TRUE(raw.handshake());
    // The length bytes 01 90 00 are 0x19000 = 102,400. Chunk streams 3, 4 and 5 would together ask
    // for 307,200 bytes, and again only the headers are sent. If the server closes after the
    // first, the later sends fail quietly.
    for (std::uint8_t csid = 3; csid < 6; ++csid) {
        const std::uint8_t header[] = { csid, 0, 0, 0, 0x01, 0x90, 0x00, 20, 0, 0, 0, 0 };
        raw.send(rtmp::ByteSpan(reinterpret_cast<const std::byte*>(header), sizeof header));
    }
    EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5)));
}

TEST_F(BadInputTest, MalformedAmfIsRefusedAndRepeatedlyCloses)
{
    RawConnection raw(port());
    ASSERT_TRUE(raw.handshake());
    // A string marker whose length runs past the message.
    const std::uint8_t broken[] = { 0x02, 0x00, 0xff, 'c', 'o' };
    // The marker 02 announces a string of 0x00ff = 255 bytes, but only two follow. The test
    // requires a close after 40 of these, not after the first.
    for (int i = 0; i < 40; ++i)
        raw.sendMessage(
            rtmp::MessageType::CommandAmf0, rtmp::ByteSpan(reinterpret_cast<const std::byte*>(broken), sizeof broken));
    EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5)));
}

TEST_F(BadInputTest, CallsBeforeConnectGetNoService)
{
    RawConnection raw(port());
    ASSERT_TRUE(raw.handshake());
    raw.sendMessage(rtmp::MessageType::CommandAmf0, command("getAllUserList", 2));
    rtmp::Bytes reply;
    // The result of the read is ignored, since an error, silence and a close are all acceptable.
    // Anna and bobby are in the room from SetUp, so a served list would contain both strings that
    // are searched for.
    raw.read(reply, std::chrono::milliseconds(500));
    EXPECT_FALSE(contains(reply, "pseudo")) << "no participant list before connect";
    EXPECT_FALSE(contains(reply, "anna"));
}

TEST_F(BadInputTest, UnknownCallsAndWrongArgumentsGetErrors)
{
    // In order: a name the server doesn't know, a number as the text, a text one byte over the
    // limit of 64, an object as the recipient, a string where a boolean belongs, and a call with
    // too few arguments.
    const std::vector<std::pair<std::string, std::vector<rtmp::AmfValue>>> calls {
        { "no_such_call", {} },
        { "send_public", { "anna", 42, "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", std::string(65, 'x'), "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_private", { "anna", rtmp::AmfValue::makeObject(), "hi", "ENGLISH", "en", "ENGLISH", "en" } },
        { "changeProfil", { "anna", "yes", "user", true, true } },
        { "request_private_call", { "anna" } },
    };
    for (const auto& [name, args] : calls) {
        auto reply = a->request(name, args);
        // Refusal has to be an answer: a call that is silently dropped fails here, and one that is
        // accepted fails on the next line.
        ASSERT_TRUE(reply) << name;
        EXPECT_FALSE(reply->ok) << name;
    }
    loop.runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(b->callbacks().empty()) << "nothing refused was relayed";
    // A handful of mistakes costs the caller nothing but error replies; the connection is closed
    // only for worse, as the flood test shows.
    EXPECT_FALSE(a->closed());
}

TEST_F(BadInputTest, TextThatOthersWouldSeeMustBeCleanUtf8)
{
    // Terminal control sequences: the first clears the screen, the second sets the window title
    // and ends with BEL.
    const std::string esc = "\x1b[2J\x1b]0;owned\x07";
    // The bytes ff and fe never occur in UTF-8, c0 af is a two-byte form of "/", and e2 82 lacks
    // its third byte. The text with a NUL needs its length, 10, spelled out, or it would end at
    // the NUL. The bytes c2 9b are valid UTF-8 for a control character; that literal is split
    // because the 2 after it would be read as part of the hex escape. The last rows put control
    // characters into the language and role fields, which must be checked like the text.
    const std::vector<std::pair<std::string, std::vector<rtmp::AmfValue>>> refused {
        { "send_public", { "anna", "bad \xff\xfe bytes", "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", "overlong \xc0\xaf", "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", "cut \xe2\x82", "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", std::string("nul\0inside", 10), "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", "clear " + esc, "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public",
            { "anna",
                "c1 csi \xc2\x9b"
                "2J",
                "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_public", { "anna", "hi", "ENG\nLISH", "en", "ENGLISH", "en" } },
        { "send_private", { "anna", bobby.id, "hi " + esc, "ENGLISH", "en", "ENGLISH", "en" } },
        { "send_private", { "anna", bobby.id, "hi", "ENGLISH", "e\x1bn", "ENGLISH", "en" } },
        { "changeProfil", { "anna", true, "user\x1b[31m", true, true } },
    };
    for (const auto& [name, args] : refused) {
        auto reply = a->request(name, args);
        ASSERT_TRUE(reply) << name;
        EXPECT_FALSE(reply->ok) << name << " " << args[1].toDebugString();
    }
    loop.runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(b->callbacks().empty()) << "nothing refused was relayed";

    // What a message may hold: line breaks, tabs and any language.
    const std::string fine = "line one\nline two\tTab \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
    // This text is 39 bytes long, within the limit of 64, so a refusal could only come from the
    // character check. It has to arrive byte for byte, with two-, three- and four-byte characters
    // intact.
    a->call("send_public", { "anna", fine, "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !b->received("receivePublicMsg").empty(); }));
    EXPECT_EQ(b->received("receivePublicMsg").front().args.at(1).string(), fine);
    b->clear();

    // Connect parameters end up in every participant list.
    ScriptedClient spoofer(loop, port(), "1", carla);
    auto args = connectArguments(carla, "1");
    // Index 12 is the device, and the other arguments are carla's ordinary ones, so the escape
    // sequence is the only reason for a refusal.
    args[12] = "aa:bb\x1b[2J";
    spoofer.connect(args);
    ASSERT_TRUE(loop.until([&] { return !spoofer.status().empty(); }));
    EXPECT_EQ(spoofer.status(), "NetConnection.Connect.Rejected");
}

TEST_F(BadInputTest, FloodClosesTheFlooder)
{
    ScriptedClient flooder(loop, port(), "1", carla);
    ASSERT_TRUE(flooder.join());
    // The calls are sent without waiting for replies, so they arrive as one burst. A third account
    // floods because TearDown still needs anna and bobby connected.
    for (int i = 0; i < 3000; ++i)
        flooder.call("update_partner", { "carla", "nobody" });
    EXPECT_TRUE(loop.until([&] { return flooder.closed(); }));
}

TEST(ConferenceLimitsTest, RoomAndConnectionLimitsRefuseBeyondThem)
{
    ConferenceServers servers({ "--max-room-participants", "1", "--max-connections", "3" });
    const Account anna = servers.registerAccount("anna");
    const Account bobby = servers.registerAccount("bobby");
    Loop loop;
    ScriptedClient first(loop, servers.conferencePort(), "1", anna);
    ASSERT_TRUE(first.join());
    ScriptedClient second(loop, servers.conferencePort(), "1", bobby);
    second.connect();
    ASSERT_TRUE(loop.until([&] { return !second.status().empty(); }));
    EXPECT_EQ(second.status(), "NetConnection.Connect.Rejected") << "the room is full";
    // Bobby gets into another room at once, which shows that the participant limit counts per room
    // and that his refusal above wasn't about the account.
    ScriptedClient elsewhere(loop, servers.conferencePort(), servers.makeRoom(), bobby);
    EXPECT_TRUE(elsewhere.join());

    std::vector<std::unique_ptr<RawConnection>> idle;
    // The clients first and elsewhere already hold two of the three connections, so at most one of
    // these fits and the last is beyond the cap in any case.
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<RawConnection>(servers.conferencePort()));
    EXPECT_TRUE(idle.back()->closedWithin(std::chrono::seconds(5))) << "beyond the connection cap";
    EXPECT_TRUE(servers.conference().running());
}

TEST(ConferenceLimitsTest, OneAddressHoldingItsAllowanceLeavesRoomForOthers)
{
    struct Case {
        const char* what;
        const char* total;
        const char* perAddress;
        int held; // what one address then holds
    };
    // In the first case 10 is reached long before nine tenths of 40, which is 36. In the second
    // the cap of 1000 never matters, and 20 * 9 / 10 = 18 leaves two connections for other
    // addresses. The long handshake timeout keeps the silent connections from being dropped while
    // the test counts on them.
    for (const Case& c :
        { Case { "the per-address cap", "40", "10", 10 }, Case { "nine tenths of the total", "20", "1000", 18 } }) {
        SCOPED_TRACE(c.what);
        ConferenceServers servers(
            { "--max-connections", c.total, "--max-connections-per-address", c.perAddress, "--handshake-timeout", "120" });
        const Account anna = servers.registerAccount("anna");
        std::vector<std::unique_ptr<RawConnection>> hog;
        for (int i = 0; i < c.held; ++i) {
            hog.push_back(std::make_unique<RawConnection>(servers.conferencePort(), "127.0.0.5"));
            ASSERT_TRUE(hog.back()->ok());
        }
        RawConnection oneMore(servers.conferencePort(), "127.0.0.5");
        // The kernel completes the TCP connect before the server decides, so a refusal shows up as
        // a close and not as a failed connect.
        EXPECT_TRUE(oneMore.closedWithin(std::chrono::seconds(5))) << "the same address, beyond its allowance";
        EXPECT_FALSE(hog.front()->closedWithin(std::chrono::milliseconds(50))) << "what it holds stays";
        Loop loop;
        ScriptedClient stranger(loop, servers.conferencePort(), "1", anna); // from 127.0.0.1
        EXPECT_TRUE(stranger.join());
        // One slot is freed, and the pause gives the server time to notice before the same address
        // tries again.
        hog.pop_back();
        loop.runFor(std::chrono::milliseconds(300));
        RawConnection again(servers.conferencePort(), "127.0.0.5");
        EXPECT_FALSE(again.closedWithin(std::chrono::milliseconds(300))) << "a closed connection gives its slot back";
    }
}

TEST(ConferenceLimitsTest, PartialMessagesOfAllClientsShareOneCap)
{
    // Each stranger stays within its own limits (one 16,000-byte connect, 12,000 bytes sent);
    // together they would make the server hold more than it allows for everyone.
    ConferenceServers servers({ "--max-buffered-bytes", "65536" });
    const Account anna = servers.registerAccount("anna");
    rtmp::ChunkWriter writer;
    rtmp::OutputBuffer out;
    writer.write(out, 3, rtmp::MessageType::CommandAmf0, 0, 0, rtmp::Bytes(16000, std::byte { 5 }));
    const rtmp::Bytes wire = out.flatten();
    const auto holdPartial = [&] {
        auto raw = std::make_unique<RawConnection>(servers.conferencePort());
        EXPECT_TRUE(raw->handshake());
        // The body alone is 16,000 bytes, so with 12,000 on the wire the message never completes
        // and the server has to keep the part it got.
        raw->send(rtmp::ByteSpan(wire).first(12000));
        return raw;
    };
    std::vector<std::unique_ptr<RawConnection>> holders;
    // Five holders send 5 * 12,000 = 60,000 bytes, just under the cap of 65,536. The sixth would
    // bring it to 72,000.
    for (int i = 0; i < 5; ++i)
        holders.push_back(holdPartial());
    const auto beyond = holdPartial();
    EXPECT_TRUE(beyond->closedWithin(std::chrono::seconds(5))) << "the connection that passes the cap goes";
    for (auto& holder : holders)
        EXPECT_FALSE(holder->closedWithin(std::chrono::milliseconds(50))) << "the others stay";
    EXPECT_TRUE(servers.conference().running());

    // Four holders leave 48,000 bytes, so another 12,000 fit again. Had the share not been given
    // back, this connection would pass the cap like the sixth one did.
    holders.erase(holders.begin());
    Loop loop;
    loop.runFor(std::chrono::milliseconds(200));
    const auto again = holdPartial();
    EXPECT_FALSE(again->closedWithin(std::chrono::milliseconds(300))) << "a closed connection gives its share back";
    ScriptedClient client(loop, servers.conferencePort(), "1", anna);
    EXPECT_TRUE(client.join());
}

TEST(ConferenceLimitsTest, SurvivesAScarceDescriptorLimit)
{
    // With 128 descriptors the server keeps well below the limit and refuses the rest.
    ConferenceServers servers({}, { "/usr/bin/prlimit", "--nofile=128:128" });
    const Account anna = servers.registerAccount("anna");
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 150; ++i)
        crowd.push_back(std::make_unique<RawConnection>(servers.conferencePort()));
    int refused = 0;
    // A connection that is still open costs the full 20 ms, so the whole pass takes about three
    // seconds at most. How many are refused isn't fixed, only that some are.
    for (auto& c : crowd)
        refused += c->closedWithin(std::chrono::milliseconds(20)) ? 1 : 0;
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(servers.conference().running());
    crowd.clear();
    Loop loop;
    loop.runFor(std::chrono::milliseconds(200));
    ScriptedClient client(loop, servers.conferencePort(), "1", anna);
    EXPECT_TRUE(client.join()) << "room again once the crowd has gone";
}

// Counts the entries of the process's fd directory in /proc, so it works on Linux only. The
// process has to be alive: for a pid that is gone, opening the directory throws.
std::size_t openDescriptors(pid_t pid)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

TEST(ConferenceLimitsTest, AFloodOfStatusConnectionsHoldsFewDescriptors)
{
    ConferenceServers servers({ "--status", "127.0.0.1:0" });
    const Account anna = servers.registerAccount("anna");
    const std::uint16_t statusPort = servers.conference().announcedPort("status on ");
    ASSERT_NE(statusPort, 0);
    // Taken before the flood, so the check below measures only what the flood adds, whatever the
    // server holds on its own.
    const std::size_t before = openDescriptors(servers.conference().pid());

    // Silent connections, each of which the listener would keep for seconds, one after the
    // other; each is given a moment to be taken, not more (once the listener stops taking them
    // the kernel's backlog fills and the rest wait).
    std::vector<int> flood;
    for (int i = 0; i < 150; ++i) {
        // Non-blocking, so that connect returns at once and the poll below limits the wait to 50
        // ms. A blocking connect could hang once the backlog is full; this way 150 rounds take 7.5
        // seconds at most.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(statusPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd connecting { fd, POLLOUT, 0 };
        (void)::poll(&connecting, 1, 50);
        flood.push_back(fd);
    }
    Loop loop;
    loop.runFor(std::chrono::milliseconds(500));
    EXPECT_LT(openDescriptors(servers.conference().pid()), before + 40) << "at most a few status connections at once";
    ScriptedClient client(loop, servers.conferencePort(), "1", anna);
    EXPECT_TRUE(client.join()) << "the room logic serves on";

    for (int fd : flood)
        ::close(fd);
    bool healthy = false;
    // While the listener works through the closed connections a request may throw, which leads to
    // a short pause and another try. Any status other than 200 is retried too.
    for (int attempt = 0; attempt < 100 && !healthy; ++attempt) {
        try {
            // The namespace is written out because plain test:: would mean
            // quillo::conference::test here.
            healthy = quillo::test::HttpClient("http://127.0.0.1:" + std::to_string(statusPort) + "/", std::chrono::seconds(2))
                          .get("healthz")
                          .status
                == 200;
        } catch (const std::exception&) {
            loop.runFor(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(healthy) << "the status listener answers once the flood is gone";
}

TEST(ConferenceStopTest, SigtermClosesEveryConnectionAndExitsCleanly)
{
    ConferenceServers servers;
    const Account anna = servers.registerAccount("anna");
    Loop loop;
    ScriptedClient client(loop, servers.conferencePort(), "1", anna);
    ASSERT_TRUE(client.join());
    servers.conference().kill(SIGTERM);
    // The close has to be seen before stop() is called, so that it is the signal that ends the
    // connection and not the test's own shutdown of the process.
    EXPECT_TRUE(loop.until([&] { return client.closed(); }));
    const int status = servers.conference().stop();
    // A process that simply died of SIGTERM would fail here, as it wouldn't have exited by itself.
    // The server has to handle the signal and return 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace quillo::conference::test
