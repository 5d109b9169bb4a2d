// A visit on the real servers: quillo-web and quillo-conference on loopback, the client on the
// Qt platform (offscreen) with the real room components. Sign in and be in the room, listed by
// the server with the presence values; another participant's arrival reaches the first; the
// server going away ends the visit at the connect window; the next login enters the room last
// entered. Also saves screenshots of the room at three sizes.

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "shell/QuilloApp.h"
#include "shell/RoomView.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/servers/RoomServers.h"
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

// Every route the shell took, kept from the first (a base, so that it is there before the app starts).
struct RouteLog {
    std::vector<std::string> routes;
};

// A client of the room tests: the whole program, with its routes kept.
class Client : public RouteLog, public test::AppClient {
public:
    Client(const std::string& service, const QString& settingsFolder, int width = 480, int height = 800, bool rejoin = false)
        : AppClient({ .service = service,
            .settingsFolder = settingsFolder,
            .width = width,
            .height = height,
            .rejoin = rejoin,
            .trace = [this](std::string_view route, const QuilloEvent&) { routes.emplace_back(route); } })
    {
    }

    bool atConnectWindow() const
    {
        return !app().roomView() && app().lostConnectionWindow()->visible() && app().lostConnectionWindow()->stage();
    }
    std::string connectText() const { return app().lostConnectionWindow()->find<TextField>("output_txt")->text(); }
    bool heard(const std::string& route) const { return std::find(routes.begin(), routes.end(), route) != routes.end(); }

    void screenshot(const std::string& name)
    {
        saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + "-" + std::to_string(int(stage().stageWidth())) + "x"
            + std::to_string(int(stage().stageHeight())) + ".png");
    }
};

class RoomIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }
    QString settingsFolder(const std::string& who) const { return m_settings.path() + "/" + QString::fromStdString(who); }

    test::RoomServers deployment;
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
    const std::string listed = entryOf(test::probeRoom(deployment.web->url(), "carol"), "anna");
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
    const std::string five = test::probeRoom(deployment.web->url(), "carol", "5");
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
            EXPECT_LE(bounds.y + bounds.height, height + 0.5) << part->name() << " " << bounds.y << " " << bounds.height;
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
