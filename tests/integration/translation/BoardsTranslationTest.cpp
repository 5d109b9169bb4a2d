// Chat translation as people see it: anna and bert sign in on two clients (Qt platform,
// offscreen) through the real quillo-web and quillo-conference; anna writes in Spanish, and
// bert's board shows her line at once and the English translation from Apertium under it. With
// the web service stopped mid-chat her lines still arrive, untranslated.

#include "common/SecretFile.h"
#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "shell/QuilloApp.h"
#include "support/client/UiDriver.h"
#include "support/qt/QtWait.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"
#include "webservice/QuilloLoginScreen.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

namespace quillo {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return test::runEventLoopUntil(done, limit, 5ms);
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One client process's worth: stage, window, platform services, shell.
class Client {
public:
    Client(const std::string& service, const std::string& settingsFolder)
        : m_stage(std::make_shared<Stage>(480, 800)), m_window(std::make_unique<QtStageWindow>(m_stage)), ui(*m_stage)
    {
        m_window->resize(480, 800);
        m_stage->resize(480, 800);
        QtPlatform::Options options;
        options.settingsFolder = QString::fromStdString(settingsFolder);
        options.media = { "synthetic", "synthetic" };
        m_qt = std::make_unique<QtPlatform>(*m_stage, m_timers, options);
        QuilloApp::Options appOptions;
        appOptions.serviceBase = service;
        m_app = std::make_unique<QuilloApp>(m_qt->platform(), appOptions);
        m_app->start();
    }
    ~Client()
    {
        m_app.reset();
        m_qt.reset();
    }

    bool enter(const std::string& name, const std::string& password)
    {
        if (!waitUntil([this] { return m_app->login() && m_app->login()->visible() && ui.isShown("login_btn"); }))
            return false;
        ui.type("username_txt", name);
        ui.type("password_txt", password);
        ui.tap("login_btn");
        return waitUntil([this] { return ui.isShown("chat_board") && ui.isShown("inputField"); });
    }
    // The language the user writes in, as the menu bar reports it to the board.
    void writeIn(const char* name, const char* code)
    {
        ui.find("chat_board")->dispatchEvent(
            QuilloEvent(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, Record { { "Language", name }, { "LanguageKZ", code } }));
    }
    void say(const std::string& text)
    {
        ui.type("inputField", text);
        ui.tap("send_btn");
    }
    std::string shown() const { return ui.isShown("outputField") ? ui.text("outputField") : std::string(); }
    std::size_t lines() const
    {
        const std::string text = shown();
        return text.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    std::shared_ptr<Stage> m_stage;
    QtTimers m_timers;
    std::unique_ptr<QtStageWindow> m_window;
    std::unique_ptr<QtPlatform> m_qt;
    std::unique_ptr<QuilloApp> m_app;

public:
    test::UiDriver ui;
};

class BoardsTranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char program[] = "chat_boards_translation_test";
            static char* argv[] = { program, nullptr };
            new QGuiApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/quillo-boards-translation-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const std::string secret = (m_dir / "secret").string();
        loadOrCreateSecret(secret);
        m_conference = std::make_unique<test::ServerProcess>(QUILLO_CONFERENCE_BINARY,
            std::vector<std::string> { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" });
        std::string rtmp = m_conference->url();
        while (rtmp.ends_with('/'))
            rtmp.pop_back();
        web = std::make_unique<test::ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> { "--db", "sqlite:" + (m_dir / "web.db").string(), "--log-level", "warn", "serve",
                "--listen", "127.0.0.1:0", "--secret-file", secret, "--rtmp", rtmp, "--login-burst-per-address", "1000" });
        for (const char* name : { "anna", "bert" }) {
            auto reply = test::HttpClient(web->url()).post("api/register",
                { { "pseudo", name }, { "pass", std::string("pw-") + name }, { "peerID", std::string("02:00:00:00:00:") + name[0] + "0" },
                    { "realname", "" }, { "tel", "" }, { "adr", "" } });
            ASSERT_EQ(reply.form("status"), "ok") << reply.body;
        }
    }
    void TearDown() override
    {
        web.reset();
        m_conference.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string settings(const char* who) const { return (m_dir / (std::string("settings-") + who)).string(); }

    std::unique_ptr<test::ServerProcess> web;

private:
    std::filesystem::path m_dir;
    std::unique_ptr<test::ServerProcess> m_conference;
};

TEST_F(BoardsTranslationTest, AnnaWritesSpanishAndBertReadsItInEnglishUnderTheOriginal)
{
    const std::string service = web->url();
    Client anna(service, settings("anna"));
    Client bert(service, settings("bert"));
    ASSERT_TRUE(anna.enter("anna", "pw-anna"));
    ASSERT_TRUE(bert.enter("bert", "pw-bert"));
    anna.writeIn("SPANISH", "es");

    struct Case {
        std::string text;
        std::vector<const char*> words;
    };
    const Case cases[] = {
        { "Tengo un perro y una casa grande.", { "dog", "house" } },
        { "El gato come pescado.", { "cat", "fish" } },
    };
    std::size_t expectedLines = 0;
    for (const auto& c : cases) {
        anna.say(c.text);
        expectedLines += 2;
        ASSERT_TRUE(waitUntil([&] { return bert.lines() == expectedLines; })) << bert.shown();
        const std::string shown = bert.shown();
        const std::string original = "anna: " + c.text + "\ntranslated from SPANISH: ";
        const auto at = shown.rfind(original);
        ASSERT_NE(at, std::string::npos) << shown;
        const std::string translation = shown.substr(at + original.size());
        EXPECT_NE(translation, c.text);
        for (const char* word : c.words)
            EXPECT_NE(lower(translation).find(word), std::string::npos) << translation;
    }
    EXPECT_EQ(anna.lines(), 2u) << "anna's own lines, untranslated";

    // A language with no pair installed: the original only.
    anna.writeIn("GERMAN", "de");
    anna.say("Guten Morgen.");
    ASSERT_TRUE(waitUntil([&] { return bert.shown().ends_with("anna: Guten Morgen."); })) << bert.shown();

    // The web service goes away mid-chat: the conference still carries every line.
    web->stop();
    anna.writeIn("SPANISH", "es");
    anna.say("La casa es grande.");
    anna.say("Buenas noches.");
    ASSERT_TRUE(waitUntil([&] { return bert.shown().ends_with("anna: La casa es grande.\nanna: Buenas noches."); })) << bert.shown();
    test::runEventLoopUntil([] { return false; }, 300ms, 5ms);
    EXPECT_TRUE(bert.shown().ends_with("anna: Buenas noches.")) << bert.shown();
}

} // namespace
} // namespace quillo
