// Chat translation as people see it: anna and bert sign in on two clients (Qt platform,
// offscreen) through the real quillo-web and quillo-conference; anna writes in Spanish, and
// bert's board shows her line at once and the English translation from Apertium under it. With
// the web service stopped mid-chat her lines still arrive, untranslated.

#include "model/QuilloEvent.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/QtWait.h"
#include "support/servers/RoomServers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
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

// A client on the chat board (its window is not shown).
class Client : public test::AppClient {
public:
    Client(const std::string& service, const std::string& settingsFolder)
        : AppClient({ .service = service, .settingsFolder = QString::fromStdString(settingsFolder), .showWindow = false })
    {
    }

    bool enter(const std::string& name, const std::string& password)
    {
        if (!waitUntil([this] { return formReady(); }))
            return false;
        fillIn(name, password);
        return waitUntil([this] { return ui.isShown("chat_board") && ui.isShown("inputField"); });
    }
    // The language the user writes in, as the menu bar reports it to the board.
    void writeIn(const char* name, const char* code)
    {
        ui.find("chat_board")
            ->dispatchEvent(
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
};

class BoardsTranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }

    void SetUp() override
    {
        for (const char* name : { "anna", "bert" })
            servers.registerUser(name, std::string("02:00:00:00:00:") + name[0] + "0");
    }

    std::string settings(const char* who) const { return (m_settings.path() + "/settings-" + who).toStdString(); }

    test::RoomServers servers;

private:
    QTemporaryDir m_settings;
};

TEST_F(BoardsTranslationTest, AnnaWritesSpanishAndBertReadsItInEnglishUnderTheOriginal)
{
    const std::string service = servers.web->url();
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
    servers.web->stop();
    anna.writeIn("SPANISH", "es");
    anna.say("La casa es grande.");
    anna.say("Buenas noches.");
    ASSERT_TRUE(waitUntil([&] { return bert.shown().ends_with("anna: La casa es grande.\nanna: Buenas noches."); }))
        << bert.shown();
    test::runEventLoopUntil([] { return false; }, 300ms, 5ms);
    EXPECT_TRUE(bert.shown().ends_with("anna: Buenas noches.")) << bert.shown();
}

} // namespace
} // namespace quillo
