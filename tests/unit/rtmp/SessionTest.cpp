/*
 * Drives a real client session and a real server session against each other and checks the event
 * logs, the results handed to callbacks and the messages seen on the wire. Sending only queues
 * bytes; nothing reaches the other side until pump() runs, so the usual order is connect, act,
 * pump, check. A few tests skip pump() and call receive(), takeOutput() or transportClosed()
 * directly, to feed bad input, look into the output or cut the connection. The last test checks
 * the URL parser and needs no session.
 */
#include "SessionPair.h"

#include "rtmp/Flv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillo::rtmp::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Fourteen strings and booleans to follow the command object. ConnectOverTinyPieces checks the
// count, so a change to this list must change the number there.
std::vector<AmfValue> conferenceArgs()
{
    return { AmfValue("7"), AmfValue("anna"), AmfValue("user"), AmfValue(true), AmfValue(true), AmfValue(true), AmfValue(false),
        AmfValue("12"), AmfValue("0"), AmfValue("Lobby"), AmfValue("bob"), AmfValue("Hi"), AmfValue("00:11:22:33:44:55"),
        AmfValue("signed-token") };
}

TEST(Session, ConnectCarriesCommandObjectAndExtraArguments)
{
    SessionPair pair;
    pair.connect(conferenceArgs(), "room12");
    EXPECT_THAT(pair.clientLog.log, ElementsAre("status NetConnection.Connect.Success (Connection succeeded.)"));
    // One line only: the connect request itself, with no error or stray call beside it.
    ASSERT_EQ(pair.serverLog.log.size(), 1u);
    const ConnectRequest& request = pair.server->connectRequest();
    EXPECT_EQ(request.app, "room12");
    EXPECT_EQ(request.tcUrl, "rtmp://127.0.0.1/room12");
    EXPECT_EQ(request.commandObject.getString("flashVer"), "LNX 9,0,124,2");
    // The fallback of -1 makes a missing objectEncoding fail here; a fallback of 0 would hide it.
    EXPECT_EQ(request.commandObject.getNumber("objectEncoding", -1), 0);
    EXPECT_TRUE(request.commandObject.contains("capabilities"));
    EXPECT_EQ(toValues(request.args), conferenceArgs());
    EXPECT_TRUE(pair.client->connected());
    EXPECT_TRUE(pair.server->connected());
    // The server announced its window, bandwidth and chunk size before the _result.
    EXPECT_EQ(pair.toClient.count(MessageType::WindowAckSize), 1u);
    EXPECT_EQ(pair.toClient.count(MessageType::SetPeerBandwidth), 1u);
    EXPECT_EQ(pair.toClient.count(MessageType::SetChunkSize), 1u);
    // The client answered the peer bandwidth with its window size.
    EXPECT_EQ(pair.toServer.count(MessageType::WindowAckSize), 1u);
}

TEST(Session, ConnectOverTinyPieces)
{
    SessionPair pair;
    ConnectParams params { "live", "rtmp://h/live", {}, {}, {}, conferenceArgs() };
    pair.client->connect(params);
    // Three bytes per receive() cut the handshake and the messages at awkward places. C0 and C1
    // alone, 1 + 1536 bytes, take 513 pieces when sent together.
    pair.pump(3);
    EXPECT_TRUE(pair.client->connected());
    EXPECT_EQ(pair.server->connectRequest().args.size(), 14u);
}

// The code the server sends, and the code the client's listener must hear for it.
struct RejectCase {
    const char* code;
    const char* reported;
};

class ConnectRefused : public ::testing::TestWithParam<RejectCase> { };

TEST_P(ConnectRefused, ReportsTheStatusAndCloses)
{
    SessionPair pair;
    // Leaves the request open when connect() returns, so the test can refuse it with the code of
    // the case.
    pair.serverLog.autoAccept = false;
    pair.connect();
    pair.server->rejectConnect("go away", GetParam().code);
    pair.pump();
    EXPECT_THAT(pair.clientLog.log, ElementsAre(std::string("status ") + GetParam().reported + " (go away)"));
    EXPECT_TRUE(pair.client->shouldClose());
    EXPECT_TRUE(pair.server->shouldClose());
    // Id 0 means that the call was not sent.
    EXPECT_EQ(pair.client->call("late", {}), 0) << "calls after closure are dropped";
}

// The first code passes through unchanged; the second reaches the listener as the general
// Connect.Failed.
INSTANTIATE_TEST_SUITE_P(Codes, ConnectRefused,
    ::testing::Values(RejectCase { "NetConnection.Connect.Rejected", "NetConnection.Connect.Rejected" },
        RejectCase { "NetConnection.Connect.InvalidApp", "NetConnection.Connect.Failed" }));

// Lets the recorder log and answer a call as usual, then keeps a copy of the command so a test can
// look at its id and arguments later.
class EchoServer : public RecordingServerListener {
public:
    std::vector<Command> held;
    void onCall(ServerSession& session, const Command& call) override
    {
        RecordingServerListener::onCall(session, call);
        held.push_back(call);
        (void)session;
    }
};

TEST(Session, ResultsReachTheirCallsHandlers)
{
    // Declared before the pair, so it outlives the server session that reports to it. The replaced
    // server no longer writes to pair.serverLog.
    EchoServer app;
    SessionPair pair;
    pair.server = std::make_unique<ServerSession>(ServerSettings {}, app);
    pair.connect();
    app.log.clear();
    std::vector<std::string> got;
    // Without a handler no result is wanted: the call returns 0 and travels with transaction id 0,
    // which the recorder leaves unanswered.
    EXPECT_EQ(pair.client->call("noAnswer", { AmfValue(1) }), 0);
    const double a = pair.client->call("first", { AmfValue("a") },
        [&](const CallResult& r) { got.push_back("first " + std::string(r.ok ? "ok " : "error ") + r.value().toDebugString()); });
    const double b = pair.client->call("second", {}, [&](const CallResult& r) {
        got.push_back("second " + std::string(r.ok ? "ok " : "error ") + r.value().toDebugString());
    });
    EXPECT_NE(a, b);
    pair.pump();
    // The recorder answered "ok" to both; answer again out of order: no handler is left for them.
    pair.server->respond(b, AmfValue("late"));
    pair.pump();
    // The text "late" must not appear: a handler is used up by its first answer.
    EXPECT_THAT(got, ElementsAre("first ok \"ok\"", "second ok \"ok\""));
    // All three calls arrive in the order they were sent, the one without an answer included.
    ASSERT_EQ(app.held.size(), 3u);
    EXPECT_EQ(app.held[0].transactionId, 0);
    EXPECT_EQ(toValues(app.held[1].args), std::vector<AmfValue> { AmfValue("a") });
}

TEST(Session, ErrorsReachTheHandlerToo)
{
    // The default application answers unknown calls with NetConnection.Call.Failed.
    class Plain : public ServerSessionListener {
        // Overrides only the connect, so the unknown call below falls to the default onCall.
        void onConnect(ServerSession& s, const ConnectRequest&) override { s.acceptConnect(); }
    } plain;
    SessionPair pair;
    pair.server = std::make_unique<ServerSession>(ServerSettings {}, plain);
    pair.connect();
    bool failed = false;
    // True only when the result is an error and its info object carries the Call.Failed code; a
    // plain success or some other error leaves the test failing.
    pair.client->call("unknown", {},
        [&](const CallResult& r) { failed = !r.ok && StatusInfo::fromInfo(r.value()).code == status::CallFailed; });
    pair.pump();
    EXPECT_TRUE(failed);
}

// An early call is refused at once and not saved for later: it returns 0 and queues no bytes.
// After connect() the handler has still not run and the server has seen nothing but the connect.
TEST(Session, CallsBeforeTheConnectionAreDropped)
{
    SessionPair pair;
    bool called = false;
    EXPECT_EQ(pair.client->call("early", {}, [&](const CallResult&) { called = true; }), 0);
    EXPECT_FALSE(pair.client->hasOutput());
    pair.connect();
    EXPECT_FALSE(called);
    EXPECT_EQ(pair.serverLog.log.size(), 1u);
}

TEST(Session, ServerCallsClientHandlersByName)
{
    SessionPair pair;
    pair.connect();
    std::vector<std::string> got;
    // The handler runs in addition to the log line. The call removeuser has no handler, so it
    // shows in the log and leaves got with one entry.
    pair.clientLog.handlers["receivePublicMsg"]
        = [&](const Command& c) { got.push_back(c.arg(0).toDebugString() + " " + c.arg(1).toDebugString()); };
    pair.server->call("receivePublicMsg", { AmfValue("anna"), AmfValue("hello") });
    pair.server->call("removeuser", { AmfValue("7"), AmfValue("anna") });
    pair.pump();
    EXPECT_THAT(got, ElementsAre("\"anna\" \"hello\""));
    EXPECT_THAT(pair.clientLog.log, Contains("call removeuser args=[\"7\",\"anna\"]"));
}

TEST(Session, CallEncodedOnceSendsTheBytesOfTheCallToEverySession)
{
    // Two clients hear one encoded call; a third hears call() itself: all three messages match.
    SessionPair first, second, third;
    for (SessionPair* pair : { &first, &second, &third })
        pair->connect();
    const AmfValue args[] = { AmfValue("anna"), AmfValue("hello & more") };
    // Encoded before any session is chosen, so the same bytes can be handed to several of them.
    const SharedBytes encoded = encodeCall("receivePublicMsg", args);
    first.server->callEncoded(encoded);
    second.server->callEncoded(encoded);
    third.server->call("receivePublicMsg", args);
    for (SessionPair* pair : { &first, &second, &third })
        pair->pump();
    ASSERT_FALSE(third.toClient.messages.empty());
    // Connecting has already put messages on the tap, so the call is the last one. The pairs are
    // pumped first because the tap sees bytes only when pump() moves them.
    const Message& reference = third.toClient.messages.back();
    for (SessionPair* pair : { &first, &second }) {
        ASSERT_FALSE(pair->toClient.messages.empty());
        const Message& got = pair->toClient.messages.back();
        EXPECT_EQ(got.typeId, reference.typeId);
        EXPECT_EQ(got.streamId, reference.streamId);
        EXPECT_EQ(*got.payload, *reference.payload);
        EXPECT_THAT(pair->clientLog.log, Contains("call receivePublicMsg args=[\"anna\",\"hello & more\"]"));
    }
}

TEST(Session, ServerCallWithResult)
{
    SessionPair pair;
    pair.connect();
    // The client answers from inside its handler, under the id it received. One pump() covers the
    // exchange: the first round brings the call down, the second takes the answer up, and the
    // third finds both sides quiet.
    pair.clientLog.handlers["whoAreYou"] = [&](const Command& c) { pair.client->respond(c.transactionId, AmfValue("anna")); };
    std::string answer;
    const AmfValue args[] = { AmfValue(1) };
    // An id other than 0 shows that the server expects an answer to this call.
    EXPECT_NE(pair.server->callWithResult("whoAreYou", args, [&](const CallResult& r) { answer = r.value().asString(); }), 0);
    pair.pump();
    EXPECT_EQ(answer, "anna");
}

TEST(Session, PublishAndPlayWithRelay)
{
    // One publisher, two players, relayed by the test through the shared message bodies.
    SessionPair publisher, playerA, playerB;
    for (SessionPair* p : { &publisher, &playerA, &playerB })
        p->connect();
    std::optional<std::uint32_t> pubId, idA, idB;
    // The callbacks run during pump(), when the server's answers arrive, so the ids are empty
    // until then and are asserted before use.
    publisher.client->createStream([&](std::optional<std::uint32_t> id) { pubId = id; });
    playerA.client->createStream([&](std::optional<std::uint32_t> id) { idA = id; });
    playerB.client->createStream([&](std::optional<std::uint32_t> id) { idB = id; });
    for (SessionPair* p : { &publisher, &playerA, &playerB })
        p->pump();
    ASSERT_TRUE(pubId && idA && idB);
    publisher.client->publish(*pubId, "anna");
    playerA.client->play(*idA, "anna");
    // The recorder refuses this name, which gives a player that has a stream but is not playing.
    playerB.client->play(*idB, "missing");
    for (SessionPair* p : { &publisher, &playerA, &playerB })
        p->pump();
    EXPECT_THAT(publisher.clientLog.log, Contains("stream-status 1 NetStream.Publish.Start"));
    EXPECT_THAT(playerA.clientLog.log, Contains("stream-status 1 NetStream.Play.Start"));
    EXPECT_THAT(playerA.clientLog.log, Contains("stream-event 0 1")) << "Stream Begin";
    EXPECT_THAT(playerB.clientLog.log, Contains("stream-status 1 NetStream.Play.StreamNotFound"));

    const Bytes sps = { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xC0 }, std::byte { 0x1E } };
    const Bytes pps = { std::byte { 0x68 }, std::byte { 0xCE } };
    const Bytes big(20000, std::byte { 0x41 });
    const ByteSpan units[] = { big };
    publisher.client->sendMetaData(*pubId, flv::h264SpeexMetaData(320, 240, 12));
    publisher.client->sendVideo(
        *pubId, 0, makeShared(flv::makeAvcSequenceHeader(flv::makeAvcDecoderConfigurationRecord(sps, pps))));
    publisher.client->sendVideo(*pubId, 0, makeShared(flv::makeAvcNaluPacket(true, 0, units)));
    publisher.client->sendAudio(*pubId, 20, makeShared(flv::makeSpeexPacket(Bytes(40, std::byte { 1 }))));
    publisher.pump();
    // Three, although four messages were sent: the metadata is a data message and goes to the log
    // only. Index 0 is the sequence header, 1 the keyframe and 2 the audio.
    ASSERT_EQ(publisher.serverLog.media.size(), 3u);
    EXPECT_THAT(
        publisher.serverLog.log, Contains(testing::StartsWith("data stream=1 [\"@setDataFrame\",\"onMetaData\",ecma{width:320")));

    // Refers into the media vector, so the publisher's server must receive no more media while
    // this is in use; a growing vector would move its elements.
    const Message& keyframe = publisher.serverLog.media[1];
    for (const Message& m : publisher.serverLog.media) {
        if (m.typeId == MessageType::Video)
            EXPECT_TRUE(playerA.server->sendVideo(*idA, m.timestamp, m.payload));
        else
            EXPECT_TRUE(playerA.server->sendAudio(*idA, m.timestamp, m.payload));
    }
    EXPECT_FALSE(playerB.server->sendVideo(*idB, 0, keyframe.payload)) << "not playing";
    // The player's output refers to the publisher's body instead of copying it.
    bool referenced = false;
    // Takes the output away from the session, so pump() can no longer deliver it. That is why the
    // flattened bytes are handed to the client by hand below.
    OutputBuffer out = playerA.server->takeOutput();
    // Compares owners, not contents: a copied body would hold equal bytes but have another owner.
    for (std::size_t i = 0; i < out.segmentCount(); ++i)
        referenced |= out.segment(i).owner == keyframe.payload;
    EXPECT_TRUE(referenced);
    playerA.client->receive(out.flatten());
    ASSERT_EQ(playerA.clientLog.media.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The relay must keep the bytes and the timestamps, here 0, 0 and 20, in the order they
        // were sent.
        EXPECT_EQ(*playerA.clientLog.media[i].payload, *publisher.serverLog.media[i].payload);
        EXPECT_EQ(playerA.clientLog.media[i].timestamp, publisher.serverLog.media[i].timestamp);
    }

    // Ending the stream for a player shows on the client in two ways: a status and a stream event.
    playerA.server->sendUnpublishNotify(*idA);
    playerA.pump();
    EXPECT_THAT(playerA.clientLog.log, Contains("stream-status 1 NetStream.Play.UnpublishNotify"));
    EXPECT_THAT(playerA.clientLog.log, Contains("stream-event 1 1")) << "Stream EOF";

    publisher.client->closeStream(*pubId);
    publisher.client->deleteStream(*pubId);
    publisher.pump();
    EXPECT_THAT(publisher.serverLog.log, Contains("deleteStream 1"));
    // Deleting the stream must also drop it from the server's own list, not just tell the
    // listener.
    EXPECT_EQ(publisher.server->streams().size(), 0u);
}

TEST(Session, PlayFailedByDefaultCode)
{
    class Refuser : public ServerSessionListener {
        void onConnect(ServerSession& s, const ConnectRequest&) override { s.acceptConnect(); }
        // Gives no status code, so the default of rejectPlay is what reaches the client.
        void onPlay(ServerSession& s, const PlayRequest& r) override { s.rejectPlay(r.streamId, "nothing there"); }
    } app;
    SessionPair pair;
    pair.server = std::make_unique<ServerSession>(ServerSettings {}, app);
    pair.connect();
    // Plays from inside the createStream callback; pump() goes on until both sides are quiet, so a
    // single call carries both exchanges.
    pair.client->createStream([&](std::optional<std::uint32_t> id) { pair.client->play(*id, "x"); });
    pair.pump();
    EXPECT_THAT(pair.clientLog.log, Contains("stream-status 1 NetStream.Play.Failed"));
}

TEST(Session, PingIsAnsweredAndWindowIsAcknowledged)
{
    ServerSettings settings;
    // Small enough for two calls to pass it, yet large enough that connecting and one ping do not,
    // as the count of 0 below shows.
    settings.windowAckSize = 4096;
    SessionPair pair(settings);
    pair.connect();
    pair.server->ping(1234);
    pair.pump();
    bool pong = false;
    for (const Message& m : pair.toServer.messages)
        if (m.typeId == MessageType::UserControl && control::readU16(m.body()) == UserControlEvent::PingResponse)
            pong = control::readU32(m.body(), 2) == 1234u;
    EXPECT_TRUE(pong);
    EXPECT_EQ(pair.toServer.count(MessageType::Acknowledgement), 0u);
    pair.clientLog.handlers["fill"] = [](const Command&) {};
    // Two blobs make over 6000 bytes, past the window of 4096, and pump() hands them over
    // together; one acknowledgement is expected.
    const AmfValue blob(std::string(3000, 'x'));
    pair.server->call("fill", { blob });
    pair.server->call("fill", { blob });
    pair.pump();
    EXPECT_EQ(pair.toServer.count(MessageType::Acknowledgement), 1u);
}

TEST(Session, AClientThatWantsFrequentAcknowledgementsSeesItsBytesArrive)
{
    // The server offers a window of 2.5 MB; a client that asked for 2 KiB answers with that, and
    // the server acknowledges every 2 KiB it receives.
    struct Case {
        std::uint32_t clientWindow;
        bool frequent;
    };
    // The second case is the control: its window of 2500000 bytes is far more than this test
    // sends, so no acknowledgement is due.
    for (const Case c : { Case { 2048, true }, Case { 2500000, false } }) {
        SCOPED_TRACE(c.clientWindow);
        ClientSettings clientSettings;
        clientSettings.windowAckSize = c.clientWindow;
        SessionPair pair({}, clientSettings);
        pair.connect();
        EXPECT_EQ(pair.client->bytesTaken(), pair.server->bytesReceived()) << "everything taken was received";
        // Over 8000 bytes in all, close to four windows of 2048.
        for (int i = 0; i < 8; ++i)
            pair.client->call("fill", { AmfValue(std::string(1000, 'x')) });
        pair.pump();
        EXPECT_EQ(pair.client->peerAcknowledges(), c.frequent);
        const std::uint64_t taken = pair.client->bytesTaken();
        EXPECT_LE(pair.client->bytesAcknowledged(), taken);
        // The unacknowledged rest must stay below one window: with 10000 bytes taken, at least
        // 7953 must be acknowledged.
        if (c.frequent)
            EXPECT_GT(pair.client->bytesAcknowledged() + 2048, taken) << "at most one window is unacknowledged";
        else
            EXPECT_EQ(pair.client->bytesAcknowledged(), 0u);
    }
}

TEST(Session, FatalInputEndsTheConnection)
{
    SessionPair pair;
    pair.connect();
    // Input that the chunk reader refuses. It goes straight to receive(), past the wire tap, whose
    // own reader would otherwise parse it too.
    const Bytes garbage { std::byte { 0x49 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 }, std::byte { 0 },
        std::byte { 1 }, std::byte { 8 } };
    pair.client->receive(garbage);
    // The order counts: the error comes first, then the closure it causes.
    EXPECT_THAT(pair.clientLog.log,
        ElementsAre(testing::HasSubstr("Success"), "error chunk-stream-invalid fatal",
            testing::StartsWith("status NetConnection.Connect.Closed")));
    EXPECT_TRUE(pair.client->shouldClose());
    // Once closed, the session refuses media by returning false.
    EXPECT_FALSE(pair.client->sendAudio(1, 0, makeShared(Bytes(3))));
    pair.client->transportClosed();
    EXPECT_EQ(pair.clientLog.log.size(), 3u) << "closure is reported once";

    // The same bytes end the server side as well, which keeps the error for later reading.
    pair.server->receive(garbage);
    EXPECT_TRUE(pair.server->shouldClose());
    EXPECT_EQ(pair.server->fatalError()->code, ErrorCode::ChunkStreamInvalid);
}

// The same loss is reported by how far the connection got: Closed once Success was seen, Failed if
// the connect was still waiting. The second pair is never pumped, so its server cannot have
// answered.
TEST(Session, TransportLossIsClosedAfterSuccessAndFailedBefore)
{
    SessionPair connected;
    connected.connect();
    connected.client->transportClosed();
    EXPECT_THAT(connected.clientLog.log, Contains(testing::StartsWith("status NetConnection.Connect.Closed")));

    SessionPair early;
    early.client->connect(ConnectParams { "live", "rtmp://h/live", {}, {}, {}, {} });
    early.client->transportClosed();
    EXPECT_THAT(early.clientLog.log, ElementsAre(testing::StartsWith("status NetConnection.Connect.Failed")));
}

TEST(Session, ServerClosingTheConnectionIsReportedOnce)
{
    SessionPair pair;
    pair.connect();
    // Stream id 0 addresses the connection itself rather than a media stream.
    pair.server->sendStatus(0, "status", status::ConnectClosed, "bye");
    pair.pump();
    pair.client->transportClosed();
    // Exactly two lines: the later loss of the transport adds no second closure.
    EXPECT_THAT(pair.clientLog.log, ElementsAre(testing::HasSubstr("Success"), "status NetConnection.Connect.Closed (bye)"));
}

TEST(Session, SlowPlayerLosesMediaUntilTheNextKeyframe)
{
    ServerSettings settings;
    // Each inter frame below has a body of 6000 bytes, so two of them pass this cap.
    settings.maxOutputBytes = 10000;
    SessionPair pair(settings);
    pair.connect();
    std::optional<std::uint32_t> id;
    pair.client->createStream([&](std::optional<std::uint32_t> s) {
        id = s;
        pair.client->play(*s, "x");
    });
    pair.pump();
    ASSERT_TRUE(id);
    // A keyframe without any units is enough, since only its being a keyframe matters here.
    const SharedBytes key = makeShared(flv::makeAvcNaluPacket(true, 0, std::vector<ByteSpan> {}));
    Bytes interBody(6000, std::byte { 0 });
    // The first byte is what marks the frame; the zeros after it only fill the queue.
    interBody[0] = std::byte { 0x27 };
    const SharedBytes inter = makeShared(interBody);
    EXPECT_TRUE(pair.server->sendVideo(*id, 0, inter));
    // Accepted though it takes the queue to about 12000 bytes: what counts is the roughly 6000
    // already waiting, still under 10000. The next frame finds the queue over the cap and is
    // dropped, and so is the audio.
    EXPECT_TRUE(pair.server->sendVideo(*id, 40, inter));
    EXPECT_FALSE(pair.server->sendVideo(*id, 80, inter)) << "over the cap";
    EXPECT_FALSE(pair.server->sendAudio(*id, 80, inter));
    (void)pair.server->takeOutput(); // the reader caught up
    EXPECT_FALSE(pair.server->sendVideo(*id, 120, inter)) << "waits for a keyframe";
    // Audio does not depend on earlier frames, so it resumes as soon as there is room, while video
    // waits for the keyframe after it.
    EXPECT_TRUE(pair.server->sendAudio(*id, 120, inter));
    EXPECT_TRUE(pair.server->sendVideo(*id, 160, key));
    EXPECT_TRUE(pair.server->sendVideo(*id, 200, inter));
}

TEST(Session, LargeMessagesAcrossChunkSizes)
{
    // The text needs at least 1563 chunks of 128 bytes, but only 4 of 65536.
    for (std::uint32_t size : { 128u, 1000u, 65536u }) {
        ServerSettings s;
        s.outChunkSize = size;
        ClientSettings c;
        c.outChunkSize = size;
        SessionPair pair(s, c);
        pair.connect();
        std::string got;
        pair.clientLog.handlers["big"] = [&](const Command& cmd) { got = cmd.arg(0).asString(); };
        // Longer than the 65535 bytes a plain AMF0 string can hold, so it also exercises the long
        // string form.
        const std::string text(200000, 'q');
        pair.server->call("big", { AmfValue(text) });
        // Pieces of 1000 bytes do not line up with the chunks, since each chunk adds header bytes.
        pair.pump(1000);
        EXPECT_EQ(got, text) << size;
    }
}

TEST(Url, Parts)
{
    auto url = parseRtmpUrl("rtmp://example.org:1936/room12/anna");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "example.org");
    EXPECT_EQ(url->port, 1936);
    EXPECT_EQ(url->app, "room12");
    EXPECT_EQ(url->stream, "anna");
    // The tcUrl ends at the app; the stream name is left out.
    EXPECT_EQ(url->tcUrl, "rtmp://example.org:1936/room12");
    auto plain = parseRtmpUrl("rtmp://[::1]/live");
    ASSERT_TRUE(plain);
    // An IPv6 host loses its brackets here but keeps them in tcUrl, where the colons would
    // otherwise read as a port. Without a port, rtmp gives 1935.
    EXPECT_EQ(plain->host, "::1");
    EXPECT_EQ(plain->port, 1935);
    EXPECT_EQ(plain->tcUrl, "rtmp://[::1]/live");
    // The rtmps scheme sets tls and moves the default port to 443; a port in the URL still wins,
    // as 19350 does below.
    auto secure = parseRtmpUrl("rtmps://example.org/quillo/room12");
    ASSERT_TRUE(secure);
    EXPECT_TRUE(secure->tls);
    EXPECT_EQ(secure->port, 443);
    EXPECT_EQ(secure->tcUrl, "rtmps://example.org/quillo");
    EXPECT_FALSE(url->tls);
    EXPECT_EQ(parseRtmpUrl("rtmps://127.0.0.1:19350/quillo").value().port, 19350);
    // Refused in turn: an unknown scheme, a scheme of another protocol, a port above 65535 and an
    // empty host.
    EXPECT_FALSE(parseRtmpUrl("rtmpx://x/y"));
    EXPECT_FALSE(parseRtmpUrl("http://x/y"));
    EXPECT_FALSE(parseRtmpUrl("rtmp://x:99999/y"));
    EXPECT_FALSE(parseRtmpUrl("rtmp://:1/y"));
}

} // namespace
} // namespace quillo::rtmp::test
