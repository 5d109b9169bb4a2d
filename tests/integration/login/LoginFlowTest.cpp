// Register, log in and be remembered: the client on the Qt platform (offscreen) against the
// real quillo-web on loopback, worked through its named controls. Also saves screenshots of
// the login, registration and connect screens at a phone and a desktop size.

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "shell/QuilloApp.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/servers/ServerProcess.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::UiDriver;

// A client at its login screen.
class Client : public test::AppClient {
public:
    // The default size is the phone one; ScreensAtAPhoneAndADesktopSize passes 1280 by 800 as
    // well. Two clients given the same settingsFolder work on the same stored settings, which is
    // how a test plays a later start of the app.
    Client(const std::string& service, const QString& settingsFolder, int width = 480, int height = 800)
        : AppClient({ .service = service, .settingsFolder = settingsFolder, .width = width, .height = height })
    {
    }

    // Returns false when the time limit passes before the form is ready, so callers assert on it
    // before they type or tap.
    bool waitForForm()
    {
        return test::waitUntil([this] { return formReady(); });
    }
    std::string status() const { return app().login()->find<TextField>("form.output_txt")->text(); }
    std::string connectText() const { return app().lostConnectionWindow()->find<TextField>("output_txt")->text(); }

    void screenshot(const std::string& name)
    {
        // The stage size goes into the name as whole numbers, so one screen saved at two sizes
        // gives two files: "login" at 480 by 800 becomes login-480x800.png.
        saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + "-" + std::to_string(int(stage().stageWidth())) + "x"
            + std::to_string(int(stage().stageHeight())) + ".png");
    }
};

// One server process and one temporary folder serve the whole suite, so an account registered in
// one test is still in the database for the tests after it.
class LoginFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::ensureQtApplication();
        s_data = new QTemporaryDir();
        std::string dir = s_data->path().toStdString();
        // Port 0 lets the system choose a free port; tests ask s_web->url() for the address. The
        // database and the secret file lie in the new temporary folder, so a run starts without
        // accounts.
        s_web = new test::ServerProcess(QUILLO_WEB_BINARY,
            { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + dir + "/q.db", "--secret-file", dir + "/secret" });
    }
    static void TearDownTestSuite()
    {
        // The server goes first because its database and secret file lie in the folder, which
        // QTemporaryDir removes when it is deleted.
        delete s_web;
        delete s_data;
    }

    // The fixture's address stays the same throughout one test, so each call within that test
    // gives the same folder and a second client finds what the first one stored.
    QString settingsFolder() const { return s_data->path() + "/settings-" + QString::number(reinterpret_cast<quintptr>(this)); }

    static inline QTemporaryDir* s_data = nullptr;
    static inline test::ServerProcess* s_web = nullptr;
};

// Three clients, each destroyed before the next is built, stand for three starts of the app. Only
// the server's database and the settings folder carry anything from one client to the next.
TEST_F(LoginFlowTest, RegisterThenLogInAndTheNameIsRememberedForTheNextStart)
{
    const QString settings = settingsFolder();
    const std::string name = "flowuser";
    const std::string password = "flowpass1";
    std::string accountId;

    {
        // A new user registers and is handed on at once.
        Client client(s_web->url(), settings);
        ASSERT_TRUE(client.waitForForm()) << "the login form never became usable";
        EXPECT_EQ(client.status(), "Internet connection OK");
        client.ui.tap("create_account_btn");
        // There is no wait here: the register screen has to exist as soon as the tap returns.
        ASSERT_TRUE(client.app().registerScreen());
        client.ui.type("username_txt", name);
        client.ui.type("password_txt", password);
        // The button's name is spelled this way and differs from create_account_btn, which opened
        // the screen. Correcting it here alone would leave the test looking for another control.
        client.ui.tap("create_accound_btn");
        ASSERT_TRUE(test::waitUntil([&] { return client.app().user() != nullptr; }));
        EXPECT_EQ(client.app().user()->username, name);
        EXPECT_FALSE(client.app().user()->id.empty());
        // rfind with start position 0 can match only at the very beginning, so this checks that
        // the token starts with "q1.".
        EXPECT_EQ(client.app().user()->token.rfind("q1.", 0), 0u);
        accountId = client.app().user()->id;
        EXPECT_FALSE(client.app().registerScreen());
    }
    {
        // The next start: a wrong password is refused, the right one signs in.
        Client client(s_web->url(), settings);
        ASSERT_TRUE(client.waitForForm());
        client.ui.type("username_txt", name);
        client.ui.type("password_txt", "not-the-password");
        client.ui.tap("login_btn");
        // The checks below read what the refusal leaves behind, so the form must be usable again
        // first.
        ASSERT_TRUE(test::waitUntil([&] { return client.formReady(); }));
        // The text is compared letter by letter, spelling included, so a change of the app's
        // wording has to be made here too.
        EXPECT_EQ(client.status(), "Pleace check your username and password.");
        EXPECT_EQ(client.ui.text("username_txt"), name); // kept for the next try
        EXPECT_EQ(client.ui.text("password_txt"), "");
        EXPECT_FALSE(client.app().user());

        client.ui.type("username_txt", name);
        client.ui.type("password_txt", password);
        client.ui.pressKey(); // Enter in the password field
        ASSERT_TRUE(test::waitUntil([&] { return client.app().user() != nullptr; }));
        // The same id as at registration shows that the login reached the existing account.
        EXPECT_EQ(client.app().user()->id, accountId);
        // The login screen still exists after signing in and is only hidden, whereas
        // registerScreen() gives nothing once registration is done.
        EXPECT_FALSE(client.app().login()->visible());
    }
    {
        // And the one after: the name is already there.
        Client client(s_web->url(), settings);
        ASSERT_TRUE(client.waitForForm());
        EXPECT_EQ(client.ui.text("username_txt"), name);
    }
    // The settings hold the name and never the password.
    QFile stored(settings + "/VideoCallSettings.ini");
    // By now every client has been destroyed, so the file is read in its final state.
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QByteArray contents = stored.readAll();
    EXPECT_TRUE(contents.contains(QByteArray::fromStdString(name)));
    // Searching the raw bytes finds a password stored as plain text under whatever key.
    EXPECT_FALSE(contents.contains(QByteArray::fromStdString(password)));
}

// This test starts a server of its own, with its own database and certificate, because the suite's
// shared server is started without TLS options.
TEST_F(LoginFlowTest, AnHttpsServiceBaseWorks)
{
    // A certificate of our own for 127.0.0.1, trusted by this process only.
    QTemporaryDir dir;
    QString key = dir.path() + "/key.pem", cert = dir.path() + "/cert.pem";
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert });
    // waitForFinished also returns false when the program could not be started, so a machine
    // without openssl stops here with a clear message and not later in a failed handshake.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        FAIL() << "openssl could not make a test certificate (scripts/setup-deps installs openssl)";
    // The certificate is added to the default configuration, which applies to connections set up
    // afterwards, so this has to happen before the client is built.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);

    std::string data = dir.path().toStdString();
    test::ServerProcess web(QUILLO_WEB_BINARY,
        { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + data + "/q.db", "--secret-file", data + "/secret", "--tls-cert",
            cert.toStdString(), "--tls-key", key.toStdString() });
    // Without this check, a server that ignored its certificate options would let the rest of the
    // test pass over plain HTTP.
    ASSERT_EQ(web.url().rfind("https://", 0), 0u) << web.url();

    Client client(web.url(), settingsFolder());
    ASSERT_TRUE(client.waitForForm()) << "no configuration over TLS";
    EXPECT_EQ(client.status(), "Internet connection OK");
    client.ui.tap("create_account_btn");
    client.ui.type("username_txt", "tlsuser");
    client.ui.type("password_txt", "tlspass1");
    client.ui.tap("create_accound_btn");
    ASSERT_TRUE(test::waitUntil([&] { return client.app().user() != nullptr; }));
    EXPECT_EQ(client.app().user()->username, "tlsuser");
}

// Each size is run against the live server and then against a dead address. No account is made:
// the name and password only fill the login picture, and the registration is refused for its short
// entries.
TEST_F(LoginFlowTest, ScreensAtAPhoneAndADesktopSize)
{
    // A service address where nothing listens.
    QTcpServer probe;
    // Listening on port 0 yields a port that was free. Once the probe is closed, a connection to
    // it is refused at once, so the client meets a failure and not a long silence.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    std::string deadService = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
    probe.close();

    for (auto [width, height] : { std::pair { 480, 800 }, std::pair { 1280, 800 } }) {
        SCOPED_TRACE(width);
        {
            Client client(s_web->url(), settingsFolder(), width, height);
            ASSERT_TRUE(client.waitForForm());
            client.ui.type("username_txt", "anna");
            client.ui.type("password_txt", "secret"); // shown as dots
            client.screenshot("login");

            // A network change: the form goes, the window waits for the service.
            client.platform().network().dispatchEvent(Event(Network::NETWORK_CHANGE));
            // The event loop does not run between the dispatch and this check, so the listeners
            // must have changed the window during the dispatch itself. The cancel button stays
            // hidden while the client waits and is shown only after a failure.
            EXPECT_EQ(client.connectText(), "connect to internet....");
            EXPECT_FALSE(client.ui.isShown("cancel_btn"));
            client.screenshot("connect-waiting");
            ASSERT_TRUE(client.waitForForm()); // and the form comes back

            client.ui.tap("create_account_btn");
            ASSERT_TRUE(test::waitUntil([&] { return client.ui.isShown("backtologin_btn"); }));
            client.ui.type("username_txt", "abc");
            client.ui.tap("create_accound_btn");
            // "abc" is one character short of the minimum of four and the password was left empty,
            // so both fields must show their message, directly after the tap.
            EXPECT_EQ(client.ui.text("username_error_txt"), "username 4-20 characters long.");
            EXPECT_EQ(client.ui.text("password_error_txt"), "password 4-20 characters.");
            client.screenshot("register");
        }
        {
            Client client(deadService, settingsFolder(), width, height);
            ASSERT_TRUE(test::waitUntil([&] { return client.ui.isShown("connect_btn"); }));
            EXPECT_EQ(client.connectText(), "no internet connection!");
            EXPECT_TRUE(client.ui.isShown("cancel_btn"));
            // With the failure window up, the stage is slowed to one frame per second.
            EXPECT_EQ(client.stage().frameRate(), 1);
            client.screenshot("connect-failed");
        }
    }
}

} // namespace
} // namespace quillo
