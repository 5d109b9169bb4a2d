// A room remembers: anna writes three lines in the Lobby; bob signs in afterwards and finds them
// above the line that marks his entry, searches a word and finds anna's line with the word
// marked; a line anna writes while bob's board loads appears once, after the history. Two
// clients on the Qt platform (offscreen), through the real quillo-web and quillo-conference.

#include "display/TextField.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/QtWait.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RoomServers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillo {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return test::runEventLoopUntil(done, limit, 5ms);
}

class Client : public test::AppClient {
public:
    Client(const std::string& service, const std::string& settingsFolder)
        : AppClient({ .service = service, .settingsFolder = QString::fromStdString(settingsFolder) })
    {
    }
    bool enter(const std::string& name)
    {
        if (!waitUntil([this] { return formReady(); }))
            return false;
        fillIn(name, "pw-" + name);
        return waitUntil([this] { return ui.isShown("chat_board") && ui.isShown("inputField"); });
    }
    void say(const std::string& text)
    {
        ui.type("inputField", text);
        ui.pressKey();
    }
    std::string shownMessages() const { return ui.isShown("outputField") ? ui.text("outputField") : std::string(); }
    void screenshot(const std::string& name) const { saveScreenshot(std::string(QUILLO_SCREENSHOT_DIR) + "/" + name + ".png"); }
};

TEST(ChatHistoryBoardTest, BobSeesAnnasLinesAboveHisEntryAndFindsThemBySearch)
{
    test::ensureQtApplication();
    test::RoomServers servers({ .withWebService = true });
    const auto annaAccount = servers.registerUser("anna");
    servers.registerUser("bert");
    QTemporaryDir settings;

    Client anna(servers.web->url(), (settings.path() + "/anna").toStdString());
    ASSERT_TRUE(anna.enter("anna"));
    for (const char* text : { "one apple", "two pears", "three plums" })
        anna.say(text);
    // Kept once the conference has handed them over.
    test::HttpClient http(servers.web->url());
    ASSERT_TRUE(waitUntil([&] {
        return http.post("api/rooms/history", { { "roomid", "1" }, { "token", annaAccount.token } }).form("cant") == "3";
    }));

    Client bob(servers.web->url(), (settings.path() + "/bob").toStdString());
    ASSERT_TRUE(bob.enter("bert"));
    // anna speaks while bob's board asks for the history (or just after it has it): either way
    // her line comes once, after what was kept.
    anna.say("four figs");
    const std::string expected = "anna: one apple\nanna: two pears\nanna: three plums\nyou entered Lobby\n"
                                 "this room keeps its chat for 30 days\nanna: four figs";
    ASSERT_TRUE(waitUntil([&] { return bob.shownMessages() == expected; })) << bob.shownMessages();
    test::runEventLoopUntil([] { return false; }, 300ms, 5ms);
    EXPECT_EQ(bob.shownMessages(), expected);
    bob.screenshot("history-480x800");

    bob.ui.tap("search_btn");
    ASSERT_TRUE(bob.ui.isShown("searchField"));
    bob.ui.type("searchField", "Pears");
    bob.ui.pressKey();
    ASSERT_TRUE(waitUntil([&] { return bob.ui.isShown("searchResults"); }));
    const std::string found = bob.ui.text("searchResults");
    EXPECT_NE(found.find("anna: two pears"), std::string::npos) << found;
    EXPECT_EQ(found.find("apple"), std::string::npos) << found;
    auto results = std::dynamic_pointer_cast<TextField>(bob.ui.find("searchResults"));
    ASSERT_TRUE(results);
    // The found word is drawn in bold, the rest of the line is not.
    bool markedWord = false;
    for (const TextRun& run : results->runs()) {
        if (run.text == "pears")
            markedWord = run.style.bold;
        if (run.text.find("two") != std::string::npos)
            EXPECT_FALSE(run.style.bold) << run.text;
    }
    EXPECT_TRUE(markedWord);
    bob.screenshot("search-480x800");
}

} // namespace
} // namespace quillo
