// The shell with the program's own room components on the fake platform: what they leave
// behind at a teardown.

#include "shell/QuilloApp.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"
#include "webservice/QuilloLoginScreen.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakePlatform;

const std::string kConfig = "http://svc/xml/data.xml";
const std::string kLogin = "http://svc/api/login";
const std::string kWall = "http://svc/api/wall";

// Here the real chat board, controller and menu bar run, so there is no recorded log. The tests
// look at what can be seen from outside: the requests sent, the children of the stage and the
// frame rate.
class RoomRealComponentsTest : public ::testing::Test {
protected:
    // Goes through the start in the order the shell asks for things: the room record, the
    // configuration, the login, the connection. Each answer must follow its request, except the
    // login's, which is set up before the tap.
    void enter()
    {
        app.start();
        fake.clock.advance(40);
        fake.http.last("http://svc/connections/loadroom.php")->complete("status=ok&id=1&type=0&owner=owner&roomname=Lobby");
        fake.http.last(kConfig)->complete("<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + kLogin
            + "\" loadRoomWallMesaageURL=\"" + kWall + "\" loadAllRoomsURL=\"http://svc/api/rooms\"/>");
        fake.http.reply(kLogin, "status=ok&id=42&token=t.anna");
        ui.type("username_txt", "anna");
        ui.type("password_txt", "secret");
        ui.tap("login_btn");
        fake.clock.advance(0);
        fake.conference.last()->fireStatus("NetConnection.Connect.Success");
        ASSERT_TRUE(app.roomView());
    }
    // Static, so that the initialiser of app can call it while the fixture is still being built.
    static QuilloApp::Options options()
    {
        QuilloApp::Options options;
        options.serviceBase = "http://svc/";
        return options;
    }

    // The order of these members matters: app and ui are built from fake, and destruction runs
    // backwards, so the platform outlives both.
    FakePlatform fake;
    QuilloApp app { fake.platform(), options() };
    test::UiDriver ui { *fake.stage };
};

TEST_F(RoomRealComponentsTest, AfterATeardownWithTheWallOpenNoRequestGoesOut)
{
    enter();
    app.roomView()->chatBoard()->dispatchEvent(QuilloEvent(QuilloEvent::SHOW_ROOM_WALL, Record {}));
    const std::size_t opened = fake.http.requestsTo(kWall).size();
    ASSERT_GE(opened, 1u);
    // Long enough for at least one refresh. The count has to grow here, or the silence after the
    // teardown would prove nothing.
    fake.clock.advance(10500); // the open wall refreshes itself
    const std::size_t refreshed = fake.http.requestsTo(kWall).size();
    ASSERT_GT(refreshed, opened);

    fake.network.fireChange();
    // A full minute, several times the span in which the open wall asked again, so a surviving
    // timer would show as a further request.
    fake.clock.advance(60000);
    EXPECT_EQ(fake.http.requestsTo(kWall).size(), refreshed);
    // Only the login phase's own windows are left on the stage.
    for (const auto& child : fake.stage->children()) {
        // These four belong to the login phase. Any other child was put there by the room and
        // should have gone with it; its name is printed.
        const bool own = child == app.login() || child == app.lostConnectionWindow() || child == app.background()
            || child == app.login()->loadingWindow().root();
        EXPECT_TRUE(own) << child->name();
    }
}

TEST_F(RoomRealComponentsTest, TheRoomViewLiesOnTheStage)
{
    enter();
    EXPECT_TRUE(app.roomView()->chatBoard()->stage());
    EXPECT_TRUE(app.roomView()->menuBar()->stage());
    EXPECT_FALSE(app.background()->stage());
    EXPECT_EQ(fake.stage->frameRate(), 1);
}

} // namespace
} // namespace quillo
