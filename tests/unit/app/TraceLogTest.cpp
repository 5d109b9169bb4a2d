/*
 * Checks that what goes through a TraceLog comes out as one JSON object per line, with secret
 * values replaced and times read from the fake clock. The fixture's log writes into a string
 * stream, and lines() parses that text back, so the tests judge the written form. One test hands
 * events straight to the log. The others put TracingConference and SoundTrace around the fakes,
 * drive them, and then look at both the lines and what reached the fake underneath.
 */
#include "app/SoundTrace.h"
#include "app/TraceLog.h"
#include "app/TracingConference.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "platform/StatusEvent.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace quillo {
namespace {

// The log has to recognise this from the value alone: in the nested list and in the connect
// arguments no key says that it is a token.
constexpr const char* kToken = "q1.Mg.YW5uYQ.1900000000.c2lnbmF0dXJl";

class TraceLogTest : public testing::Test {
protected:
    // Parses the whole text anew on each call, so it can be asked again after more was written. A
    // line that is not valid JSON makes parse() throw, which fails the test.
    std::vector<nlohmann::json> lines() const
    {
        std::vector<nlohmann::json> all;
        std::istringstream in(text->str());
        for (std::string line; std::getline(in, line);)
            all.push_back(nlohmann::json::parse(line));
        return all;
    }

    test::FakePlatform fake;
    // The trace below takes ownership of the stream; this pointer only reads it and must not
    // delete it. Both fake and text have to stay declared before trace, whose initializer uses
    // them.
    std::ostringstream* text = new std::ostringstream;
    TraceLog trace { std::unique_ptr<std::ostream>(text), fake.clock };
};

TEST_F(TraceLogTest, RoutedEventsAreWrittenWithoutSecrets)
{
    // Moves the clock before the first event, so that the 250 expected in "t" can only come from
    // the fake clock.
    fake.clock.advance(250);
    // Secrets hide here in three ways: under a lower-case key, under a capitalised key in a record
    // inside a list, and as a bare token without a key. The plain 3 beside them has to survive, so
    // redacting the whole list would fail too.
    Record user { { "username", "anna" }, { "pass", "hunter2" }, { "token", kToken },
        { "nested", List { Record { { "Password", "x" } }, kToken, 3, true } } };
    trace.event("login screen", QuilloEvent(QuilloEvent::LOGINSUCCESS, user));
    // The value is a live display object and not data, so its line just names the kind of object.
    trace.event("menu bar", QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, Value(fake.stage)));

    const auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["kind"], "event");
    EXPECT_EQ(all[0]["route"], "login screen");
    EXPECT_EQ(all[0]["type"], "LOGINSUCCESS");
    EXPECT_EQ(all[0]["t"], 250);
    const auto& data = all[0]["data"];
    EXPECT_EQ(data["username"], "anna");
    EXPECT_EQ(data["pass"], TraceLog::kRedacted);
    EXPECT_EQ(data["token"], TraceLog::kRedacted);
    EXPECT_EQ(data["nested"][0]["Password"], TraceLog::kRedacted);
    EXPECT_EQ(data["nested"][1], TraceLog::kRedacted);
    EXPECT_EQ(data["nested"][2], 3);
    EXPECT_EQ(all[1]["data"]["object"], "Stage");
    // Searching the raw text finds a secret that slipped into a field no comparison above looks
    // at. The second search uses only the token's last part, so a token written in pieces is found
    // as well.
    EXPECT_EQ(text->str().find("hunter2"), std::string::npos);
    EXPECT_EQ(text->str().find("c2lnbmF0dXJl"), std::string::npos);
}

TEST_F(TraceLogTest, TheConnectionsTrafficIsWrittenAndPassedOn)
{
    TracingConference conference(fake.conference, trace);
    auto connection = conference.createConnection();
    std::vector<std::string> seen;
    auto status
        = connection->on<StatusEvent>(StatusEvent::NET_STATUS, [&seen](const StatusEvent& e) { seen.push_back(e.code()); });
    auto client = std::make_shared<ConnectionClient>();
    client->setHandler("receivePublicMsg", [&seen](const List& args) { seen.push_back("public " + args.at(1).toText()); });
    connection->setClient(client);
    // The wrapper answers with the very client it was given, even though it also has to see the
    // callbacks that go to it.
    EXPECT_EQ(connection->client(), client);

    connection->connect("rtmp://127.0.0.1:1935/quillo/room1", List { "2", "anna", "user", kToken });
    // The fake's own end of the connection: from here the test plays the server, while the code
    // above uses the wrapper.
    auto inner = fake.conference.last();
    ASSERT_TRUE(inner);
    inner->fireStatus("NetConnection.Connect.Success");
    fake.clock.runPending();
    std::optional<Value> answer;
    connection->call("getUserList", Responder { [&answer](const Value& v) { answer = v; }, {} }, {});
    ASSERT_EQ(inner->calls().size(), 1u);
    ASSERT_TRUE(inner->calls()[0].responder);
    // Answers through the responder that reached the inner connection. The answer must arrive at
    // the caller's responder and also give a "result" line with the name of the call, which the
    // answer itself does not carry.
    inner->calls()[0].responder->result(Record { { "u1", Record { { "username", "anna" } } } });
    EXPECT_TRUE(inner->invokeClient("receivePublicMsg", List { "bob", "hello" }));
    connection->close();

    EXPECT_EQ(seen, (std::vector<std::string> { "NetConnection.Connect.Success", "public hello" }));
    ASSERT_TRUE(answer);
    std::vector<std::string> kinds;
    // A status line has a code and no name, so the code stands in when the name is absent.
    for (const auto& line : lines())
        kinds.push_back(line["kind"].get<std::string>() + " " + line.value("name", line.value("code", "")));
    EXPECT_EQ(kinds,
        (std::vector<std::string> { "connect connect", "status NetConnection.Connect.Success", "call getUserList",
            "result getUserList", "callback receivePublicMsg", "close close" }));
    const auto all = lines();
    EXPECT_EQ(all[0]["args"][1], "anna");
    EXPECT_EQ(all[0]["args"][3], TraceLog::kRedacted);
    EXPECT_EQ(all[4]["args"][1], "hello");
}

// What a person hears, as the trace tells it: each tone's start and stop with its time; a tone
// played once is over after its length; the real port is asked and stopped underneath.
TEST_F(TraceLogTest, EveryToneStartedAndStoppedIsALine)
{
    // The function tells the length of a tone in milliseconds: 1500 for the hang-up tone, 0 for
    // the others, whose lines below carry no "ms".
    SoundTrace sounds(
        fake.sounds, fake.clock, [](const std::string& name) { return name == Sounds::HANGUP ? 1500.0 : 0.0; }, &trace);
    fake.clock.advance(100);
    auto ring = sounds.play(Sounds::RING, true);
    fake.clock.advance(2000);
    EXPECT_EQ(sounds.playing(), (std::vector<std::string> { Sounds::RING }));
    ring->stop();
    ring->stop(); // a second stop is nothing anyone hears
    auto hangup = sounds.play(Sounds::HANGUP, false);
    ring.reset();
    EXPECT_EQ(sounds.playing(), (std::vector<std::string> { Sounds::HANGUP }));
    // The ring sounded from 100 to 2100. Asked since 0 it counts; asked since 150 it does not,
    // although it was still sounding then, because a stopped tone counts by its start.
    EXPECT_TRUE(sounds.heardSince(Sounds::RING, 0));
    EXPECT_FALSE(sounds.heardSince(Sounds::RING, 150)) << "stopped, and started before";
    // The hang-up tone began at 2100 and lasts 1500, so at 3600 it is over to the millisecond. It
    // ends by itself and writes no stop line.
    fake.clock.advance(1500);
    EXPECT_TRUE(sounds.playing().empty());
    hangup->stop(); // over already: no line
    auto wait = sounds.play(Sounds::WAIT, true);
    wait.reset(); // a dropped handle does not silence a looped tone
    EXPECT_EQ(sounds.playing(), (std::vector<std::string> { Sounds::WAIT }));

    ASSERT_EQ(fake.sounds.played().size(), 3u);
    EXPECT_TRUE(fake.sounds.played()[0]->stopped());
    EXPECT_FALSE(fake.sounds.played()[2]->stopped()) << "the dropped handle stopped the real tone";

    // Four lines for three tones: the ring's start and stop, then one start each for the hang-up
    // and waiting tones.
    const auto all = lines();
    ASSERT_EQ(all.size(), 4u) << text->str();
    EXPECT_EQ(all[0], nlohmann::json::parse(R"({"t":100,"kind":"sound","name":"Telephone","action":"start","loop":true})"));
    EXPECT_EQ(all[1], nlohmann::json::parse(R"({"t":2100,"kind":"sound","name":"Telephone","action":"stop"})"));
    EXPECT_EQ(all[2],
        nlohmann::json::parse(
            R"({"t":2100,"kind":"sound","name":"telephonHangupSound","action":"start","loop":false,"ms":1500})"));
    EXPECT_EQ(
        all[3], nlohmann::json::parse(R"({"t":3600,"kind":"sound","name":"telephonWaitSound","action":"start","loop":true})"));
}

} // namespace
} // namespace quillo
