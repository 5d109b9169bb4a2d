// Two people chat: anna and bert sign in on two clients (Qt platform, offscreen), both enter
// the Lobby through the real quillo-web and quillo-conference, and talk on their chat boards —
// in public, then in private through the notice. Every call a client makes on the conference
// server is recorded on its way out.

#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "platform/StatusEvent.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/QtWait.h"
#include "support/servers/RedisServer.h"
#include "support/servers/RoomServers.h"

#include "rtmp/Amf0.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::UiDriver;

struct RecordedCall {
    std::string name;
    List args;
};
using CallLog = std::vector<RecordedCall>;

// The real connection, with every call noted before it goes out.
class RecordingConnection final : public NetConnection {
public:
    RecordingConnection(std::shared_ptr<NetConnection> inner, std::shared_ptr<CallLog> log)
        : m_inner(std::move(inner))
        , m_log(std::move(log))
    {
        m_status = m_inner->addEventListener(StatusEvent::NET_STATUS, [this](const Event& event) { dispatchEvent(event); });
    }
    void connect(const std::string& url, const List& params) override { m_inner->connect(url, params); }
    bool connected() const override { return m_inner->connected(); }
    const std::string& uri() const override { return m_inner->uri(); }
    void call(const std::string& name, std::optional<Responder> responder, const List& args) override
    {
        m_log->push_back({ name, args });
        m_inner->call(name, std::move(responder), args);
    }
    void setClient(std::shared_ptr<ConnectionClient> client) override { m_inner->setClient(std::move(client)); }
    std::shared_ptr<ConnectionClient> client() const override { return m_inner->client(); }
    void close() override { m_inner->close(); }
    std::shared_ptr<NetStream> createStream() override { return m_inner->createStream(); }

private:
    std::shared_ptr<NetConnection> m_inner;
    std::shared_ptr<CallLog> m_log;
    Subscription m_status;
};

class RecordingConference final : public Conference {
public:
    RecordingConference(Conference& inner, std::shared_ptr<CallLog> log)
        : m_inner(inner)
        , m_log(std::move(log))
    {
    }
    std::shared_ptr<NetConnection> createConnection() override
    {
        return std::make_shared<RecordingConnection>(m_inner.createConnection(), m_log);
    }

private:
    Conference& m_inner;
    std::shared_ptr<CallLog> m_log;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return test::runEventLoopUntil(done, limit, 5ms);
}

// The calls of one client (a base of Client, so that it is there before the app starts).
struct CallRecord {
    std::shared_ptr<CallLog> m_log { std::make_shared<CallLog>() };
};

// A client whose every call on the conference server is recorded on its way out.
class Client : private CallRecord, public test::AppClient {
public:
    Client(const std::string& service, const std::string& settingsFolder)
        : AppClient({ .service = service,
            .settingsFolder = QString::fromStdString(settingsFolder),
            .conference = [log = m_log](Conference& real) -> std::unique_ptr<Conference> {
                return std::make_unique<RecordingConference>(real, log);
            } })
    {
    }

    // Signs in through the form and waits for the chat board.
    bool enter(const std::string& name, const std::string& password)
    {
        if (!waitUntil([this] { return formReady(); }))
            return false;
        fillIn(name, password);
        return waitUntil([this] { return ui.isShown("chat_board") && ui.isShown("inputField"); });
    }

    std::vector<RecordedCall> calls(const std::string& name) const
    {
        std::vector<RecordedCall> out;
        for (const auto& call : *m_log) {
            if (call.name == name)
                out.push_back(call);
        }
        return out;
    }
    void screenshot(const std::string& name) const { saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + ".png"); }
    std::string shownMessages() const { return ui.isShown("outputField") ? ui.text("outputField") : std::string(); }
};

class ChatBetweenClientsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }

    void SetUp() override
    {
        for (const char* name : { "anna", "bert" })
            m_ids[name] = m_servers.registerUser(name, std::string("02:00:00:00:00:") + name[0] + "0").id;
    }

    std::string settings(const char* who) const { return (m_settings.path() + "/settings-" + who).toStdString(); }
    const std::string& service() const { return m_servers.web->url(); }

    test::RoomServers m_servers;
    QTemporaryDir m_settings;
    std::map<std::string, std::string> m_ids;
};

TEST_F(ChatBetweenClientsTest, APublicLineReachesTheOtherBoardAndAPrivateOneRaisesItsNotice)
{
    Client anna(service(), settings("anna"));
    Client bert(service(), settings("bert"));
    ASSERT_TRUE(anna.enter("anna", "pw-anna")) << "anna never reached the room";
    ASSERT_TRUE(bert.enter("bert", "pw-bert")) << "bert never reached the room";
    // The title counts the server's participants (two blanks before "online:").
    for (Client* client : { &anna, &bert }) {
        EXPECT_TRUE(waitUntil([&] { return client->ui.text("roomTxt") == "ROOM - Lobby  online: 2"; }))
            << client->ui.text("roomTxt");
    }

    anna.ui.type("inputField", "hello");
    anna.ui.pressKey();
    EXPECT_EQ(anna.shownMessages(), "anna: hello"); // at once, before the server answers
    ASSERT_TRUE(waitUntil([&] { return bert.shownMessages() == "anna: hello"; })) << bert.shownMessages();

    // Exactly one call went out, with the six arguments in the protocol's order; the server's
    // copy for anna herself is not shown twice.
    auto sent = anna.calls("send_public");
    ASSERT_EQ(sent.size(), 1u);
    const List expected { "anna", "hello", "ENGLISH", "en", "ENGLISH", "en" };
    EXPECT_EQ(sent[0].args, expected);
    test::runEventLoopUntil([] { return false; }, 300ms, 5ms);
    EXPECT_EQ(anna.shownMessages(), "anna: hello");

    // anna goes on in private: she chooses bert as her chat partner (what the shell hands the
    // board for a choice in the menu bar's list), and bert's board raises the notice.
    auto annasBoard = anna.ui.find("chat_board");
    ASSERT_TRUE(annasBoard);
    annasBoard->dispatchEvent(
        QuilloEvent(QuilloEvent::REQUEST_PRIVAT_CHAT_USER, Record { { "receiver", "bert" }, { "id", m_ids["bert"] } }));
    EXPECT_EQ(anna.ui.text("chatWhoTxt"), "Privat chat with bert");
    anna.ui.type("inputField", "psst");
    anna.ui.tap("send_btn");
    EXPECT_EQ(anna.shownMessages(), "anna: psst");
    ASSERT_TRUE(waitUntil([&] { return bert.ui.isShown("privatchatrequestwindow_mov"); }));
    EXPECT_EQ(bert.ui.text("chatWhoTxt"), "anna"); // the notice's, on top
    EXPECT_EQ(bert.shownMessages(), "anna: hello"); // still the public conversation
    auto whispered = anna.calls("send_private");
    ASSERT_EQ(whispered.size(), 1u);
    EXPECT_EQ(whispered[0].args, (List { "anna", m_ids["bert"], "psst", "ENGLISH", "en", "ENGLISH", "en" }));

    bert.screenshot("notice-480x800");
    bert.ui.tap("accept_message_btn");
    EXPECT_FALSE(bert.ui.isShown("privatchatrequestwindow_mov"));
    EXPECT_EQ(bert.ui.text("chatWhoTxt"), "Privat chat with anna");
    EXPECT_EQ(bert.shownMessages(), "anna: psst");
    EXPECT_EQ(anna.calls("send_public").size(), 1u);
    bert.screenshot("private-480x800");
}

// anna's node shares the Lobby with another node (a line from there reached her); when Redis
// goes away her board shows that some people cannot be reached, and when it is back, that
// everyone can be again.
class ClusterNoticeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }

    // A public line as another node ("n2") publishes it on the room's channel.
    std::string lineFromNode2(const std::string& room, const std::string& text, std::uint64_t seq) const
    {
        std::vector<rtmp::AmfValue> items { "~seq", "n2", "e2", static_cast<double>(seq), false, "receivePublicMsg", room, "eve",
            text, "ENGLISH", "en", "ENGLISH", "en" };
        const rtmp::Bytes bytes = rtmp::encode(rtmp::AmfValue::makeStrictArray(std::move(items)));
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // bert's entry in the room as node 2 would have written it.
    void bertOnNode2(const std::string& room) const
    {
        rtmp::Bytes member;
        rtmp::encodeMember("u1.n2",
            rtmp::AmfObject { { "id", "99" }, { "pseudo", "bert" }, { "role", "false" }, { "webcam", "true" },
                { "audio", "true" }, { "onlineStatus", "true" }, { "streamrotation", "true" }, { "room", room } },
            member);
        auto bulk = [](const std::string& text) { return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n"; };
        std::string request = "*4\r\n" + bulk("HSET") + bulk("quillo:room:" + room) + bulk("u1.n2")
            + bulk(std::string(reinterpret_cast<const char*>(member.data()), member.size()));
        request.resize(request.size() - 2); // command() ends the request
        m_redis.command(request);
    }

    test::RedisServer m_redis;
    test::RoomServers m_servers { { .conferenceFlags = { "--redis", m_redis.url(), "--node-id", "n1" } } };
    QTemporaryDir m_settings;
};

TEST_F(ClusterNoticeTest, TheBoardShowsWhenOthersCannotBeReachedAndWhenTheyCanAgain)
{
    m_servers.registerUser("anna", "02:00:00:00:00:a0");
    bertOnNode2("1");
    Client anna(m_servers.web->url(), (m_settings.path() + "/settings-anna").toStdString());
    ASSERT_TRUE(anna.enter("anna", "pw-anna"));
    std::uint64_t seq = 0;
    ASSERT_TRUE(waitUntil([&] {
        m_redis.publish("quillo:chan:room:1", lineFromNode2("1", "hello from node 2", ++seq));
        test::runEventLoopUntil([] { return false; }, 100ms, 5ms);
        return anna.shownMessages().find("hello from node 2") != std::string::npos;
    })) << anna.shownMessages();

    m_redis.kill();
    ASSERT_TRUE(waitUntil([&] {
        return anna.shownMessages().find("some people in this room cannot be reached right now") != std::string::npos;
    })) << anna.shownMessages();
    anna.screenshot("cluster-link-down");
    EXPECT_NE(anna.shownMessages().find("quillo"), std::string::npos) << "from the reserved name";

    m_redis.start();
    ASSERT_TRUE(waitUntil([&] {
        return anna.shownMessages().find("everyone in this room can be reached again") != std::string::npos;
    })) << anna.shownMessages();
    anna.screenshot("cluster-link-back");
}

} // namespace
} // namespace quillo
