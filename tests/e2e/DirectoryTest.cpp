// Rooms, contacts and bans between two real clients: a room created and visited by both and
// left again, a contact added and visited in the room it is in, a ban and its release.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

class DirectoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }
    Deployment world;
};

// The steps that open the rooms panel and go to `room` from it.
std::string jumpSteps(const std::string& room)
{
    return "tap rooms_btn\n"
           "wait-shown allroomList_layout 10000\n"
           "wait-text \""
        + room
        + "\" 10000\n"
          "sleep 1000\n" // a list takes no tap while its scroll bar still fades
          "tap-text \""
        + room
        + "\"\n"
          "wait-gone allroomList_layout 10000\n"
          "wait-text \"ROOM - "
        + room + " \" 30000\n";
}

// The steps that create `room` from the rooms panel and go there from the own rooms it then lists.
std::string createAndEnterSteps(const std::string& room, const std::string& description)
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
        + room
        + "\" 10000\n"
          "sleep 1000\n"
          "tap-text \""
        + room
        + "\"\n"
          "wait-text \"ROOM - "
        + room + "  online: 1\" 30000\n";
}

TEST_F(DirectoryTest, ARoomCreatedIsVisitedByBothAndLeftForTheLobby)
{
    // anna creates Garden and goes there from her rooms; berta sees it in the list with anna
    // in it, follows her, and each goes back to the Lobby once the other has arrived.
    DrivenClient anna(world, "anna",
        signInSteps("anna") + "wait-text \"online: 2\" 30000\n" + createAndEnterSteps("Garden", "for the roses")
            + "wait-text \"ROOM - Garden  online: 2\" 30000\n"
              "dump garden.json\n"
            + jumpSteps("Lobby")
            + "wait-text \"ROOM - Lobby  online: 2\" 30000\n"
              "dump lobby.json\n"
              "sleep 1000\n"); // the other sees both before this one leaves
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"ROOM - Lobby  online: 1\" 30000\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Garden 10000\n"
              "wait-text \"1 users online      owner: anna\" 10000\n"
              "dump rooms.json\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
            + jumpSteps("Garden")
            + "wait-text \"ROOM - Garden  online: 2\" 30000\n"
              "dump garden.json\n"
              "wait-text \"ROOM - Garden  online: 1\" 30000\n"
            + jumpSteps("Lobby")
            + "wait-text \"ROOM - Lobby  online: 2\" 30000\n"
              "dump lobby.json\n"
              "sleep 1000\n"); // the other sees both before this one leaves
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const auto rooms = berta.dump("rooms.json");
    EXPECT_TRUE(showsTextContaining(rooms, "Garden"));
    EXPECT_TRUE(showsTextContaining(rooms, "for the roses"));
    EXPECT_TRUE(showsTextContaining(rooms, "1 users online      owner: anna")) << "anna counted in her room";
    for (DrivenClient* client : { &anna, &berta }) {
        EXPECT_TRUE(showsTextContaining(client->dump("garden.json"), "ROOM - Garden  online: 2"));
        const auto lobby = client->dump("lobby.json");
        EXPECT_TRUE(showsTextContaining(lobby, "ROOM - Lobby  online: 2"));
        EXPECT_FALSE(showsName(lobby, "allroomList_layout"));
    }
}

TEST_F(DirectoryTest, AContactAddedIsVisitedInTheRoomSheIsIn)
{
    // anna adds berta from the room users and says so; berta then moves to a room of her own,
    // where anna finds her through her contacts and visits her.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-shown addcontact_btn 10000\n"
              "tap addcontact_btn\n"
              "wait-text \"berta is added to contacts.\" 10000\n"
              "dump added.json\n"
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
              "type inputField added\n"
              "tap send_btn\n"
              "wait-text \"ROOM - Lobby  online: 1\" 30000\n"
              "tap contact_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text \"is in room: Terrace\" 10000\n"
              "dump contacts.json\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-shown find_contact_btn 10000\n"
              "tap find_contact_btn\n"
              "wait-text \"ROOM - Terrace  online: 2\" 30000\n"
              "dump visit.json\n"
              "sleep 1000\n"); // berta sees her visitor before she leaves
    DrivenClient berta(world, "berta",
        signInSteps("berta") + "wait-text \"anna: added\" 30000\n" + createAndEnterSteps("Terrace", "sun all day")
            + "wait-text \"ROOM - Terrace  online: 2\" 30000\n"
              "dump visited.json\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    EXPECT_TRUE(showsTextContaining(anna.dump("added.json"), "berta is added to contacts."));
    // The contact row follows berta to her room, as the server reports her.
    const auto contacts = anna.dump("contacts.json");
    EXPECT_TRUE(showsName(contacts, "roomList_layout"));
    EXPECT_TRUE(showsTextContaining(contacts, "is in room: Terrace  owner: berta"));
    EXPECT_FALSE(showsTextContaining(contacts, "is in room: Lobby"));
    EXPECT_TRUE(showsTextContaining(anna.dump("visit.json"), "ROOM - Terrace  online: 2"));
    EXPECT_TRUE(showsTextContaining(berta.dump("visited.json"), "ROOM - Terrace  online: 2")) << "berta sees her visitor";
}

TEST_F(DirectoryTest, ABanKeepsTheBannedOutOfTheOwnersRoomUntilItsRelease)
{
    // anna owns Cellar and bans berta from their call; berta gets the notice, finds Cellar
    // marked in her rooms list and is told so there, staying in the Lobby; she gets into
    // Cellar once anna has released her.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "tap createRoom_btn\n"
              "wait-shown roomname_txt 10000\n"
              "type roomname_txt Cellar\n"
              "type roomdescription_txt \"down the stairs\"\n"
              "tap create_btn\n"
              "wait-text \"my rooms\" 10000\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown berta 30000\n"
              "tap berta.camera_btn\n" // the partner window's camera button bans, once confirmed
              "wait-shown ban_confirm_btn 5000\n"
              "tap ban_confirm_btn\n"
              "wait-gone berta 10000\n"
              // berta tries Cellar, is told she is banned there and says so.
              "wait-text \"berta: refused\" 60000\n"
              "dump after-refusal.json\n"
              "tap banned_users_btn\n"
              "wait-shown bannedList_layout 10000\n"
              "wait-text berta 10000\n"
              "dump bans.json\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "tap bannedList_layout.deletecontact_btn\n"
              "sleep 2000\n" // the list comes back from the service without her
              "dump released.json\n"
              "tap bannedList_layout.close_btn\n"
              "wait-gone bannedList_layout 10000\n"
              "type inputField released\n"
              "tap send_btn\n"
              "wait-text \"ROOM - Lobby  online: 1\" 30000\n");
    // Each participant update asks the service for the device's ban relations: opening the
    // room users brings them after the ban and after the release.
    const std::string refreshBans = "tap room_users_btn\n"
                                    "wait-shown roomList_layout 10000\n"
                                    "sleep 1500\n"
                                    "tap roomList_layout.close_btn\n"
                                    "wait-gone roomList_layout 10000\n";
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "wait-shown call_acsepted_btn 30000\n"
              "tap call_acsepted_btn\n"
              "wait-shown anna 30000\n"
              "wait-shown banned_win 30000\n"
              "dump notice.json\n"
              "wait-gone anna 10000\n"
              "wait-gone banned_win 10000\n"
            + refreshBans
            + "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Cellar 10000\n"
              "sleep 1000\n"
              "dump rooms.json\n"
              "tap-text Cellar\n"
              "wait-text \"you are banned from this room\" 10000\n"
              "dump refused.json\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
              "type inputField refused\n"
              "tap send_btn\n"
              "wait-text \"anna: released\" 60000\n"
            + refreshBans + jumpSteps("Cellar") + "dump cellar.json\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const auto notice = berta.dump("notice.json");
    EXPECT_TRUE(showsName(notice, "banned_win"));
    EXPECT_TRUE(showsTextContaining(notice, "from anna"));
    // The mark is on the banner's room, and the refusal is the list's own: berta stays.
    const auto rooms = berta.dump("rooms.json");
    const auto* cellarRow = [](const nlohmann::json& scene) -> const nlohmann::json* {
        const auto* list = findNamed(scene, "allroomList_layout");
        if (!list)
            return nullptr;
        for (const auto* row : shownOfClass(*list, "TouchRoomListItemRenderer")) {
            if (showsTextContaining(*row, "Cellar"))
                return row;
        }
        return nullptr;
    }(rooms);
    ASSERT_NE(cellarRow, nullptr);
    EXPECT_TRUE(showsName(*cellarRow, "bann_icon")) << "Cellar is marked on berta's device";
    const auto refused = berta.dump("refused.json");
    EXPECT_TRUE(showsTextContaining(refused, "you are banned from this room"));
    EXPECT_TRUE(showsName(refused, "chat_board"));
    EXPECT_FALSE(showsName(refused, "connect_btn"));
    EXPECT_FALSE(showsTextContaining(refused, "connection refused"));
    EXPECT_TRUE(showsTextContaining(anna.dump("after-refusal.json"), "ROOM - Lobby  online: 2")) << "berta never left";
    EXPECT_TRUE(showsTextContaining(berta.dump("cellar.json"), "ROOM - Cellar  online: 1")) << "released, she gets in";
    // Two connects in all: the Lobby and, after the release, Cellar.
    EXPECT_EQ(traced(berta, "connect", "connect").size(), 2u);

    const auto inBanList = [](const nlohmann::json& scene) {
        const auto* panel = findNamed(scene, "bannedList_layout");
        return panel && showsTextContaining(*panel, "berta");
    };
    EXPECT_TRUE(inBanList(anna.dump("bans.json")));
    EXPECT_FALSE(inBanList(anna.dump("released.json")));
    const auto bans = traced(anna, "call", "banned_user");
    ASSERT_EQ(bans.size(), 1u);
    const auto noticed = traced(berta, "callback", "receive_banneduser");
    ASSERT_EQ(noticed.size(), 1u);
    EXPECT_EQ(noticed[0]["args"][0], "anna");
}

} // namespace
} // namespace quillo::test
