// The conference connection and its streams on the Qt platform (QtConference: QTcpSocket and
// QTimers) against a scripted RTMP peer: what goes on the wire, what comes back, and how broken
// servers end a connect.

#include "qt/QtConference.h"
#include "qt/QtMediaDevices.h"
#include "rtmp/Flv.h"
#include "client/conference/RtmpNetStream.h"

#include "ScriptedRtmpServer.h"
#include "WaitUntil.h"
#include "platform/StatusEvent.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedRtmpServer;
using test::spinFor;
using test::waitUntil;

// Every status code a dispatcher reports, in order.
struct StatusLog {
    // Filled in the order the reports arrive. It is declared before the subscription, so it exists
    // before the handler can run and is destroyed after the subscription.
    std::vector<std::string> codes;
    Subscription subscription;

    // The handler captures this, so a log has to stay where it was built. A copy or a moved log
    // would leave the handler writing into the old object.
    explicit StatusLog(EventDispatcher& source)
        : subscription(
            source.on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent& e) { codes.push_back(e.code()); }))
    {
    }
    bool has(const std::string& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

class QtNetConnectionTest : public ::testing::Test {
protected:
    // The sockets and QTimers used here need a Qt application object in place before the first of
    // them is started.
    void SetUp() override { test::ensureQtApplication(); }

    // Returns while the connect is still under way. A caller can attach its StatusLog afterwards
    // and miss nothing, because reports are delivered from the event loop, which does not turn
    // before the caller waits. The QtConference is a temporary, so the connection has to work
    // without the factory that made it.
    std::shared_ptr<NetConnection> connectTo(ScriptedRtmpServer& server, List params = { "7", "anna" })
    {
        auto connection = QtConference(options).createConnection();
        connection->connect(server.url(), params);
        return connection;
    }

    // Read when a QtConference is built, so a test that wants another limit has to change it
    // before it creates a connection.
    RtmpNetConnection::Options options { .connectTimeoutMs = 2000 };
};

TEST_F(QtNetConnectionTest, ConnectsWithTheAddressAndTheParameters)
{
    ScriptedRtmpServer server;
    auto connection = QtConference(options).createConnection();
    StatusLog log(*connection);
    connection->connect(server.url("quillo/room12"), { "7", "anna", "user", true, false, "12" });
    EXPECT_TRUE(log.codes.empty()) << "reports come from the event loop";
    ASSERT_TRUE(waitUntil([&] { return !log.codes.empty(); }));
    EXPECT_EQ(log.codes, std::vector<std::string> { "NetConnection.Connect.Success" });
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(connection->uri(), server.url("quillo/room12"));

    ASSERT_EQ(server.connects.size(), 1u);
    // A reference into the server's vector, good only while no further connect is recorded.
    const rtmp::ConnectRequest& request = server.connects[0];
    EXPECT_EQ(request.app, "quillo/room12");
    EXPECT_EQ(request.tcUrl, server.url("quillo/room12"));
    ASSERT_EQ(request.args.size(), 6u);
    // The arguments must keep their types on the wire as well as their order: "7" and "12" arrive
    // as text, not as numbers, and the two flags as booleans.
    EXPECT_EQ(request.args[0].toValue(), rtmp::AmfValue("7"));
    EXPECT_EQ(request.args[3].toValue(), rtmp::AmfValue(true));
    EXPECT_EQ(request.args[4].toValue(), rtmp::AmfValue(false));
    EXPECT_EQ(request.args[5].toValue(), rtmp::AmfValue("12"));
}

TEST_F(QtNetConnectionTest, ARejectedConnectSaysSo)
{
    ScriptedRtmpServer server(ScriptedRtmpServer::Behaviour::Reject);
    auto connection = connectTo(server);
    StatusLog log(*connection);
    ASSERT_TRUE(waitUntil([&] { return !log.codes.empty(); }));
    // The wait above ends at the first report. These further 50 ms let a wrong second one, such as
    // a closure after the rejection, turn up and break the exact comparison below.
    spinFor(50ms);
    EXPECT_EQ(log.codes, std::vector<std::string> { "NetConnection.Connect.Rejected" });
    EXPECT_FALSE(connection->connected());
}

TEST_F(QtNetConnectionTest, BrokenServersEndTheConnectWithOneFailure)
{
    struct Case {
        const char* what;
        ScriptedRtmpServer::Behaviour behaviour;
    };
    // The three ways differ in what ends the connect: bytes that are no handshake, a disconnect
    // halfway through it, and nothing at all, where only the client's own time limit can end it.
    const Case cases[] = {
        { "garbage", ScriptedRtmpServer::Behaviour::Garbage },
        { "a handshake cut short", ScriptedRtmpServer::Behaviour::CloseMidHandshake },
        { "silence", ScriptedRtmpServer::Behaviour::Silent },
    };
    // Set before connectTo builds its QtConference. With 300 ms the silent case ends well inside
    // the 3 s wait below, which is also longer than the fixture's usual 2 s limit.
    options.connectTimeoutMs = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRtmpServer server(c.behaviour);
        auto connection = connectTo(server);
        StatusLog log(*connection);
        int ticks = 0; // the event loop keeps running while the connect hangs
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        ASSERT_TRUE(waitUntil([&] { return !log.codes.empty(); }, 3s));
        spinFor(50ms);
        // The whole list is compared, so a server that both sends rubbish and loses its socket
        // must still produce a single report.
        EXPECT_EQ(log.codes, std::vector<std::string> { "NetConnection.Connect.Failed" });
        EXPECT_FALSE(connection->connected());
        EXPECT_GT(ticks, 0);
    }
}

TEST_F(QtNetConnectionTest, NoServerOrNoAddressFails)
{
    QTcpServer placeholder; // takes a free port, then frees it: nothing listens there
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost, 0));
    // The port has to be read while the placeholder still listens, since a closed QTcpServer
    // reports port 0.
    const std::string closedPort = "rtmp://127.0.0.1:" + std::to_string(placeholder.serverPort()) + "/room1";
    placeholder.close();
    // One address is well formed but refused, one has the wrong scheme and one has no scheme at
    // all. The caller sees the same code for each, so a bad address needs no separate handling.
    for (const std::string& url : { closedPort, std::string("http://127.0.0.1/room1"), std::string("room1") }) {
        SCOPED_TRACE(url);
        auto connection = QtConference(options).createConnection();
        StatusLog log(*connection);
        connection->connect(url, {});
        ASSERT_TRUE(waitUntil([&] { return !log.codes.empty(); }));
        spinFor(20ms);
        EXPECT_EQ(log.codes, std::vector<std::string> { "NetConnection.Connect.Failed" });
    }
}

TEST_F(QtNetConnectionTest, ResultsAndErrorsGoToTheirResponder)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));

    std::vector<Value> results;
    std::vector<Value> errors;
    // Builds a fresh responder for each call, all feeding the same two vectors. The sum of their
    // sizes is then the number of calls answered, whichever way each answer went.
    auto responder = [&] {
        return Responder { [&results](const Value& v) { results.push_back(v); },
            [&errors](const Value& v) { errors.push_back(v); } };
    };
    // The value "true" is text here, and the echo must bring it back as text for the comparison
    // with the whole record to hold.
    const Record entry { { "id", "7" }, { "pseudo", "anna" }, { "webcam", "true" } };
    connection->call("echo", responder(), { entry });
    connection->call("fail", responder(), {});
    // The list is wrapped in a Value so that it travels as one argument. Without the wrapping its
    // two elements could be taken for the arguments themselves.
    connection->call("echo", responder(), { Value(List { 1, "two" }) });
    ASSERT_TRUE(waitUntil([&] { return results.size() + errors.size() == 3; }));
    ASSERT_EQ(results.size(), 2u);
    // The calls share one connection and the server answers them in turn, so the first echo is
    // results[0] and the second results[1], although the failing call lies between them.
    EXPECT_EQ(results[0], Value(entry));
    EXPECT_EQ(results[1], Value(List { 1, "two" }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["code"], "NetConnection.Call.Failed");
}

TEST_F(QtNetConnectionTest, CallsWithoutAnOpenConnectionAreDropped)
{
    ScriptedRtmpServer server;
    auto connection = QtConference(options).createConnection();
    connection->call("before", std::nullopt, {}); // not even connecting
    connection->connect(server.url(), {});
    // If this call were queued instead of dropped, it would go out once the connect succeeds and
    // the server would record it ahead of "open".
    connection->call("connecting", std::nullopt, {});
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    connection->call("open", std::nullopt, { "x" });
    // Follows the call at once, with no turn of the event loop between them, so closing must still
    // let what was already written reach the server.
    connection->close();
    connection->call("closed", std::nullopt, {});
    EXPECT_FALSE(connection->connected());
    // Waiting for the session to end makes the record final: nothing can arrive on it afterwards,
    // so a size of 1 proves that the other three calls never left.
    ASSERT_TRUE(waitUntil([&] { return server.closedSessions == 1; }));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].name, "open");
}

TEST_F(QtNetConnectionTest, TheServerCallsHandlersByNameAndUnknownOnesAreIgnored)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    auto client = std::make_shared<ConnectionClient>();
    std::vector<List> heard;
    client->setHandler("receivePublicMsg", [&heard](const List& args) { heard.push_back(args); });
    // Set while the connect is still under way; the handlers only have to be there before the
    // server makes its first call.
    connection->setClient(client);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));

    // Sent first on purpose. Messages keep their order, so once "receivePublicMsg" has been heard
    // the unknown call has been dealt with too.
    server.callClients("noSuchCallback", { rtmp::AmfValue(1) });
    server.callClients("receivePublicMsg", { rtmp::AmfValue("bob"), rtmp::AmfValue("hi") });
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0], (List { "bob", "hi" }));

    bool answered = false; // still working after the unknown call
    connection->call("echo", Responder { [&answered](const Value&) { answered = true; }, {} }, { 1 });
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_TRUE(connection->connected());
}

TEST_F(QtNetConnectionTest, TheServerGoingAwayClosesTheConnection)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    StatusLog log(*connection);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    // The server aborts its sockets without any closing message, so the client has only the loss
    // of the socket to go by.
    server.dropClients();
    ASSERT_TRUE(waitUntil([&] { return log.codes.size() == 2; }));
    spinFor(20ms);
    EXPECT_EQ(log.codes, (std::vector<std::string> { "NetConnection.Connect.Success", "NetConnection.Connect.Closed" }));
    EXPECT_FALSE(connection->connected());
}

TEST_F(QtNetConnectionTest, GarbageAfterTheConnectClosesIt)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    StatusLog log(*connection);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    // A continuation header on a chunk stream that never had a first one: the stream is lost.
    server.sendRaw(QByteArray("\x4a\x00\x00\x00\x00\x00\x10\x14", 8) + QByteArray(16, '\x55'));
    ASSERT_TRUE(waitUntil([&] { return log.codes.size() == 2; }));
    EXPECT_EQ(log.codes.back(), "NetConnection.Connect.Closed");
    EXPECT_FALSE(connection->connected());
    // The scripted server does not hang up after sending raw bytes, so the peer count reaches 0
    // only if the client cuts the socket itself.
    EXPECT_TRUE(waitUntil([&] { return server.openPeers() == 0; }));
}

TEST_F(QtNetConnectionTest, CloseReportsTheClosureLater)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    StatusLog log(*connection);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    connection->close();
    // The one code is the earlier success. The closure may not be reported from inside close(),
    // where the caller could be in the middle of its own work.
    EXPECT_EQ(log.codes.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return log.codes.size() == 2; }));
    EXPECT_EQ(log.codes.back(), "NetConnection.Connect.Closed");
    EXPECT_TRUE(waitUntil([&] { return server.openPeers() == 0; }));
    connection->close(); // a second close says nothing more
    spinFor(20ms);
    EXPECT_EQ(log.codes.size(), 2u);
}

TEST_F(QtNetConnectionTest, AListenerMayDropTheConnectionWhileItIsTold)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    bool told = false;
    // The listener releases the test's only reference while the event is still being dispatched.
    // The dispatching code may not touch the connection after the handler returns unless it holds
    // a reference of its own.
    auto subscription = connection->addEventListener(StatusEvent::NET_STATUS, [&](const Event&) {
        told = true;
        connection.reset(); // the last reference
    });
    ASSERT_TRUE(waitUntil([&] { return told; }));
    spinFor(20ms);
    EXPECT_FALSE(connection);
    // Dropping the last reference must also cut the socket, without a call to close().
    EXPECT_TRUE(waitUntil([&] { return server.openPeers() == 0; }));
}

TEST_F(QtNetConnectionTest, StreamsPublishPlayAndClose)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));

    // The three streams are used straight away, before the server has answered with their ids, so
    // publish and play have to wait inside the stream until the id is known.
    auto published = connection->createStream();
    auto played = connection->createStream();
    auto missing = connection->createStream();
    StatusLog publishLog(*published);
    StatusLog playLog(*played);
    StatusLog missingLog(*missing);
    published->publish("anna", "live");
    played->play("bob");
    missing->play("nobody");
    ASSERT_TRUE(waitUntil([&] {
        return publishLog.has("NetStream.Publish.Start") && playLog.has("NetStream.Play.Start")
            && missingLog.has("NetStream.Play.Failed");
    }));
    ASSERT_EQ(server.publishes.size(), 1u);
    EXPECT_EQ(server.publishes[0].name, "anna");
    EXPECT_EQ(server.publishes[0].type, "live");
    // The server records a play before it decides on it, so the refused "nobody" counts as well.
    // "bob" was asked for first and is therefore at index 0.
    ASSERT_EQ(server.plays.size(), 2u);
    EXPECT_EQ(server.plays[0].name, "bob");

    published->close();
    played->close();
    // Two streams are closed here. The third is left alone, and the comparison allows for its
    // deletion being counted too.
    EXPECT_TRUE(waitUntil([&] { return server.deletedStreams >= 2; }));
}

TEST_F(QtNetConnectionTest, APublisherAskedForAKeyFrameMakesOneAtOnce)
{
    ScriptedRtmpServer server;
    QtMediaDevices devices({ "synthetic", "synthetic" });
    auto connection = connectTo(server);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    auto published = connection->createStream();
    auto camera = devices.camera();
    camera->setMode(320, 240, 12); // a key frame every 12 pictures of its own accord
    published->attachCamera(camera);
    published->publish("anna", "live");
    // The pictures sent, key frames marked, sequence headers left out.
    auto pictures = [&] {
        // Rebuilt from the server's growing record on each call. Index i is the same picture every
        // time, so a size taken now can serve as an index into a later list.
        std::vector<bool> keys;
        for (const rtmp::Message& m : server.video)
            if (!rtmp::flv::isAvcSequenceHeader(m.body()))
                keys.push_back(rtmp::flv::isKeyframe(m.body()));
        return keys;
    };
    // Just after a key frame of its own, the next is eleven pictures away.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Key frames of the camera's own fall at 0, 12, 24 and so on. With 14 pictures, index
            // 12 is a key frame and 13 is not, so the condition holds; with 13 it does not yet. If
            // a poll misses that moment, the next group offers another.
            const auto keys = pictures();
            return keys.size() > 12 && keys[keys.size() - 2] && !keys.back();
        },
        20s));
    // The number of pictures so far is the index of the first one to arrive after the request, 14
    // in the example above.
    const std::size_t asked = pictures().size();
    server.requestKeyFrames();
    // The search below reads four entries from asked on, so the list must reach at least that far;
    // waiting for six leaves two to spare.
    ASSERT_TRUE(waitUntil([&] { return pictures().size() >= asked + 6; }, 10s));
    // With asked at 14 the search covers pictures 14 to 17. The next regular key frame would be
    // 24, so one found in that range can only come from the request.
    const auto keys = pictures();
    EXPECT_TRUE(
        std::find(keys.begin() + static_cast<std::ptrdiff_t>(asked), keys.begin() + static_cast<std::ptrdiff_t>(asked + 4), true)
        != keys.begin() + static_cast<std::ptrdiff_t>(asked + 4))
        << "a key frame within a few pictures of the request";
    published->close();
}

TEST_F(QtNetConnectionTest, AStreamClosedBeforeItsIdArrivesGivesTheIdBack)
{
    ScriptedRtmpServer server;
    auto connection = connectTo(server);
    ASSERT_TRUE(waitUntil([&] { return connection->connected(); }));
    auto stream = connection->createStream();
    stream->publish("anna", "live");
    stream->close();
    // Both halves are needed. No stream is open before the id is handed out either, so the count
    // of created streams shows that the id was really given and then returned.
    ASSERT_TRUE(waitUntil([&] { return server.createdStreams == 1 && server.openStreams() == 0; }));
    spinFor(20ms);
    // The close overtakes the publish that was waiting for the id, so the publish must be
    // forgotten and not sent when the id arrives.
    EXPECT_TRUE(server.publishes.empty());
    EXPECT_EQ(server.openStreams(), 0u);
}

TEST_F(QtNetConnectionTest, AStreamWithoutAConnectionFails)
{
    auto connection = QtConference(options).createConnection();
    auto stream = connection->createStream();
    StatusLog log(*stream);
    stream->publish("anna", "live");
    // Checked without turning the event loop: with no connection to wait for, the stream reports
    // the failure from inside publish(), so a listener has to be attached before the call.
    EXPECT_EQ(log.codes, std::vector<std::string> { "NetStream.Publish.Failed" });
}

} // namespace
} // namespace quillo
