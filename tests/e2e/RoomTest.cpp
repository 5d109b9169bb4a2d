// The room: two real clients see each other in the room's title count, and public chat goes
// both ways — each asserting what the other client made it show.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Each case has servers of its own: one of them stops the conference server.
class RoomTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }

    // Waits until the client's output holds `text` (bounded).
    static bool waitForOutput(const DrivenClient& client, const std::string& text, std::chrono::milliseconds limit = 60s)
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (client.output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    Deployment world;
};

// Each enters, waits for the other, says hello and waits for the other's hello: the chat is
// also what keeps both in the room until each has seen the other.
std::string roomAndChat(const std::string& me, const std::string& other)
{
    return signInSteps(me)
        + "wait-text \"online: 2\" 30000\n"
          "dump room.json\n"
          "type inputField \"hello from "
        + me
        + "\"\n"
          "tap send_btn\n"
          "wait-text \""
        + other + ": hello from " + other
        + "\" 30000\n"
          "dump chat.json\n";
}

TEST_F(RoomTest, BothSeeEachOtherAndChatBothWays)
{
    DrivenClient anna(world, "anna", roomAndChat("anna", "berta"));
    DrivenClient berta(world, "berta", roomAndChat("berta", "anna"));
    struct Side {
        DrivenClient& client;
        const char* me;
        const char* other;
    };
    for (const Side& side : { Side { anna, "anna", "berta" }, Side { berta, "berta", "anna" } }) {
        const DriveOutcome outcome = side.client.wait(90s);
        EXPECT_EQ(outcome.exitCode, 0) << side.me << ":\n" << outcome.output;
        EXPECT_TRUE(showsTextContaining(side.client.dump("room.json"), "ROOM - Lobby  online: 2")) << side.me;
        EXPECT_TRUE(showsTextContaining(side.client.dump("chat.json"), std::string(side.other) + ": hello from " + side.other))
            << side.me;
        // Said once, heard once: the public message went out as one call and came back from the other.
        const auto sent = traced(side.client, "call", "send_public");
        ASSERT_EQ(sent.size(), 1u) << side.me;
        EXPECT_EQ(sent[0]["args"][1], std::string("hello from ") + side.me);
        EXPECT_TRUE(traced(side.client, "call", "send_private").empty()) << side.me;
        const auto heard = traced(side.client, "callback", "receivePublicMsg");
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&side](const nlohmann::json& line) {
            return line["args"].dump().find(std::string("hello from ") + side.other) != std::string::npos;
        })) << side.me;
    }
}

TEST_F(RoomTest, AWallPostingIsSeenByTheOther)
{
    // anna posts on the room's wall, closes it and says so; berta then opens the wall.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap room_wall_btn\n"
              "wait-shown wall_layout.publishField 10000\n"
              "type wall_layout.publishField \"a note from anna\"\n"
              "tap wall_layout.publish_btn\n"
              "wait-text \"a note from anna\" 10000\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
              "type inputField posted\n"
              "tap send_btn\n"
              "wait-text \"berta: seen\" 30000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"anna: posted\" 60000\n"
              "tap room_wall_btn\n"
              "wait-text \"a note from anna\" 15000\n"
              "dump wall.json\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "sleep 500\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto wall = berta.dump("wall.json");
    EXPECT_TRUE(showsName(wall, "wall_layout"));
    EXPECT_TRUE(showsTextContaining(wall, "a note from anna"));
}

TEST_F(RoomTest, APrivateLineComesWithTheNoticeAndStaysPrivate)
{
    // anna picks berta from her chat partners and whispers; berta gets the notice, accepts it
    // and reads the line in her private conversation.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap privat_chat_btn\n"
              "wait-shown chatList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n" // as a reader would: a list takes no tap while its scroll bar still fades
              "tap-text berta\n"
              "wait-text \"Privat chat with berta\" 10000\n"
              "type inputField psst\n"
              "tap send_btn\n"
              "wait-text \"berta: got it\" 30000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-shown privatchatrequestwindow_mov 60000\n"
              "dump notice.json\n"
              "tap accept_message_btn\n"
              "wait-text \"Privat chat with anna\" 10000\n"
              "wait-text \"anna: psst\" 10000\n"
              "dump private.json\n"
              "type inputField \"got it\"\n"
              "tap send_btn\n"
              "sleep 500\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    EXPECT_TRUE(showsTextContaining(berta.dump("notice.json"), "anna"));
    EXPECT_FALSE(showsTextContaining(berta.dump("notice.json"), "psst")) << "the line waits behind the notice";
    EXPECT_TRUE(showsTextContaining(berta.dump("private.json"), "anna: psst"));
    EXPECT_EQ(traced(anna, "call", "send_private").size(), 1u);
    EXPECT_TRUE(traced(anna, "call", "send_public").empty());
}

TEST_F(RoomTest, TheServerStoppedShowsTheConnectWindowOnBoth)
{
    const auto script = [](const std::string& me) {
        return signInSteps(me)
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"connect to internet....\" 30000\n"
              "wait-gone chat_board 0\n"
              "dump lost.json\n";
    };
    DrivenClient anna(world, "anna", script("anna"));
    DrivenClient berta(world, "berta", script("berta"));
    ASSERT_TRUE(waitForOutput(anna, "online: 2\" 30000 (in")) << anna.output();
    ASSERT_TRUE(waitForOutput(berta, "online: 2\" 30000 (in")) << berta.output();
    world.stopConference();
    for (DrivenClient* client : { &anna, &berta }) {
        const DriveOutcome outcome = client->wait(90s);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        const auto lost = client->dump("lost.json");
        EXPECT_TRUE(showsName(lost, "lost_connection_window"));
        EXPECT_TRUE(showsTextContaining(lost, "connect to internet...."));
        EXPECT_FALSE(showsName(lost, "chat_board"));
        EXPECT_FALSE(showsName(lost, "login_btn"));
    }
}

TEST_F(RoomTest, WithRejoinBothComeBackWhenTheServerDoes)
{
    const auto script = [](const std::string& me) {
        return signInSteps(me)
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"reconnecting\u2026\" 30000\n"
              "wait-text \"online: 2\" 60000\n"
              "dump back.json\n"
              "sleep 1000\n"; // the other sees both again before this one leaves
    };
    ClientSetup rejoining;
    rejoining.extraArguments = { "--rejoin" };
    DrivenClient anna(world, "anna", script("anna"), rejoining);
    DrivenClient berta(world, "berta", script("berta"), rejoining);
    ASSERT_TRUE(waitForOutput(anna, "online: 2\" 30000 (in")) << anna.output();
    ASSERT_TRUE(waitForOutput(berta, "online: 2\" 30000 (in")) << berta.output();
    world.stopConference();
    ASSERT_TRUE(waitForOutput(anna, "reconnecting\u2026\" 30000 (in")) << anna.output();
    ASSERT_TRUE(waitForOutput(berta, "reconnecting\u2026\" 30000 (in")) << berta.output();
    world.restartConference();
    for (DrivenClient* client : { &anna, &berta }) {
        const DriveOutcome outcome = client->wait(90s);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        const auto back = client->dump("back.json");
        EXPECT_TRUE(showsTextContaining(back, "ROOM - Lobby  online: 2"));
        EXPECT_FALSE(showsName(back, "login_btn"));
    }
}

// A phone (the platform reports ARM) rejoins without being asked to: while the conference is
// away its connect window counts the tries, and it is back in the room once the server is.
TEST_F(RoomTest, OnAPhoneRejoinIsTheDefaultAndTheConnectWindowCountsTheTries)
{
    const auto script = [](const std::string& me) {
        return signInSteps(me)
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"reconnecting\u2026 (attempt 2)\" 60000\n"
              "dump trying.json\n"
              "screenshot trying.png\n"
              "wait-text \"online: 2\" 90000\n"
              "dump back.json\n"
              "sleep 1000\n";
    };
    ClientSetup phone;
    phone.extraArguments = { "--cpu-architecture", "ARM" };
    DrivenClient anna(world, "anna", script("anna"), phone);
    DrivenClient berta(world, "berta", script("berta"), phone);
    ASSERT_TRUE(waitForOutput(anna, "online: 2\" 30000 (in")) << anna.output();
    ASSERT_TRUE(waitForOutput(berta, "online: 2\" 30000 (in")) << berta.output();
    world.stopConference();
    ASSERT_TRUE(waitForOutput(anna, "(attempt 2)\" 60000 (in", 90s)) << anna.output();
    ASSERT_TRUE(waitForOutput(berta, "(attempt 2)\" 60000 (in", 90s)) << berta.output();
    world.restartConference();
    for (DrivenClient* client : { &anna, &berta }) {
        const DriveOutcome outcome = client->wait(120s);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        const auto trying = client->dump("trying.json");
        EXPECT_TRUE(showsName(trying, "lost_connection_window"));
        EXPECT_TRUE(showsTextContaining(trying, "reconnecting\u2026 (attempt 2)"));
        EXPECT_TRUE(std::filesystem::exists(client->file("trying.png")));
        const auto back = client->dump("back.json");
        EXPECT_TRUE(showsTextContaining(back, "ROOM - Lobby  online: 2"));
        EXPECT_FALSE(showsName(back, "login_btn"));
    }
}

} // namespace
} // namespace quillo::test
