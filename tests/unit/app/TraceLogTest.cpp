/*
 * Checks the trace, which holds one JSON object per line, from two sides. The first test writes
 * routed events straight to a TraceLog and looks for secrets in the result. The second wraps the
 * fake conference in a TracingConference and plays a whole connection through it, to show that
 * traffic reaches both the log and the code on either end.
 */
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

constexpr const char* kToken = "q1.Mg.YW5uYQ.1900000000.c2lnbmF0dXJl";

class TraceLogTest : public testing::Test {
protected:
    // Parsing throws on a line that is not valid JSON, so reading the log also tests its form.
    std::vector<nlohmann::json> lines() const
    {
        std::vector<nlohmann::json> all;
        std::istringstream in(text->str());
        for (std::string line; std::getline(in, line);)
            all.push_back(nlohmann::json::parse(line));
        return all;
    }

    test::FakePlatform fake;
    // `trace` takes ownership through its unique_ptr; this pointer only looks at the text while
    // `trace` lives. It must be declared first, since the initializer of `trace` uses it.
    std::ostringstream* text = new std::ostringstream;
    TraceLog trace { std::unique_ptr<std::ostream>(text), fake.clock };
};

TEST_F(TraceLogTest, RoutedEventsAreWrittenWithoutSecrets)
{
    fake.clock.advance(250);
    // Secrets are planted in two ways: under a telling key, also nested and in other capitals
    // ("Password"), and as a bare token in a list where no key gives it away. The 3 and the true
    // beside them must survive.
    Record user { { "username", "anna" }, { "pass", "hunter2" }, { "token", kToken },
        { "nested", List { Record { { "Password", "x" } }, kToken, 3, true } } };
    trace.event("login screen", QuilloEvent(QuilloEvent::LOGINSUCCESS, user));
    // An object that is no plain data is written as its class name alone.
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
    EXPECT_EQ(text->str().find("hunter2"), std::string::npos);
    // Searches the raw text, so a leak in any field is found. Looking for the token's last part
    // alone also catches a token that was written incompletely.
    EXPECT_EQ(text->str().find("c2lnbmF0dXJl"), std::string::npos);
}

TEST_F(TraceLogTest, TheConnectionsTrafficIsWrittenAndPassedOn)
{
    TracingConference conference(fake.conference, trace);
    auto connection = conference.createConnection();
    std::vector<std::string> seen;
    auto status = connection->on<StatusEvent>(StatusEvent::NET_STATUS, [&seen](const StatusEvent& e) { seen.push_back(e.code()); });
    auto client = std::make_shared<ConnectionClient>();
    client->setHandler("receivePublicMsg", [&seen](const List& args) { seen.push_back("public " + args.at(1).toText()); });
    connection->setClient(client);
    // The wrapper must not show: the caller gets back the very client it set.
    EXPECT_EQ(connection->client(), client);

    connection->connect("rtmp://127.0.0.1:1935/quillo/room1", List { "2", "anna", "user", kToken });
    // The connection beneath the wrapper. From here on the test plays the server on `inner` and
    // the app on `connection`.
    auto inner = fake.conference.last();
    ASSERT_TRUE(inner);
    inner->fireStatus("NetConnection.Connect.Success");
    fake.clock.runPending();
    std::optional<Value> answer;
    connection->call("getUserList", Responder { [&answer](const Value& v) { answer = v; }, {} }, {});
    ASSERT_EQ(inner->calls().size(), 1u);
    ASSERT_TRUE(inner->calls()[0].responder);
    // Answers the recorded call as a server would; the result has to pass through the tracing to
    // reach `answer`.
    inner->calls()[0].responder->result(Record { { "u1", Record { { "username", "anna" } } } });
    EXPECT_TRUE(inner->invokeClient("receivePublicMsg", List { "bob", "hello" }));
    connection->close();

    EXPECT_EQ(seen, (std::vector<std::string> { "NetConnection.Connect.Success", "public hello" }));
    ASSERT_TRUE(answer);
    std::vector<std::string> kinds;
    // Labels a line with its kind and its name, or with its code where it has no name, as a status
    // line does.
    for (const auto& line : lines())
        kinds.push_back(line["kind"].get<std::string>() + " " + line.value("name", line.value("code", "")));
    EXPECT_EQ(kinds, (std::vector<std::string> { "connect connect", "status NetConnection.Connect.Success", "call getUserList",
                         "result getUserList", "callback receivePublicMsg", "close close" }));
    const auto all = lines();
    EXPECT_EQ(all[0]["args"][1], "anna");
    // The token was the fourth connect argument; it is redacted by its value, as a list has no
    // keys.
    EXPECT_EQ(all[0]["args"][3], TraceLog::kRedacted);
    EXPECT_EQ(all[4]["args"][1], "hello");
}

} // namespace
} // namespace quillo
