// A visit on the real servers: quillo-web and quillo-conference on loopback, the client on the
// Qt platform (offscreen) with the real room components. Sign in and be in the room, listed by
// the server with the presence values; another participant's arrival reaches the first; the
// server going away ends the visit at the connect window; the next login enters the room last
// entered. Also saves screenshots of the room at three sizes.

#include "QtTestApplication.h"

#include "app/ProbeConference.h"
#include "common/SecretFile.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "shell/QuilloApp.h"
#include "support/client/UiDriver.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"
#include "webservice/QuilloLoginScreen.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::UiDriver;

// Both servers on loopback, sharing a token secret; the conference server can be stopped and
// started again on the same port.
class Deployment {
public:
    Deployment()
    {
        const std::string dir = m_dir.path().toStdString();
        m_secret = dir + "/secret";
        loadOrCreateSecret(m_secret);
        startConference("127.0.0.1:0");
        std::string rtmpBase = conference->url();
        while (rtmpBase.ends_with('/'))
            rtmpBase.pop_back();
        web = std::make_unique<test::ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> { "--db", "sqlite:" + dir + "/web.db", "--log-level", "warn", "serve", "--listen",
                "127.0.0.1:0", "--secret-file", m_secret, "--rtmp", rtmpBase, "--login-burst-per-address", "1000" });
    }

    void startConference(const std::string& listen)
    {
        conference = std::make_unique<test::ServerProcess>(QUILLO_CONFERENCE_BINARY,
            std::vector<std::string> { "--listen", listen, "--secret-file", m_secret, "--log-level", "warn" });
    }
    void restartConference()
    {
        const std::string listen = "127.0.0.1:" + std::to_string(conference->port());
        conference.reset();
        startConference(listen);
    }

    void registerUser(const std::string& name)
    {
        const auto reply = test::HttpClient(web->url()).post("api/register",
            { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", "" }, { "realname", "" }, { "tel", "" }, { "adr", "" } });
        ASSERT_EQ(reply.form("status"), "ok") << reply.body;
    }

    // The server's list of room `roomId` as a third participant sees it.
    std::string probe(const std::string& as, const std::string& roomId = "1")
    {
        ProbeOptions options;
        options.service = web->url();
        options.user = as;
        options.password = "pw-" + as;
        options.roomId = roomId;
        options.timeoutMs = 5000;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(probeConference(options, out, err), ProbeListed) << err.str();
        return out.str();
    }

    std::unique_ptr<test::ServerProcess> conference;
    std::unique_ptr<test::ServerProcess> web;

private:
    QTemporaryDir m_dir;
    std::string m_secret;
};

// One client process's worth of objects: stage, window, platform services, the shell with the
// real room components. The trace hook keeps every route the shell took.
class Client {
public:
    Client(const std::string& service, const QString& settingsFolder, int width = 480, int height = 800,
        bool rejoin = false)
        : m_stage(std::make_shared<Stage>(width, height))
        , m_window(std::make_unique<QtStageWindow>(m_stage))
        , ui(*m_stage)
    {
        m_window->resize(width, height);
        m_window->show();
        m_stage->resize(width, height);
        QtPlatform::Options options;
        options.settingsFolder = settingsFolder;
        options.media = { "synthetic", "synthetic" };
        m_platform = std::make_unique<QtPlatform>(*m_stage, m_timers, options);
        QuilloApp::Options appOptions;
        appOptions.serviceBase = service;
        appOptions.rejoin = rejoin;
        appOptions.trace = [this](std::string_view route, const QuilloEvent&) { routes.emplace_back(route); };
        m_app = std::make_unique<QuilloApp>(m_platform->platform(), appOptions);
        m_app->start();
    }
    ~Client()
    {
        m_app.reset();
        m_platform.reset();
    }

    QuilloApp& app() { return *m_app; }
    Stage& stage() { return *m_stage; }
    QtStageWindow& window() { return *m_window; }
    QtPlatform& platform() { return *m_platform; }

    bool formReady() const { return m_app->login() && m_app->login()->visible() && ui.isShown("login_btn"); }
    bool inRoom() const
    {
        const RoomView* view = m_app->roomView();
        return view && view->chatBoard() && view->chatBoard()->stage() && m_app->roomConnection().connected();
    }
    bool atConnectWindow() const
    {
        return !m_app->roomView() && m_app->lostConnectionWindow()->visible() && m_app->lostConnectionWindow()->stage();
    }
    std::string connectText() const { return m_app->lostConnectionWindow()->find<TextField>("output_txt")->text(); }
    std::string roomAddress() const
    {
        const auto& connection = m_app->roomConnection().connection();
        return connection ? connection->uri() : std::string();
    }
    bool heard(const std::string& route) const { return std::find(routes.begin(), routes.end(), route) != routes.end(); }

    void logIn(const std::string& name)
    {
        ASSERT_TRUE(test::waitUntil([this] { return formReady(); })) << "the login form never became usable";
        ui.type("username_txt", name);
        ui.type("password_txt", "pw-" + name);
        ui.tap("login_btn");
    }
    void screenshot(const std::string& name)
    {
        std::filesystem::create_directories(QUILLO_SCREENSHOT_DIR);
        std::string file = std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + "-" + std::to_string(int(m_stage->stageWidth()))
            + "x" + std::to_string(int(m_stage->stageHeight())) + ".png";
        EXPECT_TRUE(m_window->grabStage().save(QString::fromStdString(file))) << file;
    }

private:
    std::shared_ptr<Stage> m_stage;
    QtTimers m_timers;
    std::unique_ptr<QtStageWindow> m_window;
    std::unique_ptr<QtPlatform> m_platform;
    std::unique_ptr<QuilloApp> m_app;

public:
    UiDriver ui;
    std::vector<std::string> routes;
};

class RoomIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }
    QString settingsFolder(const std::string& who) const
    {
        return m_settings.path() + "/" + QString::fromStdString(who);
    }

    Deployment deployment;
    QTemporaryDir m_settings;
};

// The participant line of `name` in the probe's list.
std::string entryOf(const std::string& listing, const std::string& name)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" pseudo=" + name + " ") != std::string::npos || line.ends_with(" pseudo=" + name))
            return line;
    }
    return {};
}

TEST_F(RoomIntegrationTest, SignInEnterMeetLoseTheServerAndComeBackToTheLastRoom)
{
    deployment.registerUser("anna");
    deployment.registerUser("bobby");
    deployment.registerUser("carol");

    Client anna(deployment.web->url(), settingsFolder("anna"));
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.inRoom(); })) << "anna never got into the room";
    EXPECT_TRUE(anna.roomAddress().ends_with("/room1")) << anna.roomAddress();
    EXPECT_TRUE(anna.app().access());
    EXPECT_FALSE(anna.app().login()->visible());
    EXPECT_FALSE(anna.app().background()->stage());
    EXPECT_TRUE(anna.app().roomView()->menuBar()->stage());
    EXPECT_EQ(anna.stage().frameRate(), 1);

    // The server lists her with the values of her first presence report.
    const std::string listed = entryOf(deployment.probe("carol"), "anna");
    ASSERT_FALSE(listed.empty()) << "anna is not in the server's list";
    EXPECT_NE(listed.find("onlineStatus=true"), std::string::npos) << listed;
    EXPECT_NE(listed.find("streamrotation=false"), std::string::npos) << listed;
    EXPECT_NE(listed.find("room=1"), std::string::npos) << listed;

    // A second participant's arrival reaches her: the server's presence callback makes her
    // shell ask for the lists again.
    anna.routes.clear();
    Client bobby(deployment.web->url(), settingsFolder("bobby"));
    bobby.logIn("bobby");
    ASSERT_TRUE(test::waitUntil([&] { return bobby.inRoom(); }));
    EXPECT_TRUE(test::waitUntil([&] { return anna.heard("usercontroller<UPDATE_USER_LIST"); }));

    // Anna moves on to room 5.
    anna.app().roomView()->menuBar()->dispatchEvent(QuilloEvent(QuilloEvent::JUMP_TO_ROOM,
        Record { { "id", "5" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Five" },
            { "description", "" } }));
    ASSERT_TRUE(test::waitUntil([&] { return !anna.app().jumping() && anna.roomAddress().ends_with("/room5"); }));
    EXPECT_TRUE(anna.inRoom());
    const std::string five = deployment.probe("carol", "5");
    EXPECT_NE(entryOf(five, "anna").find("role=true"), std::string::npos) << five; // her own room

    // The conference server goes: both clients end at the connect window.
    deployment.conference->stop();
    ASSERT_TRUE(test::waitUntil([&] { return anna.atConnectWindow() && bobby.atConnectWindow(); }));
    EXPECT_EQ(anna.connectText(), "connect to internet....");
    EXPECT_FALSE(anna.ui.isShown("cancel_btn"));
    EXPECT_FALSE(anna.app().user());
    EXPECT_EQ(anna.stage().frameRate(), 25);
    EXPECT_TRUE(anna.app().background()->stage());
    anna.screenshot("connect-lost");

    // It comes back; the retry brings the form, and the next login enters room 5 again.
    deployment.restartConference();
    anna.ui.tap("connect_btn");
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.inRoom(); })) << "anna never got back";
    EXPECT_TRUE(anna.roomAddress().ends_with("/room5")) << anna.roomAddress();
    EXPECT_EQ(std::count_if(anna.stage().children().begin(), anna.stage().children().end(),
                  [&](const auto& child) { return child == anna.app().roomView()->chatBoard(); }),
        1);
}

TEST_F(RoomIntegrationTest, WithRejoinOnARestartedServerTakesTheClientBackWithoutInput)
{
    deployment.registerUser("erik");
    Client erik(deployment.web->url(), settingsFolder("erik"), 480, 800, true);
    erik.logIn("erik");
    ASSERT_TRUE(test::waitUntil([&] { return erik.inRoom(); }));

    deployment.conference->stop();
    ASSERT_TRUE(test::waitUntil([&] { return erik.atConnectWindow(); }));
    EXPECT_EQ(erik.connectText(), "reconnecting\u2026");
    test::runFor(1500ms); // the first try finds no server
    EXPECT_FALSE(erik.inRoom());
    deployment.restartConference();
    ASSERT_TRUE(test::waitUntil([&] { return erik.inRoom(); }, 20s)) << erik.connectText();
    EXPECT_TRUE(erik.roomAddress().ends_with("/room1")) << erik.roomAddress();
    EXPECT_FALSE(erik.app().lostConnectionWindow()->visible());
    EXPECT_FALSE(erik.app().login()->visible());
}

TEST_F(RoomIntegrationTest, TheRoomAtThreeSizes)
{
    deployment.registerUser("dora");
    for (auto [width, height] : { std::pair { 480, 800 }, std::pair { 1280, 800 }, std::pair { 800, 480 } }) {
        SCOPED_TRACE(width);
        Client dora(deployment.web->url(), settingsFolder("dora-" + std::to_string(width)), width, height);
        dora.logIn("dora");
        ASSERT_TRUE(test::waitUntil([&] { return dora.inRoom(); }));
        test::runFor(300ms);
        dora.screenshot("room");
        // Every component lies within the stage.
        const RoomView* view = dora.app().roomView();
        for (const DisplayObject* part : { static_cast<const DisplayObject*>(view->chatBoard().get()),
                 static_cast<const DisplayObject*>(view->menuBar().get()) }) {
            Rect bounds = part->getBounds(&dora.stage());
            EXPECT_GE(bounds.x, -0.5);
            EXPECT_GE(bounds.y, -0.5);
            EXPECT_LE(bounds.x + bounds.width, width + 0.5);
            EXPECT_LE(bounds.y + bounds.height, height + 0.5);
        }
        // A network change: the connect window, where the login screen is, wholly on the stage.
        dora.platform().network().dispatchEvent(Event(Network::NETWORK_CHANGE));
        ASSERT_TRUE(dora.atConnectWindow());
        dora.screenshot("connect");
        Rect window = dora.app().lostConnectionWindow()->getBounds(&dora.stage());
        EXPECT_GE(window.y, 0);
        EXPECT_LE(window.y + window.height, height + 0.5);
        EXPECT_LE(window.x + window.width, width + 0.5);
    }
}

} // namespace
} // namespace quillo
