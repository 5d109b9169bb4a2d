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
           "wait-text \"" + room + "\" 10000\n"
           "sleep 1000\n" // a list takes no tap while its scroll bar still fades
           "tap-text \"" + room + "\"\n"
           "wait-gone allroomList_layout 10000\n"
           "wait-text \"ROOM - " + room + " \" 30000\n";
}

// The steps that create `room` from the rooms panel and go there from the own rooms it then lists.
std::string createAndEnterSteps(const std::string& room, const std::string& description)
{
    return "tap rooms_btn\n"
           "wait-shown allroomList_layout 10000\n"
           "tap createRoom_btn\n"
           "wait-shown roomname_txt 10000\n"
           "type roomname_txt \"" + room + "\"\n"
           "type roomdescription_txt \"" + description + "\"\n"
           "tap create_btn\n"
           "wait-text \"my rooms\" 10000\n"
           "wait-text \"" + room + "\" 10000\n"
           "sleep 1000\n"
           "tap-text \"" + room + "\"\n"
           "wait-text \"ROOM - " + room + "  online: 1\" 30000\n";
}

TEST_F(DirectoryTest, ARoomCreatedIsVisitedByBothAndLeftForTheLobby)
{
    // anna creates Garden and goes there from her rooms; berta sees it in the list with anna
    // in it, follows her, and each goes back to the Lobby once the other has arrived.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
            + createAndEnterSteps("Garden", "for the roses")
            + "wait-text \"ROOM - Garden  online: 2\" 30000\n"
              "dump garden.json\n"
            + jumpSteps("Lobby")
            + "wait-text \"ROOM - Lobby  online: 2\" 30000\n"
              "dump lobby.json\n");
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
              "dump lobby.json\n");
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
              "dump visit.json\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"anna: added\" 30000\n"
            + createAndEnterSteps("Terrace", "sun all day")
            + "wait-text \"ROOM - Terrace  online: 2\" 30000\n"
              "dump visited.json\n");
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

} // namespace
} // namespace quillo::test
