// Two people chat: anna and bert sign in on two clients (Qt platform, offscreen), both enter
// the Lobby through the real quillo-web and quillo-conference, and talk on their chat boards —
// in public, then in private through the notice. Every call a client makes on the conference
// server is recorded on its way out.

#include "common/SecretFile.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "platform/StatusEvent.h"
#include "qt/QtPlatform.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "shell/QuilloApp.h"
#include "webservice/QuilloLoginScreen.h"
#include "support/client/UiDriver.h"
#include "support/qt/QtWait.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

#include <QGuiApplication>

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
        : m_inner(std::move(inner)), m_log(std::move(log))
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
    explicit RecordingConference(Conference& inner) : m_inner(inner) { }
    std::shared_ptr<NetConnection> createConnection() override
    {
        return std::make_shared<RecordingConnection>(m_inner.createConnection(), log);
    }
    std::shared_ptr<CallLog> log { std::make_shared<CallLog>() };

private:
    Conference& m_inner;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return test::runEventLoopUntil(done, limit, 5ms);
}

// One client process's worth: stage, window, platform services, shell.
class Client {
public:
    Client(const std::string& service, const std::string& settingsFolder)
        : m_stage(std::make_shared<Stage>(480, 800))
        , m_window(std::make_unique<QtStageWindow>(m_stage))
        , ui(*m_stage)
    {
        m_window->resize(480, 800);
        m_window->show();
        m_stage->resize(480, 800);
        QtPlatform::Options options;
        options.settingsFolder = QString::fromStdString(settingsFolder);
        options.media = { "synthetic", "synthetic" };
        m_qt = std::make_unique<QtPlatform>(*m_stage, m_timers, options);
        Platform& qt = m_qt->platform();
        m_conference = std::make_unique<RecordingConference>(qt.conference);
        m_platform = std::make_unique<Platform>(Platform { qt.stage, qt.timers, qt.http, qt.xml, qt.settings,
            qt.credentials, qt.network, qt.lifecycle, qt.sounds, qt.urls, qt.ads, qt.media, *m_conference });
        QuilloApp::Options appOptions;
        appOptions.serviceBase = service;
        m_app = std::make_unique<QuilloApp>(*m_platform, appOptions);
        m_app->start();
    }
    ~Client()
    {
        m_app.reset();
        m_qt.reset();
    }

    // Signs in through the form and waits for the chat board.
    bool enter(const std::string& name, const std::string& password)
    {
        if (!waitUntil([this] { return m_app->login() && m_app->login()->visible() && ui.isShown("login_btn"); }))
            return false;
        ui.type("username_txt", name);
        ui.type("password_txt", password);
        ui.tap("login_btn");
        return waitUntil([this] { return ui.isShown("chat_board") && ui.isShown("inputField"); });
    }

    std::vector<RecordedCall> calls(const std::string& name) const
    {
        std::vector<RecordedCall> out;
        for (const auto& call : *m_conference->log) {
            if (call.name == name)
                out.push_back(call);
        }
        return out;
    }
    void screenshot(const std::string& name) const
    {
        std::filesystem::create_directories(QUILLO_SCREENSHOT_DIR);
        const std::string file = std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(m_window->grabStage().save(QString::fromStdString(file))) << file;
    }
    std::string shownMessages() const { return ui.isShown("outputField") ? ui.text("outputField") : std::string(); }

private:
    std::shared_ptr<Stage> m_stage;
    QtTimers m_timers;
    std::unique_ptr<QtStageWindow> m_window;
    std::unique_ptr<QtPlatform> m_qt;
    std::unique_ptr<RecordingConference> m_conference;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<QuilloApp> m_app;

public:
    UiDriver ui;
};

class ChatBetweenClientsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char program[] = "chat_integration_test";
            static char* argv[] = { program, nullptr };
            new QGuiApplication(argc, argv); // lives for the whole run
        }
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/quillo-chat-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const std::string secret = (m_dir / "secret").string();
        loadOrCreateSecret(secret);
        m_conference = std::make_unique<test::ServerProcess>(QUILLO_CONFERENCE_BINARY,
            std::vector<std::string> { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" });
        std::string rtmp = m_conference->url();
        while (rtmp.ends_with('/'))
            rtmp.pop_back();
        m_web = std::make_unique<test::ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> { "--db", "sqlite:" + (m_dir / "web.db").string(), "--log-level", "warn", "serve",
                "--listen", "127.0.0.1:0", "--secret-file", secret, "--rtmp", rtmp, "--login-burst-per-address", "1000" });
        for (const char* name : { "anna", "bert" }) {
            auto reply = test::HttpClient(m_web->url()).post("api/register",
                { { "pseudo", name }, { "pass", std::string("pw-") + name }, { "peerID", std::string("02:00:00:00:00:") + name[0] + "0" },
                    { "realname", "" }, { "tel", "" }, { "adr", "" } });
            ASSERT_EQ(reply.form("status"), "ok") << reply.body;
            m_ids[name] = reply.form("id");
        }
    }
    void TearDown() override
    {
        m_web.reset();
        m_conference.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string settings(const char* who) const { return (m_dir / (std::string("settings-") + who)).string(); }
    const std::string& service() const { return m_web->url(); }

    std::filesystem::path m_dir;
    std::map<std::string, std::string> m_ids;
    std::unique_ptr<test::ServerProcess> m_conference;
    std::unique_ptr<test::ServerProcess> m_web;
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
    annasBoard->dispatchEvent(QuilloEvent(QuilloEvent::REQUEST_PRIVAT_CHAT_USER,
        Record { { "receiver", "bert" }, { "id", m_ids["bert"] } }));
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

} // namespace
} // namespace quillo
