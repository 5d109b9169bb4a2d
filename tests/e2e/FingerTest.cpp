// What a finger reaches in long lists, with real clients on the real servers: the language
// panel scrolled down to SPANISH and a line written in Spanish read by the other client with
// its translation under it; a long room list scrolled to a room both then enter; a long wall
// scrolled down to its oldest posting.
#include "E2eDeployment.h"

#include "support/servers/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

class FingerTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }
    // The token of `name` (password "pw-<name>"), signed in through the service.
    std::string tokenOf(const std::string& name)
    {
        const auto reply = HttpClient(world.serviceUrl()).post("api/login", { { "pseudo", name }, { "pass", "pw-" + name } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("cannot sign in " + name + ": " + reply.body);
        return reply.form("token");
    }
    void createRoom(const std::string& owner, const std::string& token, const std::string& room)
    {
        const auto reply = HttpClient(world.serviceUrl())
                               .post("api/rooms/create",
                                   { { "token", token }, { "owner", owner }, { "roomname", room }, { "type", "0" },
                                       { "privacy", "0" }, { "description", "made for the long list" } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("cannot create " + room + ": " + reply.body);
    }
    void post(const std::string& user, const std::string& token, const std::string& text)
    {
        const auto reply = HttpClient(world.serviceUrl())
                               .post("api/wall/add",
                                   { { "token", token }, { "user", user }, { "roomID", "1" }, { "roomname", "Lobby" },
                                       { "roomowner", "" }, { "nachricht", text } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("cannot post: " + reply.body);
    }
    static void expectDone(const DriveOutcome& outcome)
    {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_TRUE(outcome.failures().empty()) << outcome.output;
    }

    Deployment world;
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_F(FingerTest, SpanishChosenFromTheScrolledLanguagePanelIsReadTranslatedByTheOther)
{
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap language_btn\n"
              "wait-shown translateList_layout 10000\n"
              "dump panel-top.json\n"
              "scroll-to SPANISH\n"
              "dump panel-spanish.json\n"
              "sleep 1000\n" // a list takes no tap while its scroll bar still fades
              "tap-text SPANISH\n"
              "wait-gone translateList_layout 10000\n"
              "wait-text \"ES \u2192 EN\" 5000\n"
              "type inputField \"Tengo un perro y una casa grande.\"\n"
              "tap send_btn\n"
              "wait-text \"berta: read\" 60000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"translated from SPANISH: \" 60000\n"
              "dump read.json\n"
              "type inputField read\n"
              "tap send_btn\n"
              "sleep 500\n");
    expectDone(anna.wait(120s));
    expectDone(berta.wait(120s));

    // SPANISH lay below the first screen of the panel, and the finger brought it in.
    EXPECT_FALSE(showsTextContaining(anna.dump("panel-top.json"), "SPANISH")) << "SPANISH showed without scrolling";
    EXPECT_TRUE(showsTextContaining(anna.dump("panel-top.json"), "AFRIKAANS"));
    const auto spanish = anna.dump("panel-spanish.json");
    EXPECT_TRUE(showsTextContaining(spanish, "SPANISH"));
    EXPECT_FALSE(showsTextContaining(spanish, "AFRIKAANS"));

    // berta reads anna's Spanish line and, under it, its English translation.
    std::string board;
    for (const std::string& text : shownTexts(berta.dump("read.json")))
        if (text.find("translated from SPANISH: ") != std::string::npos)
            board = text;
    const std::string original = "anna: Tengo un perro y una casa grande.\ntranslated from SPANISH: ";
    const auto at = board.find(original);
    ASSERT_NE(at, std::string::npos) << board;
    const std::string translation = lower(board.substr(at + original.size()));
    EXPECT_NE(translation.find("dog"), std::string::npos) << translation;
    EXPECT_NE(translation.find("house"), std::string::npos) << translation;
}

TEST_F(FingerTest, ATextNoListHoldsFailsTheStepWithItsReason)
{
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            // The room's controls show once the conference has let her in, not at the sign-in.
            + "wait-shown language_btn 30000\n"
              "tap language_btn\n"
              "wait-shown translateList_layout 10000\n"
              "scroll-to KLINGON\n"
              "dump never.json\n");
    const DriveOutcome outcome = anna.wait(90s);
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    const auto failures = outcome.failures();
    ASSERT_EQ(failures.size(), 1u) << outcome.output;
    EXPECT_NE(failures[0].find("scroll-to KLINGON: no shown list holds a row whose text contains \"KLINGON\""), std::string::npos)
        << failures[0];
    EXPECT_FALSE(std::filesystem::exists(anna.file("never.json")));
}

TEST_F(FingerTest, ARoomFarDownTheLongRoomListIsReachedAndEnteredByBoth)
{
    // Twenty-four rooms of eight owners, three each (the most one may have), and the Lobby.
    for (int owner = 1; owner <= 8; ++owner) {
        const std::string name = "owner" + std::to_string(owner);
        world.registerUser(name);
        const std::string token = tokenOf(name);
        for (int i = 1; i <= 3; ++i) {
            const int number = (owner - 1) * 3 + i;
            createRoom(name, token, std::string("Room ") + (number < 10 ? "0" : "") + std::to_string(number));
        }
    }
    // Both open the rooms panel, scroll to the room that sorts last and go there.
    const std::string steps = "tap rooms_btn\n"
                              "wait-shown allroomList_layout 10000\n"
                              "wait-text Lobby 10000\n"
                              "dump rooms-top.json\n"
                              "scroll-to \"Room 24\"\n"
                              "dump rooms-24.json\n"
                              "sleep 1000\n"
                              "tap-text \"Room 24\"\n"
                              "wait-gone allroomList_layout 10000\n"
                              "wait-text \"ROOM - Room 24  online: 2\" 30000\n"
                              "dump room-24.json\n"
                              "sleep 1000\n"; // the other sees both before this one ends
    DrivenClient anna(world, "anna", signInSteps("anna") + "wait-text \"online: 2\" 30000\n" + steps);
    DrivenClient berta(world, "berta", signInSteps("berta") + "wait-text \"online: 2\" 30000\n" + steps);
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    expectDone(annaDone);
    expectDone(bertaDone);
    for (DrivenClient* client : { &anna, &berta }) {
        const auto top = client->dump("rooms-top.json");
        const auto far = client->dump("rooms-24.json");
        EXPECT_TRUE(showsTextContaining(far, "Room 24"));
        EXPECT_NE(showsTextContaining(top, "Room 24"), true) << "Room 24 showed without scrolling";
        EXPECT_TRUE(showsTextContaining(client->dump("room-24.json"), "ROOM - Room 24  online: 2"));
    }
}

TEST_F(FingerTest, TheOldestPostingOfALongWallIsReachedByScrolling)
{
    world.registerUser("carol");
    const std::string token = tokenOf("carol");
    for (int i = 1; i <= 30; ++i)
        post("carol", token, std::string("posting ") + (i < 10 ? "0" : "") + std::to_string(i) + " from carol");
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-shown room_wall_btn 30000\n"
              "tap room_wall_btn\n"
              "wait-shown wall_layout 10000\n"
              "wait-text \"from carol\" 15000\n"
              "dump wall-top.json\n"
              "scroll-to \"posting 01 from carol\"\n"
              "dump wall-oldest.json\n"
              "scroll-to \"posting 30 from carol\"\n"
              "dump wall-newest.json\n");
    expectDone(anna.wait(120s));
    const auto top = anna.dump("wall-top.json");
    const auto oldest = anna.dump("wall-oldest.json");
    const auto newest = anna.dump("wall-newest.json");
    // One end shows first, the other only after scrolling; the finger reaches both.
    EXPECT_NE(showsTextContaining(top, "posting 01 from carol"), showsTextContaining(top, "posting 30 from carol"));
    EXPECT_TRUE(showsTextContaining(oldest, "posting 01 from carol"));
    EXPECT_FALSE(showsTextContaining(oldest, "posting 30 from carol"));
    EXPECT_TRUE(showsTextContaining(newest, "posting 30 from carol"));
    EXPECT_FALSE(showsTextContaining(newest, "posting 01 from carol"));
}

} // namespace
} // namespace quillo::test
