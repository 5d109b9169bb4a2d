// Entering rooms with real clients on the real servers: a room with the longest name and
// description the form takes, a jump that brings the new room's public chat to the front, the
// role each entry reports, a registration that enters the Lobby, a refused first connect, and
// a network change in a room of one's own.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

class EntryTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }
    Deployment world;
};

// `n` times `glyph`.
std::string repeated(const std::string& glyph, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += glyph;
    return out;
}

// The steps that create `room` from the rooms panel and go there from the own rooms it then
// lists (`shown`, a part of the name, is what is waited for; `row` a whole text of the row,
// what is tapped).
std::string createAndEnter(
    const std::string& room, const std::string& description, const std::string& shown, const std::string& row)
{
    return "tap rooms_btn\n"
           "wait-shown allroomList_layout 10000\n"
           "tap createRoom_btn\n"
           "wait-shown roomname_txt 10000\n"
           "type roomname_txt \""
        + room
        + "\"\n"
          "type roomdescription_txt \""
        + description
        + "\"\n"
          "tap create_btn\n"
          "wait-text \"my rooms\" 10000\n"
          "wait-text \""
        + shown
        + "\" 10000\n"
          "sleep 1000\n" // a list takes no tap while its scroll bar still fades
          "tap-text \""
        + row
        + "\"\n"
          "wait-gone allroomList_layout 10000\n";
}

std::string createAndEnter(const std::string& room, const std::string& description)
{
    return createAndEnter(room, description, room, room);
}

// The steps that open the rooms panel and go to `room` from it.
std::string jumpTo(const std::string& room)
{
    return "tap rooms_btn\n"
           "wait-shown allroomList_layout 10000\n"
           "wait-text \""
        + room
        + "\" 10000\n"
          "sleep 1000\n"
          "tap-text \""
        + room
        + "\"\n"
          "wait-gone allroomList_layout 10000\n"
          "wait-text \"ROOM - "
        + room + " \" 30000\n";
}

// The role the client last reported for itself in "changeProfil" (own name, camera, role, …).
std::string lastReportedRole(const DrivenClient& client)
{
    const auto reports = traced(client, "call", "changeProfil");
    return reports.empty() ? std::string() : reports.back()["args"][2].get<std::string>();
}

TEST_F(EntryTest, ARoomWithTheLongestTextsTheFormTakesIsEntered)
{
    // 100 CJK characters (300 bytes of UTF-8) and a description of 1000 two-byte characters:
    // what the form and the service take, the conference takes too.
    const std::string name = repeated("\u66f8", 100);
    const std::string description = repeated("\u00fc", 1000);
    const std::string prefix = repeated("\u66f8", 10);
    DrivenClient anna(world, "anna",
        signInSteps("anna") + "wait-text \"online: 2\" 30000\n"
            + createAndEnter(name, description, prefix, "0 users online      owner: anna") + "wait-text \"ROOM - " + prefix
            + "\" 30000\n"
              "wait-text \"online: 1\" 0\n"
              "dump entered.json\n"
              "wait-text \"online: 2\" 30000\n" // berta follows
              "sleep 1000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"ROOM - Lobby  online: 1\" 60000\n"
            + "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text \""
            + prefix
            + "\" 10000\n"
              "wait-text \"1 users online      owner: anna\" 10000\n"
              "dump rooms.json\n"
              "sleep 1000\n"
              "tap-text \"1 users online      owner: anna\"\n"
              "wait-gone allroomList_layout 10000\n"
              "wait-text \"online: 2\" 30000\n"
              "dump followed.json\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    for (DrivenClient* client : { &anna, &berta }) {
        const std::string file = client == &anna ? "entered.json" : "followed.json";
        const auto scene = client->dump(file);
        EXPECT_TRUE(showsTextContaining(scene, "ROOM - " + prefix)) << file;
        EXPECT_TRUE(showsName(scene, "chat_board")) << file;
        EXPECT_FALSE(showsTextContaining(scene, "connection refused")) << file;
        EXPECT_FALSE(showsName(scene, "lost_connection_window")) << file;
        // The title holds the name as far as it fits, and the count whole.
        const auto* title = findNamed(scene, "roomTxt");
        ASSERT_NE(title, nullptr) << file;
        EXPECT_TRUE(textsCutOrOffStage(*title, 480, 800).empty()) << file << ": " << textsCutOrOffStage(*title, 480, 800)[0];
        EXPECT_TRUE(title->value("text", "").ends_with(client == &anna ? "online: 1" : "online: 2")) << title->value("text", "");
    }
    // The row in the list shows the name without cutting a letter.
    const auto rows = berta.dump("rooms.json");
    for (const auto* row : shownOfClass(rows, "TouchRoomListItemRenderer")) {
        for (const auto& problem : textsCutOrOffStage(*row, 480, 800))
            ADD_FAILURE() << problem;
    }
    // The server counted anna in the room, and told berta the room's whole description.
    const auto rooms = berta.dump("rooms.json");
    EXPECT_TRUE(showsTextContaining(rooms, "1 users online      owner: anna"));
    const auto connects = traced(berta, "connect", "connect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1]["args"][9], name);
    EXPECT_EQ(connects[1]["args"][11], description);
}

TEST_F(EntryTest, AJumpShowsTheNewRoomsPublicChatAndEachEntryItsRole)
{
    // anna whispers to berta in the Lobby; berta opens her own Book club; anna follows her
    // there and writes, without choosing anything: the line is public, and berta reads it there.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap privat_chat_btn\n"
              "wait-shown chatList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-text \"Privat chat with berta\" 10000\n"
              "type inputField psst\n"
              "tap send_btn\n"
              "wait-text \"berta: ok\" 30000\n"
              "wait-text \"ROOM - Lobby  online: 1\" 60000\n"
            + jumpTo("Book club")
            + "wait-text \"you entered Book club\" 10000\n"
              "wait-text \"online: 2\" 30000\n"
              "dump jumped.json\n"
              "type inputField \"hello club\"\n"
              "tap send_btn\n"
              "wait-text \"berta: welcome\" 30000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-shown privatchatrequestwindow_mov 60000\n"
              "tap accept_message_btn\n"
              "wait-text \"anna: psst\" 10000\n"
              "type inputField ok\n"
              "tap send_btn\n"
            + createAndEnter("Book club", "we read")
            + "wait-text \"ROOM - Book club  online: 2\" 60000\n"
              "tap public_chat_btn\n"
              "wait-text \"anna: hello club\" 30000\n"
              "dump club.json\n"
              "type inputField welcome\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const auto jumped = anna.dump("jumped.json");
    EXPECT_TRUE(showsTextContaining(jumped, "Public chat"));
    EXPECT_FALSE(showsTextContaining(jumped, "Privat chat with berta"));
    EXPECT_TRUE(showsTextContaining(jumped, "you entered Book club"));
    EXPECT_TRUE(showsTextContaining(berta.dump("club.json"), "anna: hello club"));
    // What went over the wire: the whisper privately, the line in the new room publicly.
    const auto whispered = traced(anna, "call", "send_private");
    ASSERT_EQ(whispered.size(), 1u);
    EXPECT_EQ(whispered[0]["args"][2], "psst");
    const auto said = traced(anna, "call", "send_public");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["args"][1], "hello club");
    const auto heard = traced(berta, "callback", "receivePublicMsg");
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(),
        [](const nlohmann::json& line) { return line["args"][0] == "anna" && line["args"][1] == "hello club"; }));

    // The roles: "user" in someone else's room, "admin" in one's own, as each reported it
    // and as the server relayed it to the other.
    EXPECT_EQ(lastReportedRole(anna), "user");
    EXPECT_EQ(lastReportedRole(berta), "admin");
    const auto annaConnects = traced(anna, "connect", "connect");
    ASSERT_EQ(annaConnects.size(), 2u);
    EXPECT_EQ(annaConnects[1]["args"][2], "user");
    const auto bertaConnects = traced(berta, "connect", "connect");
    ASSERT_EQ(bertaConnects.size(), 2u);
    EXPECT_EQ(bertaConnects[1]["args"][2], "admin");
    const auto relayed = traced(berta, "callback", "changeProfil");
    EXPECT_TRUE(std::any_of(relayed.begin(), relayed.end(), [](const nlohmann::json& line) {
        return line["args"][1] == "anna" && line["args"][3] == "user";
    })) << "berta hears anna's entry into Book club";
}

TEST_F(EntryTest, ARefusedFirstConnectSaysWhyAndTheNextSignInEntersTheLobby)
{
    // berta starts for a room that does not exist: the conference refuses her, the connect
    // window says why, and her retry takes her into the Lobby, where anna sees her arrive.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"ROOM - Lobby  online: 2\" 90000\n"
              "dump arrived.json\n"
              "wait-text \"berta: here\" 30000\n");
    ClientSetup lost;
    lost.extraArguments = { "--roomid", "999" };
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-shown connect_btn 30000\n"
              "wait-text \"connection refused: \" 0\n"
              "dump refused.json\n"
              "tap connect_btn\n"
            + signInSteps("berta")
            + "wait-text \"ROOM - Lobby  online: 2\" 30000\n"
              "type inputField here\n"
              "tap send_btn\n"
              "sleep 1000\n",
        lost);
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto refused = berta.dump("refused.json");
    EXPECT_TRUE(showsTextContaining(refused, "connection refused: no such room"));
    EXPECT_FALSE(showsName(refused, "chat_board"));
    EXPECT_FALSE(showsTextContaining(refused, "parameter"));
    const auto connects = traced(berta, "connect", "connect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0]["uri"].get<std::string>().substr(connects[0]["uri"].get<std::string>().rfind('/')), "/room999");
    EXPECT_EQ(connects[1]["uri"].get<std::string>().substr(connects[1]["uri"].get<std::string>().rfind('/')), "/room1");
    EXPECT_TRUE(showsTextContaining(anna.dump("arrived.json"), "ROOM - Lobby  online: 2"));
}

TEST_F(EntryTest, ANetworkChangeInARoomOfOnesOwnComesBackToItAtTheNextSignIn)
{
    // berta waits in Garden, anna's room; anna's network changes there, and her next sign-in
    // takes her back to Garden, where the server tells berta she left and berta reads her return.
    DrivenClient anna(world, "anna",
        signInSteps("anna") + "wait-text \"online: 2\" 30000\n" + createAndEnter("Garden", "for the roses")
            + "wait-text \"ROOM - Garden  online: 2\" 60000\n"
              "network-change\n"
              "wait-gone chat_board 10000\n"
              "wait-text \"Internet connection OK\" 30000\n"
              "dump changed.json\n"
            + signInSteps("anna")
            + "wait-text \"ROOM - Garden  online: 2\" 30000\n"
              "dump back.json\n"
              "type inputField back\n"
              "tap send_btn\n"
              "wait-text \"berta: welcome back\" 30000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            // Alone in the Lobby is not yet "anna has gone": first see her, then see her leave.
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"ROOM - Lobby  online: 1\" 60000\n"
            + jumpTo("Garden")
            + "wait-text \"ROOM - Garden  online: 2\" 30000\n"
              // She may be back before the lists show her gone: her word says she is.
              "wait-text \"anna: back\" 90000\n"
              "dump returned.json\n"
              "type inputField \"welcome back\"\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(150s);
    const DriveOutcome bertaDone = berta.wait(150s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto changed = anna.dump("changed.json");
    EXPECT_FALSE(showsName(changed, "chat_board"));
    EXPECT_TRUE(showsName(changed, "login_btn"));
    EXPECT_TRUE(showsTextContaining(anna.dump("back.json"), "ROOM - Garden  online: 2"));
    EXPECT_TRUE(showsTextContaining(berta.dump("returned.json"), "ROOM - Garden  online: 2"));
    // The server saw her go: berta was told of her departure from Garden.
    const auto left = traced(berta, "callback", "removeuser");
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const nlohmann::json& line) { return line["args"][1] == "anna"; }));
    const auto connects = traced(anna, "connect", "connect");
    ASSERT_EQ(connects.size(), 3u) << "the Lobby, Garden, and Garden again";
    EXPECT_EQ(connects[2]["uri"], connects[1]["uri"]);
    EXPECT_EQ(connects[2]["args"][2], "admin") << "her own room again";
}

} // namespace
} // namespace quillo::test
