// The login screen: remembered credentials, the attempt, its replies and the size rule.

#include "webservice/QuilloLoginScreen.h"

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "model/QuilloUser.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakePlatform;
using test::UiDriver;

// Reaches the screen only through the configuration event, under the key logURL.
const std::string kLoginUrl = "http://svc/api/login";
// Compared letter by letter with the text on screen, so its spelling has to follow the screen's.
const char* const kCheck = "Pleace check your username and password.";

// Drives the login screen as a user would, through its named fields and buttons. make() builds it
// and puts it on the stage, ready() delivers the configuration, login() fills the form and taps.
// Construction is kept out of the constructor so that a test can prepare the stores first, or call
// make() twice over the same stores to imitate a restart.
class QuilloLoginScreenTest : public ::testing::Test {
protected:
    void make()
    {
        // A second make() lets go of the earlier screen, while settings and credentials live on in
        // the fake.
        screen = std::make_shared<QuilloLoginScreen>(fake.http, fake.settings, fake.credentials);
        subscriptions += screen->on<QuilloEvent>(
            QuilloEvent::LOGINSUCCESS, [this](const QuilloEvent& event) { signedIn = event.data().as<QuilloUser>(); });
        subscriptions += screen->on<QuilloEvent>(
            QuilloEvent::PERFORMANCE, [this](const QuilloEvent& event) { performance.push_back(event.data().asText()); });
        subscriptions += screen->on<QuilloEvent>(QuilloEvent::REGISTER, [this](const QuilloEvent&) { ++registers; });
        // The size comes before the screen joins the stage, so its first layout is already made
        // for 480 × 800.
        raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 480 }, { "ymore", 800 } });
        fake.stage->addChild(screen);
        fake.clock.runPending(); // the credential storage answers
    }

    // Can be called repeatedly; the address given last is the one used.
    void ready(const std::string& url = kLoginUrl) { raise(QuilloEvent::INTERNETCONNECTION_YES, Record { { "logURL", url } }); }
    void raise(const char* type, Value payload) { screen->dispatchEvent(QuilloEvent(type, std::move(payload))); }
    std::string output() const { return ui.text("output_txt"); }
    // Fields are found by their path below the container named form.
    std::shared_ptr<TextField> field(const char* name) const { return screen->find<TextField>(std::string("form.") + name); }

    // Typing replaces what a field holds, so remembered credentials don't mix with the new ones.
    void login(const std::string& name, const std::string& password)
    {
        ui.type("username_txt", name);
        ui.type("password_txt", password);
        ui.tap("login_btn");
    }

    // Has to precede the driver, which is built on this object's stage.
    FakePlatform fake;
    UiDriver ui { *fake.stage };
    std::shared_ptr<QuilloLoginScreen> screen;
    UserPtr signedIn;
    std::vector<std::string> performance;
    int registers { 0 };
    Subscriptions subscriptions;
};

TEST_F(QuilloLoginScreenTest, WaitsBehindItsLoadingWindowUntilTheConfigurationArrives)
{
    make();
    EXPECT_FALSE(screen->visible());
    EXPECT_TRUE(screen->loadingWindow().shown());
    // The window shown while waiting for the configuration offers no way to cancel.
    EXPECT_FALSE(ui.isShown("cancel_btn"));
    ready();
    EXPECT_TRUE(screen->visible());
    EXPECT_FALSE(screen->loadingWindow().shown());
    EXPECT_EQ(output(), "Internet connection OK");
    EXPECT_EQ(screen->loginUrl(), kLoginUrl);
    EXPECT_TRUE(field("password_txt")->displayAsPassword());

    // The configuration loaded again: the new address is used.
    ready("http://other/login");
    login("anna", "secret");
    ASSERT_EQ(fake.http.requests().size(), 1u);
    EXPECT_EQ(fake.http.requests()[0]->url(), "http://other/login");
}

// No reply is arranged, so the request stays open and the state in between can be checked: form
// hidden, loading window shown.
TEST_F(QuilloLoginScreenTest, ASuccessfulLoginHandsOnTheNewUser)
{
    make();
    ready();
    raise(QuilloEvent::DEVICE_PEERID, Record { { "internet", true }, { "peerID", "aa:bb:cc" } });
    EXPECT_EQ(output(), "internet:aa:bb:cc");
    ready();
    login("anna", "secret");

    EXPECT_EQ(performance, std::vector<std::string> { "up" });
    EXPECT_FALSE(screen->visible());
    EXPECT_TRUE(screen->loadingWindow().shown());
    auto request = fake.http.last(kLoginUrl);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields(), (FormFields { { "pass", "secret" }, { "pseudo", "anna" }, { "peerID", "aa:bb:cc" } }));

    // The reply has no name in it; the user's name below is the one typed in.
    request->complete("status=ok&id=42&token=q1.abc");
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->id, "42");
    EXPECT_EQ(signedIn->username, "anna");
    EXPECT_EQ(signedIn->token, "q1.abc");
    EXPECT_EQ(signedIn->role, "user");
    // Not the peer id that was sent with the request, which was aa:bb:cc.
    EXPECT_EQ(signedIn->PeerID, "1");
    // The loading window goes but the form does not come back, as it does after a failure.
    EXPECT_FALSE(screen->loadingWindow().shown());
    EXPECT_FALSE(screen->visible());
}

// Refused or incomplete logins empty the password and ask to check it. When no usable reply
// arrives the password stays, so the user can simply try again.
TEST_F(QuilloLoginScreenTest, EveryWayALoginFails)
{
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        std::optional<std::string> reply; // nothing: a transport failure
        const char* shown;
        bool passwordEmptied; // the name always stays for the next try
        bool sent;
    };
    // "%%%" can't be decoded as a form and is treated like a lost connection, whereas "id=4"
    // decodes well and counts as refused because it has no status.
    const Case cases[] = {
        { "empty name", "", "secret", std::nullopt, kCheck, true, false },
        { "empty password", "anna", "", std::nullopt, kCheck, true, false },
        { "refused", "anna", "wrong", "status=ko", kCheck, true, true },
        { "refused without status", "anna", "wrong", "id=4", kCheck, true, true },
        { "transport failure", "anna", "secret", std::nullopt, "No internet connection", false, true },
        { "no form reply", "anna", "secret", "%%%", "No internet connection", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        ready();
        fake.http.clearRecord();
        performance.clear();
        signedIn.reset();
        // Rows that must not send get neither a reply nor a failure.
        if (c.reply)
            fake.http.reply(kLoginUrl, *c.reply);
        else if (c.sent)
            fake.http.fail(kLoginUrl);
        login(c.user, c.password);
        fake.clock.runPending();

        EXPECT_EQ(fake.http.requests().size(), c.sent ? 1u : 0u);
        // The event is raised once for every attempt, also when an empty field keeps the request
        // from being sent.
        EXPECT_EQ(performance, std::vector<std::string> { "up" });
        EXPECT_FALSE(signedIn);
        EXPECT_TRUE(screen->visible());
        EXPECT_FALSE(screen->loadingWindow().shown());
        EXPECT_EQ(output(), c.shown);
        EXPECT_EQ(field("username_txt")->text(), c.user);
        // In the row with the empty password the field is empty whichever way the screen treats
        // it.
        EXPECT_EQ(field("password_txt")->text().empty(), c.passwordEmptied || std::string(c.password).empty());
        // Typing again takes the request to check the fields away; other news stays.
        ui.type("password_txt", "another");
        // Wrapped in a string so that the texts are compared and not their addresses.
        EXPECT_EQ(output(), std::string(c.shown) == kCheck ? "" : c.shown);
        // Takes the old screen off the stage, so that the driver finds the fields of the next
        // row's screen.
        screen->removeFromParent();
    }
}

// The key goes to the field typed into last, which is why the order of the type() calls decides
// what Enter does.
TEST_F(QuilloLoginScreenTest, EnterInThePasswordFieldLogsIn)
{
    make();
    ready();
    ui.type("username_txt", "anna");
    ui.pressKey();
    EXPECT_TRUE(fake.http.requests().empty());
    EXPECT_TRUE(performance.empty()); // Enter in the name field does nothing

    // Emptied again, so that Enter in the password field starts an attempt that fails the check
    // before anything is sent.
    ui.type("username_txt", "");
    ui.type("password_txt", "secret");
    ui.pressKey();
    EXPECT_EQ(output(), kCheck);
    EXPECT_EQ(performance.size(), 1u);

    ui.type("username_txt", "anna");
    ui.type("password_txt", "secret");
    ui.pressKey();
    EXPECT_EQ(fake.http.requests().size(), 1u);
}

// Without an address the attempt ends before the PERFORMANCE event, earlier than one with an empty
// field, and the text on screen stays as it was.
TEST_F(QuilloLoginScreenTest, WithoutALoginAddressNothingHappens)
{
    make();
    raise(QuilloEvent::INTERNETCONNECTION_YES, Record { { "rtmp", "rtmp://x" } }); // no logURL
    login("anna", "secret");
    EXPECT_TRUE(fake.http.requests().empty());
    EXPECT_TRUE(performance.empty());
    EXPECT_EQ(output(), "Internet connection OK");
}

// An absent peer id leaves nothing behind the colon, and the login then sends the typed name in
// its place.
TEST_F(QuilloLoginScreenTest, TheUserNameStandsInForAMissingPeerId)
{
    make();
    ready();
    raise(QuilloEvent::DEVICE_PEERID, Record { { "internet", true }, { "peerID", Value() } });
    EXPECT_EQ(output(), "internet:");
    ready();
    login("anna", "secret");
    EXPECT_EQ(fake.http.last(kLoginUrl)->field("peerID"), "anna");
}

TEST_F(QuilloLoginScreenTest, ARefusedLoginIsStillRememberedForTheNextStart)
{
    make();
    ready();
    fake.http.reply(kLoginUrl, "status=ko");
    login("anna", "secret");
    fake.clock.runPending();
    EXPECT_EQ(output(), kCheck);
    // Name and password are stored apart: the name in the settings, the password in the credential
    // store, filed under that name.
    EXPECT_EQ(fake.settings.value("VideoCallSettings", "user"), "anna");
    EXPECT_EQ(fake.credentials.secret("Quillo", "anna"), "secret");
    // The password never reaches the plain settings.
    for (const auto& [key, value] : fake.settings.all())
        EXPECT_NE(value, "secret") << key.first << "/" << key.second;

    // Imitates the next start: a new screen over the same stores, filled once make() has let the
    // storage answer.
    screen->removeFromParent();
    make();
    EXPECT_EQ(field("username_txt")->text(), "anna");
    EXPECT_EQ(field("password_txt")->text(), "secret");
}

TEST_F(QuilloLoginScreenTest, WithoutACredentialServiceOnlyTheNameIsRemembered)
{
    // Set before make(), so that both reading and saving fail. The login itself must still
    // succeed.
    fake.credentials.setFailing(true);
    make();
    ready();
    fake.http.reply(kLoginUrl, "status=ok&id=1");
    login("anna", "secret");
    fake.clock.runPending();
    ASSERT_TRUE(signedIn);
    screen->removeFromParent();
    make();
    EXPECT_EQ(field("username_txt")->text(), "anna");
    // The lost password shows as an empty field, with the remembered name beside it.
    EXPECT_EQ(field("password_txt")->text(), "");
}

// The screen only raises the event; opening the registration is left to whoever listens.
TEST_F(QuilloLoginScreenTest, CreateAccountAsksTheShellForTheRegistration)
{
    make();
    ready();
    ui.tap("create_account_btn");
    EXPECT_EQ(registers, 1);
}

TEST_F(QuilloLoginScreenTest, TheSizeRule)
{
    make();
    // Put on screen: 100 above centre.
    EXPECT_DOUBLE_EQ(screen->width(), 400);
    const double aspect = QuilloLoginScreen::kAspect;
    EXPECT_NEAR(screen->height(), 400 / aspect, 1e-9);
    EXPECT_DOUBLE_EQ(screen->x(), 40);
    EXPECT_NEAR(screen->y(), 400 - 400 / aspect / 2 - 100, 1e-9);
    // A later size change: 180 above centre; the loading window follows. W − 80 would be 520:
    // a form stops at 480, centred.
    raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 600 }, { "ymore", 1000 } });
    EXPECT_DOUBLE_EQ(screen->width(), 480);
    EXPECT_NEAR(screen->height(), 480 / aspect, 1e-9);
    // (600 − 480) / 2 = 60.
    EXPECT_DOUBLE_EQ(screen->x(), 60);
    EXPECT_NEAR(screen->y(), 500 - 480 / aspect / 2 - 180, 1e-9);
    // A narrow phone: the margins give way, so that fields and buttons stay a finger high.
    raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 360 }, { "ymore", 640 } });
    // With the usual margins it would be 360 − 80 = 280; instead only 20 are given up.
    EXPECT_DOUBLE_EQ(screen->width(), 340);
    const auto& loading = screen->loadingWindow().root();
    EXPECT_DOUBLE_EQ(loading->x(), screen->x());
    EXPECT_DOUBLE_EQ(loading->y(), screen->y());
    EXPECT_NEAR(loading->width(), screen->width(), 1e-9);
}

// Checks properties instead of exact numbers: inside the screen, aspect kept, at most 480 wide,
// centred across. The 1e-9 absorbs the rounding of the divisions.
TEST_F(QuilloLoginScreenTest, TheScreenFitsEverySize)
{
    make();
    // Wide and short screens: the height decides the size; nothing falls off the screen.
    const std::pair<double, double> sizes[] = { { 1280, 800 }, { 800, 480 }, { 480, 800 }, { 320, 240 }, { 2560, 600 } };
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", w }, { "ymore", h } });
        EXPECT_GE(screen->y(), 0);
        EXPECT_LE(screen->y() + screen->height(), h + 1e-9);
        EXPECT_GE(screen->x(), 0);
        EXPECT_LE(screen->x() + screen->width(), w + 1e-9);
        EXPECT_NEAR(screen->width() / screen->height(), QuilloLoginScreen::kAspect, 1e-9);
        EXPECT_LE(screen->width(), 480 + 1e-9);
        EXPECT_NEAR(screen->x() + screen->width() / 2, w / 2, 1e-9);
    }
    // On 1280 × 800 it keeps a phone's size, lifted above the centre as far as the top margin.
    raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 1280 }, { "ymore", 800 } });
    EXPECT_NEAR(screen->width(), 480, 1e-9);
    // Lifting by the full 180 would put it higher still; the margin of 20 stops it.
    EXPECT_NEAR(screen->y(), 20, 1e-9);
}

TEST_F(QuilloLoginScreenTest, TheLoadingWindowComesToTheTopAtEachAttempt)
{
    make();
    ready();
    auto cover = std::make_shared<Container>();
    fake.stage->addChild(cover);
    // Both fields are empty, so no request is sent, yet the attempt has already moved the window
    // above the cover. The last child is the one drawn on top.
    login("", "");
    EXPECT_EQ(fake.stage->children().back(), screen->loadingWindow().root());
}

} // namespace
} // namespace quillo
