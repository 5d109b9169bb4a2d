// The Asio transport over loopback: real sockets, one io_context (and loops of their own threads
// where a server hands connections out), bounded run times.
#include "Recorder.h"

#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillo::rtmp::asio {
namespace {

using namespace std::chrono_literals;
using test::RecordingClientListener;
using test::RecordingServerListener;

// The io_context is declared first, so it is destroyed after the server that was built on it. The
// closed handler keeps a pointer to this object, so a Loopback has to stay where it was
// constructed.
struct Loopback {
    net::io_context io;
    RecordingServerListener app;
    std::unique_ptr<Server> server;
    std::vector<CloseReason> closed;

    explicit Loopback(TransportSettings transport = {}, ServerSettings settings = {})
    {
        // The order matters for the tests: listen() binds port 0, so the system picks a free port,
        // and clients must ask port() for the real number afterwards. A bind error is reported as
        // a non-fatal test failure.
        server = std::make_unique<Server>(io, app, settings, transport);
        EXPECT_FALSE(server->listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)));
        server->setClosedHandler([this](ServerConnection&, CloseReason r, const std::error_code&) { closed.push_back(r); });
    }
    // Runs the loop until done() or the time is up.
    template <class Done> bool runUntil(Done done, std::chrono::milliseconds limit = 5000ms)
    {
        // The deadline uses the steady clock, so a change of the wall clock cannot lengthen or
        // shorten a test.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            // The loop runs in slices of 10 ms, and done() is checked between slices, never from
            // inside a handler. A condition that becomes true is therefore noticed about 10 ms
            // later at worst.
            io.run_for(10ms);
            // An io_context that runs out of work is left stopped, and further run calls return at
            // once. Without the restart, the loop would spin to its deadline without running any
            // handler posted later.
            if (io.stopped())
                io.restart();
        }
        // The condition is evaluated once more, so a result that arrived in the last slice counts
        // even though the deadline has passed.
        return done();
    }
    ConnectParams params(std::vector<AmfValue> args = {}) const
    {
        return ConnectParams { "live", "rtmp://127.0.0.1/live", {}, {}, {}, std::move(args) };
    }
};

bool contains(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(AsioTransport, ClientAndServerTalkOverLoopback)
{
    Loopback loop;
    RecordingClientListener listener;
    // The client is only started here; connecting, the handshake and the connect command make
    // progress while runUntil() turns the loop. Client and server share that loop, so no locking
    // is needed between the two listeners.
    auto client = connectClient(loop.io, "127.0.0.1", loop.server->port(), {}, listener, loop.params({ AmfValue("x") }));
    ASSERT_TRUE(loop.runUntil([&] { return client->session().connected(); }));
    EXPECT_EQ(loop.server->connectionCount(), 1u);
    std::string answer;
    // The callback writes to a local by reference, so the test must stay in this scope until the
    // answer is in. The empty string doubles as the mark for "no answer yet", which works because
    // the expected answer is not empty.
    client->session().call("hello", { AmfValue(1) }, [&](const CallResult& r) { answer = r.value().asString(); });
    ASSERT_TRUE(loop.runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "ok");

    EXPECT_TRUE(contains(loop.app.log, "connect app=live tcUrl=rtmp://127.0.0.1/live args=[\"x\"]"));

    client->close();
    // The server learns of the close through the socket, so its count drops some turns later and
    // has to be waited for.
    ASSERT_TRUE(loop.runUntil([&] { return loop.server->connectionCount() == 0; }));
    EXPECT_TRUE(contains(listener.log, "status NetConnection.Connect.Closed (closed by the client)"));
    EXPECT_TRUE(contains(loop.app.log, "closed"));
}

// Keeps raw pointers to the sessions that are currently connected, so that a test can call into
// them from the server side. A pointer is usable only between onConnect() and onClosed(), which
// removes it; tests have to check the vector before indexing it.
class Notifier : public RecordingServerListener {
public:
    std::vector<ServerSession*> sessions;
    void onConnect(ServerSession& session, const ConnectRequest& request) override
    {
        RecordingServerListener::onConnect(session, request);
        sessions.push_back(&session);
    }
    void onClosed(ServerSession& session) override
    {
        RecordingServerListener::onClosed(session);
        // The erase-remove pair does nothing when the session is not in the list, so a session
        // that closes without having connected is harmless here.
        sessions.erase(std::remove(sessions.begin(), sessions.end(), &session), sessions.end());
    }
};

TEST(AsioTransport, ServerInitiatedCallsAreWritten)
{
    net::io_context io;
    Notifier app;
    Server server(io, app);
    ASSERT_FALSE(server.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)));
    RecordingClientListener listener;
    auto client = connectClient(
        io, "127.0.0.1", server.port(), {}, listener, ConnectParams { "room1", "rtmp://127.0.0.1/room1", {}, {}, {}, {} });
    std::string heard;
    // Argument indexes start after the command's own fields: with the call below, arg(0) is "bob"
    // and arg(1) is "hi there".
    listener.handlers["receivePublicMsg"] = [&](const Command& c) { heard = c.arg(1).asString(); };
    const auto end = std::chrono::steady_clock::now() + 5s;
    bool sent = false;
    while (heard.empty() && std::chrono::steady_clock::now() < end) {
        io.run_for(10ms);
        // Both ends have to be ready: the client must count as connected, and the server must have
        // exactly one session before index 0 is used. The sent flag keeps later slices from
        // repeating the call while the message is under way.
        if (!sent && client->session().connected() && app.sessions.size() == 1) {
            app.sessions[0]->call("receivePublicMsg", { AmfValue("bob"), AmfValue("hi there") });
            EXPECT_TRUE(server.connectionOf(*app.sessions[0]));
            sent = true;
        }
    }
    EXPECT_EQ(heard, "hi there");
    // After stop() the loop needs a little more time, because the client notices the end of the
    // connection only when its own handlers run.
    server.stop();
    io.run_for(50ms);
    EXPECT_TRUE(contains(listener.log, "status NetConnection.Connect.Closed (the connection ended)"));
}

TEST(AsioTransport, SilentPeerHitsTheHandshakeTimeout)
{
    TransportSettings transport;
    // The timeout is far below the 3 s given to runUntil(), so a slow machine still leaves room to
    // tell a late timeout from a missing one.
    transport.handshakeTimeout = 200ms;
    Loopback loop(transport);
    tcp::socket raw(loop.io);
    // This blocking connect succeeds although the loop is not running, because the system
    // completes connections for a listening socket by itself. The socket then sends nothing, which
    // leaves the handshake unfinished.
    raw.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), loop.server->port()));
    ASSERT_TRUE(loop.runUntil([&] { return !loop.closed.empty(); }, 3000ms));
    EXPECT_EQ(loop.closed[0], CloseReason::HandshakeTimeout);
}

TEST(AsioTransport, IdleConnectionIsClosed)
{
    TransportSettings transport;
    transport.idleTimeout = 300ms;
    Loopback loop(transport);
    RecordingClientListener listener;
    auto client = connectClient(loop.io, "127.0.0.1", loop.server->port(), {}, listener, loop.params());
    ASSERT_TRUE(loop.runUntil([&] { return !loop.closed.empty(); }, 3000ms));
    EXPECT_EQ(loop.closed[0], CloseReason::IdleTimeout);
    // The server's close reaches the client as a separate socket event, so the client's state is
    // waited for and not checked at once.
    EXPECT_TRUE(loop.runUntil([&] { return !client->isOpen(); }));
}

TEST(AsioTransport, GarbagePeerIsDroppedAndOthersCarryOn)
{
    Loopback loop;
    RecordingClientListener good;
    auto client = connectClient(loop.io, "127.0.0.1", loop.server->port(), {}, good, loop.params());
    ASSERT_TRUE(loop.runUntil([&] { return client->session().connected(); }));

    tcp::socket raw(loop.io);
    raw.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), loop.server->port()));
    const std::string http = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // The first byte is 'G' (0x47) where a handshake version is expected, so the session itself
    // ends the connection. That is why the reason is SessionClosed and not a timeout.
    net::write(raw, net::buffer(http));
    ASSERT_TRUE(loop.runUntil([&] { return !loop.closed.empty(); }));
    EXPECT_EQ(loop.closed[0], CloseReason::SessionClosed);
    EXPECT_TRUE(contains(loop.app.log, "error handshake-version fatal"));

    std::string answer;
    // The first client's connection was set up before the bad peer arrived; a fresh call shows
    // that it still works in both directions.
    client->session().call("still", {}, [&](const CallResult& r) { answer = r.value().asString(); });
    ASSERT_TRUE(loop.runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "ok");
}

TEST(AsioTransport, PeerThatLiesAboutLengthsIsDropped)
{
    Loopback loop;
    tcp::socket raw(loop.io);
    raw.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), loop.server->port()));
    // One version byte, then two handshake blocks of 1536 bytes sent together without waiting for
    // the server's reply. Zeros are enough to get past the handshake, so the next bytes are read
    // as chunks.
    std::vector<std::uint8_t> bytes(1 + 1536 + 1536, 0);
    bytes[0] = 3;
    // A message header announcing 16 MiB - 1, far above the default limit.
    const std::uint8_t lie[] = { 0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x14, 0, 0, 0, 0 };
    // The first byte, 0x03, means a full 12-byte header on chunk stream 3. The timestamp is 0, the
    // length FF FF FF is 16777215, and the type 0x14 is 20. No payload follows, so the announced
    // length alone has to trigger the error.
    bytes.insert(bytes.end(), std::begin(lie), std::end(lie));
    net::write(raw, net::buffer(bytes));
    ASSERT_TRUE(loop.runUntil([&] { return !loop.closed.empty(); }));
    EXPECT_TRUE(contains(loop.app.log, "error message-too-large fatal"));
}

TEST(AsioTransport, ConnectToNothingFails)
{
    net::io_context io;
    // Binding to port 0 and closing again yields a port number that was free a moment ago, so a
    // connection to it should be refused.
    tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const auto port = probe.local_endpoint().port();
    probe.close();
    RecordingClientListener listener;
    // An optional tells "the handler was not called" apart from every real reason, so the
    // assertion below catches a missing callback.
    std::optional<CloseReason> reason;
    auto client
        = connectClient(io, "127.0.0.1", port, {}, listener, ConnectParams { "live", "rtmp://127.0.0.1/live", {}, {}, {}, {} },
            {}, [&](ClientConnection&, CloseReason r, const std::error_code&) { reason = r; });
    // run_for() returns early once no work is left, so the 2 s are an upper bound and not a fixed
    // wait.
    io.run_for(2s);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, CloseReason::ConnectFailed);
    EXPECT_TRUE(contains(listener.log, "status NetConnection.Connect.Failed (the connection ended)"));
}

TEST(AsioTransport, ReaderThatFallsBehindLosesItsConnection)
{
    TransportSettings transport;
    transport.maxQueuedBytes = 256 * 1024;
    ServerSettings settings;
    settings.maxOutputBytes = 0; // no media dropping: the transport's cap decides
    net::io_context io;
    Notifier app;
    Server server(io, app, settings, transport);
    ASSERT_FALSE(server.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)));
    std::vector<CloseReason> closed;
    server.setClosedHandler([&](ServerConnection&, CloseReason r, const std::error_code&) { closed.push_back(r); });
    RecordingClientListener listener;
    auto client = connectClient(
        io, "127.0.0.1", server.port(), {}, listener, ConnectParams { "live", "rtmp://127.0.0.1/live", {}, {}, {}, {} });
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (app.sessions.empty() && std::chrono::steady_clock::now() < end)
        io.run_for(10ms);
    ASSERT_EQ(app.sessions.size(), 1u);
    // Without running the loop, the writes cannot progress: the queue grows past the cap.
    const AmfValue blob(std::string(64 * 1024, 'z'));
    // Eight calls of 64 KiB make 512 KiB, twice the cap of 256 KiB. The session check in the body
    // is needed because onClosed() may empty the vector while the loop is still calling.
    for (int i = 0; i < 8 && !closed.size(); ++i)
        app.sessions.empty() ? void() : app.sessions[0]->call("flood", { blob });
    // The loop gets to run only now, which gives the transport the chance to report the close to
    // the handler.
    io.run_for(200ms);
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed[0], CloseReason::QueueOverflow);
}

TEST(AsioTransport, OutputOfOneTurnLeavesInOneFlush)
{
    net::io_context io;
    Notifier app;
    Server server(io, app);
    ASSERT_FALSE(server.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)));
    RecordingClientListener listener;
    auto client = connectClient(
        io, "127.0.0.1", server.port(), {}, listener, ConnectParams { "live", "rtmp://127.0.0.1/live", {}, {}, {}, {} });
    std::vector<std::string> heard;
    listener.handlers["line"] = [&](const Command& c) { heard.emplace_back(c.arg(1).asString()); };
    const auto end = std::chrono::steady_clock::now() + 5s;
    while ((app.sessions.empty() || !client->session().connected()) && std::chrono::steady_clock::now() < end)
        io.run_for(10ms);
    ASSERT_EQ(app.sessions.size(), 1u);
    ServerSession& session = *app.sessions[0];
    session.call("line", { AmfValue(), AmfValue("one") });
    session.call("line", { AmfValue(), AmfValue("two") });
    // Nothing is written from inside the application's call: both wait for the turn's flush.
    EXPECT_TRUE(session.hasOutput());
    // The deadline is the one set before connecting, so connecting and delivery share the same 5
    // s. Comparing the whole vector afterwards also checks that the two calls arrive in order.
    while (heard.size() < 2 && std::chrono::steady_clock::now() < end)
        io.run_for(10ms);
    EXPECT_EQ(heard, (std::vector<std::string> { "one", "two" }));
}

TEST(AsioTransport, CloseIsDeferredToTheNextTurn)
{
    Loopback loop;
    RecordingClientListener listener;
    auto client = connectClient(loop.io, "127.0.0.1", loop.server->port(), {}, listener, loop.params());
    ASSERT_TRUE(loop.runUntil([&] { return client->session().connected(); }));
    ASSERT_EQ(loop.server->connectionCount(), 1u);
    client->close();
    // The caller may be looping over its connections: this one stays until the loop turns.
    EXPECT_TRUE(client->isOpen());
    ASSERT_TRUE(loop.runUntil([&] { return loop.server->connectionCount() == 0; }));
    EXPECT_FALSE(client->isOpen());
    EXPECT_TRUE(contains(listener.log, "status NetConnection.Connect.Closed (closed by the client)"));
}

// A listener of one connection that notes the thread its connect was reported on.
class ThreadNoting : public RecordingServerListener {
public:
    // Written on the thread of the connection's loop and read by the test's thread, hence atomic.
    std::atomic<std::thread::id> connectedOn {};
    void onConnect(ServerSession& session, const ConnectRequest& request) override
    {
        connectedOn = std::this_thread::get_id();
        RecordingServerListener::onConnect(session, request);
    }
};

TEST(AsioTransport, ConnectionsAreHandedToTheGivenLoopsInTurn)
{
    // Two loops of their own threads; the server and the clients on the test's.
    net::io_context loops[2];
    // Without a work guard, run() would return as soon as it found nothing to do, and the threads
    // would be gone before the first connection was handed over.
    auto work0 = net::make_work_guard(loops[0]);
    auto work1 = net::make_work_guard(loops[1]);
    std::thread threads[2] = { std::thread([&] { loops[0].run(); }), std::thread([&] { loops[1].run(); }) };
    // Declared outside the inner block so that the listeners outlive the server, whose sessions
    // refer to them.
    std::vector<std::unique_ptr<ThreadNoting>> listeners;
    {
        Loopback loop;
        loop.server->setConnectionExecutors({ loops[0].get_executor(), loops[1].get_executor() });
        std::atomic<int> ended { 0 }; // the closed handler runs on the connection's loop
        loop.server->setClosedHandler([&](ServerConnection&, CloseReason, const std::error_code&) { ++ended; });
        // Gives each connection a listener of its own, appended in the order of acceptance. That
        // index is what the check of the threads relies on.
        loop.server->setAcceptHandler([&](ServerConnection& connection) {
            listeners.push_back(std::make_unique<ThreadNoting>());
            connection.session().setListener(*listeners.back());
        });
        RecordingClientListener clientListeners[4];
        std::vector<std::shared_ptr<ClientConnection>> clients;
        // Each client is connected before the next one starts. This fixes the order of acceptance,
        // so connections 0 and 2 belong on the first loop and 1 and 3 on the second.
        for (auto& listener : clientListeners) {
            clients.push_back(connectClient(loop.io, "127.0.0.1", loop.server->port(), {}, listener, loop.params()));
            ASSERT_TRUE(loop.runUntil([&] { return clients.back()->session().connected(); }));
        }
        ASSERT_EQ(listeners.size(), 4u);
        for (std::size_t i = 0; i < listeners.size(); ++i)
            EXPECT_EQ(listeners[i]->connectedOn.load(), threads[i % 2].get_id()) << "connection " << i;
        EXPECT_EQ(loop.server->connectionCount(), 4u);

        // Ends seen on the loops reach the server's table on its own thread.
        for (auto& client : clients)
            client->close();
        EXPECT_TRUE(loop.runUntil([&] { return loop.server->connectionCount() == 0; }));
        EXPECT_EQ(ended.load(), 4);
        // The guards are released before joining, since run() cannot return while they exist and
        // join() would wait forever. The join sits inside the block so that both threads are
        // finished before the server and the counter they use are destroyed.
        work0.reset();
        work1.reset();
        for (auto& thread : threads)
            thread.join();
    }
}

} // namespace
} // namespace quillo::rtmp::asio
