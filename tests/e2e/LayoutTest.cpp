// What a person sees of the room's lists, with real clients on the real servers: each empty list
// says so, and a wide window lists the people in the room beside the video row, the other
// client among them.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Runs scripted clients against a deployment that belongs to one test alone, with anna and berta
// registered before the body starts. A script is one string of steps that waits for a state and
// dumps the scene at that moment. The body waits for the clients to end and requires exit code 0
// before it reads a dump, since a step that failed earlier may have left none.
class LayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }
    Deployment world;
};

TEST_F(LayoutTest, EveryEmptyListSaysSo)
{
    struct Case {
        const char* opener;
        const char* panel;
        const char* says;
    };
    // Two rows share roomList_layout and two share a text, so only opener, panel and text together
    // tell the cases apart.
    const Case cases[] = {
        { "contact_btn", "roomList_layout", "no contacts yet" },
        { "banned_users_btn", "bannedList_layout", "nobody banned" },
        { "room_users_btn", "roomList_layout", "you are the only one here" },
        { "privat_chat_btn", "chatList_layout", "you are the only one here" },
    };
    // berta is registered but no client runs for her, so anna stays alone and the lists stay
    // empty.
    std::string steps = signInSteps("anna") + "wait-text \"online: 1\" 30000\n";
    int n = 0;
    for (const Case& c : cases) {
        // The first case writes empty0.json, the last empty3.json. Waiting for the panel to go
        // matters because a later case may wait for the same layout name.
        steps += std::string("tap ") + c.opener + "\nwait-shown " + c.panel + " 10000\nwait-text \"" + c.says
            + "\" 10000\ndump empty" + std::to_string(n++) + ".json\ntap close_btn\nwait-gone " + c.panel + " 10000\n";
    }
    DrivenClient anna(world, "anna", steps);
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    // Counting restarts so that each case reads the dump it wrote.
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        const auto scene = anna.dump("empty" + std::to_string(n++) + ".json");
        const auto* panel = findNamed(scene, c.panel);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(showsTextContaining(*panel, c.says));
    }
}

TEST_F(LayoutTest, AWideWindowListsThePeopleInTheRoomBesideTheVideoRow)
{
    ClientSetup wide;
    wide.size = "1280x800";
    // The dump comes before "seen" is sent, and berta stays until she has read that line, so she
    // is still in the room when the scene is taken.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "wait-text berta 30000\n"
              "dump wide.json\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "wait-text \"berta: seen too\" 60000\n",
        wide);
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"anna: seen\" 60000\n"
              "type inputField \"seen too\"\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto scene = anna.dump("wide.json");
    const auto* people = findNamed(scene, "room_people");
    ASSERT_TRUE(people) << "the wide room lists its people";
    EXPECT_TRUE(showsTextContaining(*people, "in this room"));
    EXPECT_TRUE(showsTextContaining(*people, "anna"));
    EXPECT_TRUE(showsTextContaining(*people, "berta")) << "the other client is listed";
    // In the left pane (879 wide at 1280 × 800), below the video row and the bar, on the stage.
    EXPECT_LE((*people)["x"].get<double>() + (*people)["width"].get<double>(), 880);
    EXPECT_GT((*people)["y"].get<double>(), 543);
    // A list at y 544 may be at most 256 high.
    EXPECT_LE((*people)["y"].get<double>() + (*people)["height"].get<double>(), 800);
}

} // namespace
} // namespace quillo::test
