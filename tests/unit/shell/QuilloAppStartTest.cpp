// The shell from launch until the login screen is usable, and the login hand-off.

#include "shell/QuilloApp.h"

#include "display/Button.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"
#include "webservice/QuilloDataBase.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakePlatform;
using test::UiDriver;

// The first two addresses come from the service base in options(). The login and registration
// addresses are known to the app only through the attributes of the configuration document.
const std::string kConfig = "http://svc/xml/data.xml";
const std::string kRoom = "http://svc/connections/loadroom.php";
const std::string kLogin = "http://svc/api/login";
const std::string kRegister = "http://svc/api/register";

// Builds a configuration with six attributes. Extra attributes land inside the root tag after
// transitionTime, so they must be written as name="value" pairs.
std::string document(const std::string& attributes = {})
{
    return "<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + kLogin + "\" addDatabaseURL=\"" + kRegister
        + "\" searchURL=\"http://svc/api/search\" downloadLink=\"http://get/quillo\" transitionTime=\"7\" " + attributes
        + "><cover/><cover/></data>";
}

// The platform fakes are declared before the app and the driver, which both use them, so they are
// destroyed last. The app is constructed with the fixture but does not start until launch(), which
// leaves a test room to set up interfaces and launch parameters first.
class QuilloAppStartTest : public ::testing::Test {
protected:
    // Launches and lets the first frame (the end of loading) happen.
    void launch()
    {
        app.start();
        // At 25 frames per second one frame takes 1000 / 25 = 40 ms, so this step drives the first
        // frame.
        fake.clock.advance(40);
        // A fatal assertion leaves only this helper. The calling test would carry on, so a missing
        // login screen shows up there again.
        ASSERT_TRUE(app.login());
    }
    // Completes the newest configuration request. After a retry or a network change the answer
    // therefore goes to the latest attempt, not to the first one.
    void configurationArrives(const std::string& doc = document()) { fake.http.last(kConfig)->complete(doc); }
    std::string connectText() const { return app.lostConnectionWindow()->find<TextField>("output_txt")->text(); }
    // The visible flag alone is not enough, since a window that is off the stage can still carry
    // it.
    bool connectShown() const { return app.lostConnectionWindow()->visible() && app.lostConnectionWindow()->stage(); }

    // Static because it is called while the fixture's members are still being initialized.
    static QuilloApp::Options options()
    {
        QuilloApp::Options options;
        options.serviceBase = "http://svc"; // the missing '/' is added
        return options;
    }

    FakePlatform fake;
    QuilloApp app { fake.platform(), options() };
    UiDriver ui { *fake.stage };
};

TEST_F(QuilloAppStartTest, LaunchAsksForRoomOneAndTheConfiguration)
{
    launch();
    auto room = fake.http.last(kRoom);
    ASSERT_TRUE(room);
    // Compares the whole field list, so an additional field in the request would fail here too.
    EXPECT_EQ(room->fields(), (FormFields { { "roomid", "1" } }));
    auto config = fake.http.last(kConfig);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->method(), "GET");
    // Loading: background and the login screen's loading window, the form hidden.
    EXPECT_TRUE(app.background()->stage());
    EXPECT_DOUBLE_EQ(app.background()->width(), 480);
    EXPECT_DOUBLE_EQ(app.background()->height(), 800);
    EXPECT_FALSE(app.login()->visible());
    EXPECT_TRUE(app.login()->loadingWindow().shown());
    EXPECT_FALSE(connectShown());
    EXPECT_EQ(fake.stage->frameRate(), 25);
    EXPECT_TRUE(fake.lifecycle.keptAwake());
}

TEST_F(QuilloAppStartTest, TheRoomIdLaunchParameterNamesTheRoom)
{
    // Set after the app was constructed but before it starts, so the parameter must not be read in
    // the constructor.
    fake.lifecycle.setLaunchParameter("roomid", "7");
    launch();
    EXPECT_EQ(fake.http.last(kRoom)->field("roomid"), "7");
    EXPECT_EQ(app.activeRoom()["id"], "7");
}

TEST_F(QuilloAppStartTest, ARoomIdThatIsNoPositiveNumberAsksForNothing)
{
    fake.lifecycle.setLaunchParameter("roomid", "lobby");
    launch();
    // The lookup is empty because no request was made at all, not even one for room 1.
    EXPECT_FALSE(fake.http.last(kRoom));
}

TEST_F(QuilloAppStartTest, TheRoomRecordIsTakenOnlyFromAnOkReply)
{
    launch();
    // The reply carries a full set of fields, but its status is not ok, so none of them may reach
    // the record. The missing type shows this.
    fake.http.last(kRoom)->complete("status=ko&id=1&type=0&owner=eve");
    EXPECT_FALSE(app.activeRoom().has("type"));

    fake.network.fireChange(); // asks again
    fake.http.last(kRoom)->complete("status=ok&id=1&type=0&privacy=0&owner=anna&roomname=Main&description=Lobby");
    // An exact comparison: the status field steers the reply and is not stored with the room.
    EXPECT_EQ(app.activeRoom(),
        (Record { { "id", "1" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Main" },
            { "description", "Lobby" } }));

    fake.network.fireChange();
    // Neither a failed request nor a body that cannot be read as a form may wipe the record
    // already held, so the owner is still anna after both.
    fake.http.last(kRoom)->fail();
    fake.network.fireChange();
    fake.http.last(kRoom)->complete("<html>not a form</html>%");
    EXPECT_EQ(app.activeRoom()["owner"], "anna");
}

TEST_F(QuilloAppStartTest, TheConfigurationReachesTheServiceClientAndTheLoginScreen)
{
    launch();
    configurationArrives();
    EXPECT_TRUE(app.login()->visible());
    EXPECT_FALSE(app.login()->loadingWindow().shown());
    EXPECT_EQ(ui.text("output_txt"), "Internet connection OK");
    EXPECT_EQ(app.login()->loginUrl(), kLogin);
    EXPECT_EQ(app.rtmpUrl(), "rtmp://conf/quillo");
    EXPECT_EQ(app.addDatabaseURL(), kRegister);
    EXPECT_EQ(app.downloadLink(), "http://get/quillo");
    EXPECT_EQ(app.dataBase()->url("searchURL"), "http://svc/api/search");
    // Every attribute in the record, in the order read; missing ones empty or 0.
    const Record& record = app.connectionData();
    // The document sets six attributes and the record still has 29 entries. The other 23 are
    // filled in, so readers can look up a known name without checking for it first.
    EXPECT_EQ(record.size(), 29u);
    // The document writes transitionTime last, yet it comes first here: the order is that of the
    // reading code and not of the document.
    EXPECT_EQ(record.begin()->first, "transitionTime");
    EXPECT_EQ(record["transitionTime"], Value(7));
    EXPECT_EQ(record["startIndex"], Value(0));
    EXPECT_EQ(record["contactsURL"], "");
}

TEST_F(QuilloAppStartTest, ADocumentWithOnlyRtmpAndLogUrlLetsTheUserLogIn)
{
    launch();
    // The root element is named config here and data elsewhere. Both are accepted, so the
    // attributes count and not the tag name.
    configurationArrives("<config rtmp=\"rtmp://c/q\" logURL=\"" + kLogin + "\"/>");
    // The reply is registered before the tap because the tap sends the login request at once.
    fake.http.reply(kLogin, "status=ok&id=5&token=q1.x");
    ui.type("username_txt", "anna");
    ui.type("password_txt", "secret");
    ui.tap("login_btn");
    // Runs what is due now without moving the time. The user is looked at only after this step.
    fake.clock.advance(0);
    ASSERT_TRUE(app.user());
    EXPECT_EQ(app.user()->username, "anna");
    EXPECT_EQ(app.rtmpUrl(), "rtmp://c/q");
    // Every directory request goes nowhere and reports nothing.
    fake.http.clearRecord();
    app.dataBase()->dispatchEvent(QuilloEvent(QuilloEvent::LOAD_ROOMS, Record {}));
    EXPECT_TRUE(fake.http.requests().empty());
}

TEST_F(QuilloAppStartTest, AFailedDownloadShowsNoInternetConnectionAtOneFramePerSecond)
{
    launch();
    fake.http.last(kConfig)->fail();
    EXPECT_TRUE(connectShown());
    EXPECT_EQ(connectText(), "no internet connection!");
    EXPECT_TRUE(ui.isShown("cancel_btn"));
    EXPECT_TRUE(ui.isShown("connect_btn"));
    EXPECT_FALSE(app.login()->visible());
    // The lower rate applies while the window waits for the user; the frame count further down
    // confirms it on the clock.
    EXPECT_EQ(fake.stage->frameRate(), 1);
    // In front of everything, where the login screen is.
    EXPECT_EQ(fake.stage->children().back(), app.lostConnectionWindow());
    EXPECT_DOUBLE_EQ(app.lostConnectionWindow()->x(), app.login()->x());
    EXPECT_NEAR(app.lostConnectionWindow()->width(), app.login()->width(), 1e-9);
    // The driven frames are counted as a difference because launching has already used some. At
    // one frame per second, 3000 ms give exactly 3.
    std::uint64_t before = fake.clock.framesDriven();
    fake.clock.advance(3000);
    EXPECT_EQ(fake.clock.framesDriven() - before, 3u);

    ui.tap("cancel_btn");
    EXPECT_EQ(fake.lifecycle.quits(), 1);
}

TEST_F(QuilloAppStartTest, ADocumentThatIsNoXmlCountsAsAFailedDownload)
{
    // Four ways to be unusable: an empty body, form text, a tag that is never closed, and tags
    // that do not match.
    for (const char* body : { "", "status=ok", "<data rtmp=\"x\"", "<a></b>" }) {
        SCOPED_TRACE(body);
        fake.network.fireChange();
        // The app starts once, in the first pass, and that start sends the first configuration
        // request. In the later passes the network change above sends the request which the next
        // body answers.
        if (!app.login())
            launch();
        configurationArrives(body);
        EXPECT_TRUE(connectShown());
        EXPECT_EQ(connectText(), "no internet connection!");
        EXPECT_FALSE(app.login()->visible());
    }
}

TEST_F(QuilloAppStartTest, OddAttributesReadAsEmptyOrZero)
{
    launch();
    // "soon" is no number and 1e999 is too large for a double, so both read as 0, while "3" is
    // taken as it is. The entity in logURL is decoded, giving "&x". An empty rtmp does not keep
    // the login screen from appearing.
    configurationArrives("<data transitionTime=\"soon\" bannertimer=\"1e999\" startIndex=\"3\" rtmp=\"\" logURL=\"&amp;x\"/>");
    EXPECT_EQ(app.connectionData()["transitionTime"], Value(0));
    EXPECT_EQ(app.connectionData()["bannertimer"], Value(0));
    EXPECT_EQ(app.connectionData()["startIndex"], Value(3));
    EXPECT_EQ(app.connectionData()["logURL"], "&x");
    EXPECT_TRUE(app.login()->visible());
}

TEST_F(QuilloAppStartTest, TheConnectButtonTriesAgain)
{
    launch();
    fake.http.last(kConfig)->fail();
    ui.tap("connect_btn");
    EXPECT_EQ(connectText(), "connect to internet....");
    // Cancel is offered only after a failure, not while a try is under way.
    EXPECT_FALSE(ui.isShown("cancel_btn"));
    // One request from the launch and one from the button. The answer below goes to the second.
    EXPECT_EQ(fake.http.requestsTo(kConfig).size(), 2u);
    configurationArrives();
    EXPECT_FALSE(connectShown());
    EXPECT_TRUE(app.login()->visible());
}

TEST_F(QuilloAppStartTest, ANetworkChangeHidesTheFormAndLoadsAgain)
{
    launch();
    configurationArrives();
    // The configuration had already arrived, and the change still discards that state. The form
    // stays hidden until a new document comes in.
    fake.network.fireChange();
    EXPECT_TRUE(connectShown());
    EXPECT_EQ(connectText(), "connect to internet....");
    EXPECT_FALSE(ui.isShown("cancel_btn"));
    EXPECT_FALSE(app.login()->visible());
    EXPECT_EQ(fake.http.requestsTo(kConfig).size(), 2u);
    // The room record is asked for again together with the configuration, so each address has been
    // requested twice.
    EXPECT_EQ(fake.http.requestsTo(kRoom).size(), 2u);
    configurationArrives();
    EXPECT_FALSE(connectShown());
    EXPECT_TRUE(app.login()->visible());
    EXPECT_EQ(ui.text("output_txt"), "Internet connection OK");
}

TEST_F(QuilloAppStartTest, TheLastInterfaceWithAnAddressIsTheDeviceIdentity)
{
    // Two entries have an address, and the later one, mobile, wins. The entries with an empty
    // address are passed over, so eth9 at the end does not clear the result.
    fake.network.setInterfaces({ { "WIFI", true, "aa:aa:aa:aa:aa:aa" }, { "lo", true, "" },
        { "mobile", true, "bb:bb:bb:bb:bb:bb" }, { "eth9", false, "" } });
    launch();
    EXPECT_EQ(app.hardwareAddress(), "bb:bb:bb:bb:bb:bb");
    EXPECT_TRUE(app.wifi());
    EXPECT_TRUE(app.mobile());
    EXPECT_EQ(ui.text("output_txt"), ""); // the form is hidden; its status line says:
    // Found by its path because the driver gives an empty text for a field that is not shown.
    EXPECT_EQ(app.login()->find<TextField>("form.output_txt")->text(), "internet:bb:bb:bb:bb:bb:bb");

    // A later scan that finds no address keeps the earlier one.
    fake.network.setInterfaces({ { "WIFI", false, "" } });
    app.wifiStatus();
    EXPECT_EQ(app.hardwareAddress(), "bb:bb:bb:bb:bb:bb");
    EXPECT_FALSE(app.wifi());
    EXPECT_TRUE(app.mobile());
}

TEST_F(QuilloAppStartTest, LoginHandsTheUserOnWithPeerIdAndToken)
{
    fake.network.setInterfaces({ { "eth0", true, "cc:cc:cc:cc:cc:cc" } });
    launch();
    configurationArrives();
    fake.http.reply(kLogin, "status=ok&id=42&token=q1.signed");
    ui.type("username_txt", "anna");
    ui.type("password_txt", "secret");
    ui.tap("login_btn");
    // Checked before the clock moves: the tap itself sends the request, and only the hand-off of
    // the user comes later.
    EXPECT_EQ(fake.http.last(kLogin)->field("peerID"), "cc:cc:cc:cc:cc:cc");
    fake.clock.advance(0);
    ASSERT_TRUE(app.user());
    EXPECT_EQ(app.user()->id, "42");
    EXPECT_EQ(app.user()->PeerID, "cc:cc:cc:cc:cc:cc");
    EXPECT_EQ(app.user()->token, "q1.signed");
    EXPECT_EQ(app.jumpUser(), app.user());
    EXPECT_FALSE(app.login()->visible());
    // Signing in does not open the room. Access stays false because no connection has succeeded
    // yet.
    EXPECT_FALSE(app.access());
    // The web-service client speaks for the user from now on.
    app.dataBase()->dispatchEvent(QuilloEvent(QuilloEvent::SEARCH_USERS, Record { { "searchword", "b" } }));
    EXPECT_EQ(fake.http.last("http://svc/api/search")->field("token"), "q1.signed");
}

TEST_F(QuilloAppStartTest, PeerIdFallsBackToTheUserName)
{
    // No interface is set up here, so the app has no hardware address and the typed name takes its
    // place.
    launch();
    configurationArrives();
    ui.type("username_txt", "anna");
    ui.type("password_txt", "secret");
    ui.tap("login_btn");
    EXPECT_EQ(fake.http.last(kLogin)->field("peerID"), "anna");
}

TEST_F(QuilloAppStartTest, RegistrationOpensWhereTheLoginScreenIsAndHandsTheUserOn)
{
    fake.network.setInterfaces({ { "eth0", true, "dd:dd:dd:dd:dd:dd" } });
    launch();
    configurationArrives();
    ui.tap("create_account_btn");
    // This pointer keeps the screen alive after the app drops it, so the test can still ask
    // whether it left the stage.
    auto screen = app.registerScreen();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(app.login()->visible());
    EXPECT_DOUBLE_EQ(screen->x(), app.login()->x());
    EXPECT_DOUBLE_EQ(screen->y(), app.login()->y());
    EXPECT_NEAR(screen->width(), app.login()->width(), 1e-9);

    // Back to the login screen, then once more and register.
    ui.tap("backtologin_btn");
    EXPECT_FALSE(app.registerScreen());
    EXPECT_FALSE(screen->stage());
    EXPECT_TRUE(app.login()->visible());

    // Opens a new registration screen, since the way back dropped the earlier one.
    ui.tap("create_account_btn");
    fake.http.reply(kRegister, "status=ok&id=9&token=q1.new");
    ui.type("username_txt", "newbie");
    ui.type("password_txt", "secret1");
    // The two buttons differ in one letter: create_account_btn on the login screen opens the
    // registration, and create_accound_btn submits it.
    ui.tap("create_accound_btn");
    EXPECT_EQ(fake.http.last(kRegister)->field("peerID"), "dd:dd:dd:dd:dd:dd");
    fake.clock.advance(0);
    ASSERT_TRUE(app.user());
    EXPECT_EQ(app.user()->username, "newbie");
    EXPECT_EQ(app.user()->PeerID, "dd:dd:dd:dd:dd:dd");
    EXPECT_EQ(app.user()->token, "q1.new");
    EXPECT_FALSE(app.registerScreen());
    EXPECT_FALSE(app.login()->visible());
    // The hand-off also has to end the loading display, or it would stay on top of the hidden
    // screens.
    EXPECT_FALSE(ui.isShown("loading_window"));
}

TEST_F(QuilloAppStartTest, PerformanceSetsTheFrameRate)
{
    launch();
    struct Step {
        Value rate;
        double fps;
    };
    // Only "down" lowers the rate. Repeating "up" changes nothing, and an unknown word or an empty
    // value counts as full speed, so a wrong message cannot leave the app slow.
    for (const auto& step : { Step { "down", 1 }, Step { "up", 25 }, Step { "up", 25 }, Step { "down", 1 },
             Step { "sideways", 25 }, Step { Value(), 25 } }) {
        app.login()->dispatchEvent(QuilloEvent(QuilloEvent::PERFORMANCE, step.rate));
        EXPECT_EQ(fake.stage->frameRate(), step.fps);
    }
}

TEST_F(QuilloAppStartTest, TurningTheScreenResizesTheLoginScreen)
{
    launch();
    // The background covers the full 600, while the login screen stops growing at 480.
    fake.stage->resize(600, 1000);
    EXPECT_DOUBLE_EQ(app.login()->width(), 480); // a form's most
    EXPECT_DOUBLE_EQ(app.background()->width(), 600);
    // On a wide screen the height decides: the screen stays on the stage.
    fake.stage->resize(1280, 800);
    EXPECT_LE(app.login()->y() + app.login()->height(), 800);
    EXPECT_DOUBLE_EQ(app.background()->width(), 1280);
}

TEST_F(QuilloAppStartTest, OffArmTheBackgroundChangesNothing)
{
    launch();
    // Set explicitly so that a drop to 1, which is what ARM does in the room, could be seen here.
    fake.stage->setFrameRate(25);
    fake.lifecycle.deactivate();
    fake.lifecycle.activate();
    EXPECT_EQ(fake.stage->frameRate(), 25);
}

} // namespace
} // namespace quillo
