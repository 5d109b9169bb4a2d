// The conference connection on the fake byte transport and the manual clock, against a real
// rtmp::ServerSession as the far end: what the connection sends, when it reports, and how every
// connect attempt ends exactly once.

#include "client/conference/RtmpNetConnection.h"
#include "client/conference/RtmpNetStream.h"

#include "platform/StatusEvent.h"
#include "rtmp/ServerSession.h"
#include "support/client/FakeByteTransport.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

namespace status = rtmp::status;

// The server's side: accepts (or rejects) the connect and answers "echo" with its argument.
struct Peer : rtmp::ServerSessionListener {
    // Read when the connect request arrives, so a test that wants a rejection has to set it before
    // the first pump.
    bool reject = false;
    rtmp::ConnectRequest request;
    std::vector<std::string> calls;

    // Keeps the request before answering it, so the address, app and arguments can still be
    // checked after the exchange, whichever way the answer went.
    void onConnect(rtmp::ServerSession& session, const rtmp::ConnectRequest& r) override
    {
        request = r;
        if (reject)
            session.rejectConnect("bad token");
        else
            session.acceptConnect();
    }
    // Every call is recorded by name, whether or not it gets an answer. A reply goes out only for
    // "echo" and "fail", and only when the transaction id is not 0, because in RTMP a call with id
    // 0 expects no response.
    void onCall(rtmp::ServerSession& session, const rtmp::Command& call) override
    {
        calls.push_back(call.name);
        if (call.name == "echo" && call.transactionId != 0)
            session.respond(call.transactionId, call.arg(0).toValue());
        else if (call.name == "fail" && call.transactionId != 0)
            session.respondFailed(call.transactionId, "no such room");
    }
};

// A connection, its transport's far end, the clock and the server session behind them.
struct Rig {
    // Builds the connection on the fake network and the manual clock, so time passes only when a
    // test advances it. The 5000 ms timeout is the figure the "no answer" case below advances the
    // clock by.
    Rig()
    {
        connection = std::make_shared<RtmpNetConnection>(
            ConferencePorts { .transport = network.maker(), .timers = clock, .post = {}, .speaker = {} },
            RtmpNetConnection::Options { .connectTimeoutMs = 5000 });
        // The listener writes to codes through this. Since statuses is the last member it is
        // destroyed first, before the vector its listener fills.
        statuses
            = connection->on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent& e) { codes.push_back(e.code()); });
    }

    // Moves bytes both ways and runs the clock's pending work until nothing moves (bounded).
    void pump()
    {
        // One turn runs the queued work, carries client bytes to the server, then carries server
        // bytes back. A turn that moved anything is followed by another, so work queued by the
        // last delivery still runs before pump returns. The limit of 100 turns makes an endless
        // exchange a test failure instead of a hang.
        for (int turn = 0; turn < 100; ++turn) {
            clock->runPending();
            bool moved = false;
            if (auto socket = network.last()) {
                const rtmp::Bytes written = socket->takeWritten();
                if (!written.empty()) {
                    server.receive(written);
                    moved = true;
                }
                if (server.hasOutput()) {
                    socket->deliver(server.takeOutputBytes());
                    moved = true;
                }
            }
            if (!moved)
                return;
        }
        // FAIL only returns from pump itself, so the calling test carries on to its own checks.
        FAIL() << "the connection and the server never went quiet";
    }

    // Relies on connect opening the transport at once: last() is dereferenced on the next line,
    // before any clock work has run.
    void connectAndAccept(const List& params = { "7", "anna" })
    {
        connection->connect("rtmp://conference.example:1936/quillo/room12", params);
        network.last()->accept();
        pump();
    }

    // The declaration order matters from here on: network is built from the clock and server holds
    // on to peer, so each has to come after what it uses.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    test::FakeNetwork network { *clock };
    Peer peer;
    rtmp::ServerSession server { rtmp::ServerSettings {}, peer };
    std::shared_ptr<RtmpNetConnection> connection;
    std::vector<std::string> codes;
    Subscription statuses;
};

// Inheriting from Rig lets the tests name its members directly, while the table of endings below
// can still build a separate Rig for each case.
class RtmpNetConnectionTest : public ::testing::Test, public Rig { };

TEST_F(RtmpNetConnectionTest, ConnectsWithTheAddressAppAndParametersAndReportsOnALaterTurn)
{
    connection->connect("rtmp://conference.example:1936/quillo/room12", { "7", "anna", true });
    ASSERT_TRUE(network.last());
    EXPECT_EQ(network.last()->host, "conference.example");
    EXPECT_EQ(network.last()->port, 1936);
    network.last()->accept();
    pump();

    // The app is everything after the host and port, both path segments included, while tcUrl
    // carries the address unchanged.
    EXPECT_EQ(peer.request.app, "quillo/room12");
    EXPECT_EQ(peer.request.tcUrl, "rtmp://conference.example:1936/quillo/room12");
    ASSERT_EQ(peer.request.args.size(), 3u);
    EXPECT_EQ(peer.request.args[1].asString(), "anna");
    EXPECT_TRUE(peer.request.args[2].asBoolean());
    EXPECT_EQ(codes, (std::vector<std::string> { status::ConnectSuccess }));
    EXPECT_TRUE(connection->connected());
}

// rtmps:// asks the transport for TLS (443 unless the address names a port); a TLS connect
// refused for its certificate ends as a failed connect that says so, and nothing was sent.
TEST_F(RtmpNetConnectionTest, AnRtmpsAddressConnectsInsideTlsAndAnUntrustedCertificateIsSaid)
{
    connection->connect("rtmp://conference.example/quillo/room1", {});
    ASSERT_TRUE(network.last());
    EXPECT_FALSE(network.last()->tls);
    EXPECT_EQ(network.last()->port, 1935);
    connection->close();
    pump();

    // The first attempt was closed and pumped to the end beforehand, so after this clear the list
    // holds only what the second attempt reports.
    codes.clear();
    connection->connect("rtmps://conference.example/quillo/room1", {});
    ASSERT_TRUE(network.last());
    EXPECT_TRUE(network.last()->tls);
    EXPECT_EQ(network.last()->port, 443);
    std::vector<std::string> descriptions;
    auto failed = connection->on<StatusEvent>(StatusEvent::NET_STATUS,
        [&descriptions](const StatusEvent& e) { descriptions.push_back(e.info()["description"].toText()); });
    // The reason given to the transport's refusal has to come out unchanged as the status
    // description, which the second listener collects beside the codes.
    network.last()->refuse(kUntrustedCertificate);
    pump();
    EXPECT_EQ(codes, (std::vector<std::string> { status::ConnectFailed }));
    EXPECT_EQ(descriptions, (std::vector<std::string> { kUntrustedCertificate }));
    EXPECT_TRUE(network.last()->takeWritten().empty()) << "no RTMP before the TLS handshake stood";
    EXPECT_FALSE(connection->connected());
}

TEST_F(RtmpNetConnectionTest, ServerCallsReachTheirHandlerByNameAndUnknownOnesAreIgnored)
{
    auto client = std::make_shared<ConnectionClient>();
    std::vector<List> heard;
    client->setHandler("receivePublicMsg", [&heard](const List& args) { heard.push_back(args); });
    connection->setClient(client);
    connectAndAccept();

    // The unknown name goes first, so the handler running for the second call also shows that an
    // ignored call does not hold up or close the connection.
    server.call("noSuchCallback", { rtmp::AmfValue(1.0) });
    server.call("receivePublicMsg", { rtmp::AmfValue("bob"), rtmp::AmfValue("hi") });
    // Delivered by hand instead of through pump, because pump would run the clock and hide whether
    // the handler was called straight from the delivery.
    network.last()->deliver(server.takeOutputBytes());
    EXPECT_TRUE(heard.empty()) << "nothing runs before the event loop turns";
    pump();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (List { "bob", "hi" }));
    EXPECT_TRUE(connection->connected());
}

TEST_F(RtmpNetConnectionTest, ResultsAndErrorsGoToTheirResponderAndCallsWithoutAConnectionAreDropped)
{
    // Made before any connect. The responder fails the test if it ever runs, and the empty call
    // list after connecting shows the call was dropped and not kept for later.
    connection->call("echo", Responder { [](const Value&) { ADD_FAILURE() << "answered while closed"; }, {} }, { 1 });
    connectAndAccept();
    EXPECT_TRUE(peer.calls.empty());

    Value result;
    Value error;
    // Both calls are outstanding at once, and each responder fills only one side, so an answer
    // matched to the wrong call would leave result or error unset.
    connection->call("echo", Responder { [&result](const Value& v) { result = v; }, {} }, { "pong" });
    connection->call("fail", Responder { {}, [&error](const Value& v) { error = v; } }, {});
    pump();
    EXPECT_EQ(peer.calls, (std::vector<std::string> { "echo", "fail" }));
    EXPECT_EQ(result, Value("pong"));
    ASSERT_TRUE(error.isRecord());
    EXPECT_EQ(error.asRecord()["description"], Value("no such room"));
}

// Every way a connect attempt ends: exactly one terminal status, on a later turn.
TEST_F(RtmpNetConnectionTest, EveryAttemptEndsWithExactlyOneStatus)
{
    // The expected codes are the whole sequence in order, so an extra status fails a case just as
    // a missing one does.
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases {
        { "refused",
            [](Rig& t) {
                t.connection->connect("rtmp://127.0.0.1/room1", {});
                t.network.last()->refuse();
                t.pump();
            },
            { status::ConnectFailed } },
        { "not an rtmp address",
            [](Rig& t) {
                // No transport is touched in this case: the address itself is turned down, and the
                // failure is still picked up by pumping.
                t.connection->connect("http://127.0.0.1/room1", {});
                t.pump();
            },
            { status::ConnectFailed } },
        { "no answer",
            [](Rig& t) {
                t.connection->connect("rtmp://127.0.0.1/room1", {});
                t.network.last()->accept();
                t.clock->runPending(); // the handshake goes out and nothing comes back
                // Exactly the timeout set in Rig, so the deadline has to fire at 5000 ms and not
                // only after it.
                t.clock->advance(5000);
                EXPECT_TRUE(t.network.last()->closedByClient());
            },
            { status::ConnectFailed } },
        { "rejected",
            [](Rig& t) {
                t.peer.reject = true;
                t.connectAndAccept();
                // The server hanging up after its rejection must not add a ConnectClosed, since
                // the attempt has already ended.
                t.network.last()->hangUp();
                t.pump();
            },
            { status::ConnectRejected } },
        { "the server goes away",
            [](Rig& t) {
                t.connectAndAccept();
                t.network.last()->hangUp();
                t.pump();
            },
            { status::ConnectSuccess, status::ConnectClosed } },
        { "garbage after the connect",
            [](Rig& t) {
                // The connect succeeds first, so the bad bytes end an established connection and
                // the expected code is ConnectClosed, not ConnectFailed.
                t.connectAndAccept();
                // A chunk header naming a message of 16 MiB on a fresh chunk stream: past every limit.
                t.network.last()->deliver(rtmp::Bytes { std::byte { 0x05 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 },
                    std::byte { 0xFF }, std::byte { 0xFF }, std::byte { 0xFF }, std::byte { 0x14 }, std::byte { 0 },
                    std::byte { 0 }, std::byte { 0 }, std::byte { 0 } });
                t.pump();
                // A hang-up on top of the protocol error gives the connection a second cause to
                // end, and it may still report only one closure.
                t.network.last()->hangUp();
                t.pump();
                EXPECT_TRUE(t.network.last()->closedByClient());
            },
            { status::ConnectSuccess, status::ConnectClosed } },
        { "closed here",
            [](Rig& t) {
                t.connectAndAccept();
                t.connection->close();
                // The one code present is the earlier ConnectSuccess. The transport, in contrast,
                // is closed before close() returns.
                EXPECT_EQ(t.codes.size(), 1u) << "the closure is reported on a later turn";
                EXPECT_TRUE(t.network.last()->closedByClient());
                t.pump();
            },
            { status::ConnectSuccess, status::ConnectClosed } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Rig per case keeps statuses, deadlines and server state from leaking into the
        // next one.
        Rig t;
        c.run(t);
        t.clock->advance(10000); // a late deadline or a second end would show here
        EXPECT_EQ(t.codes, c.codes);
        EXPECT_FALSE(t.connection->connected());
    }
}

TEST_F(RtmpNetConnectionTest, AListenerMayDropTheLastReferenceWhileItIsTold)
{
    connection->connect("rtmp://127.0.0.1/room1", {});
    std::weak_ptr<RtmpNetConnection> weak = connection;
    // Rig holds the only lasting shared_ptr, so this reset gives up the last outside reference
    // while the connection is still notifying. The weak pointer then shows that nothing kept the
    // object alive once the turn was over.
    auto dropper = connection->on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent&) { connection.reset(); });
    network.last()->refuse();
    clock->runPending();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(codes, (std::vector<std::string> { status::ConnectFailed }));
    clock->advance(10000); // the deadline and the transport went with it
}

TEST_F(RtmpNetConnectionTest, OutputWaitsWhileTheTransportIsAboveItsHighWaterMark)
{
    connectAndAccept();
    // 256 KiB reported as still queued makes the connection hold its output, so the call below may
    // not write a byte.
    network.last()->queued = 256 * 1024;
    connection->call("echo", std::nullopt, { "later" });
    EXPECT_TRUE(network.last()->takeWritten().empty());
    // Only the figure changes here, and the next call is made with room available. Two echoes at
    // the server show that the held call was kept and not dropped.
    network.last()->queued = 0;
    connection->call("echo", std::nullopt, { "now" }); // both go once there is room

    pump();
    EXPECT_EQ(peer.calls, (std::vector<std::string> { "echo", "echo" }));
}

TEST_F(RtmpNetConnectionTest, AStreamAsksForAnIdAndPublishesUnderIt)
{
    connectAndAccept();
    auto stream = connection->createStream();
    std::vector<std::string> streamCodes;
    auto s = stream->on<StatusEvent>(StatusEvent::NET_STATUS, [&](const StatusEvent& e) { streamCodes.push_back(e.code()); });
    // Called before a single byte has gone out for the stream, so the publish has to wait for the
    // id that the server hands back during the pump.
    stream->publish("anna");
    pump();
    EXPECT_EQ(streamCodes, (std::vector<std::string> { "NetStream.Publish.Start" }));
    auto* rtmpStream = dynamic_cast<RtmpNetStream*>(stream.get());
    ASSERT_TRUE(rtmpStream);
    EXPECT_TRUE(rtmpStream->publishing());
    // Closing takes effect at once, with no pump needed before publishing() turns false.
    stream->close();
    EXPECT_FALSE(rtmpStream->publishing());

    // This connection is never connected. A stream made from it fails its play before the call
    // returns, which is why no pump comes before the check.
    auto unconnected = std::make_shared<RtmpNetConnection>(
        ConferencePorts { .transport = network.maker(), .timers = clock, .post = {}, .speaker = {} },
        RtmpNetConnection::Options {});
    auto orphan = unconnected->createStream();
    std::vector<std::string> orphanCodes;
    auto o = orphan->on<StatusEvent>(StatusEvent::NET_STATUS, [&](const StatusEvent& e) { orphanCodes.push_back(e.code()); });
    orphan->play("bobby");
    EXPECT_EQ(orphanCodes, (std::vector<std::string> { "NetStream.Play.Failed" }));
}

} // namespace
} // namespace quillo
