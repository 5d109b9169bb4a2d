// The keyboard alone: a user who never touches the pointer signs in, chats, opens the rooms
// panel and closes it with Escape, walks the room list with the arrows and goes to a room,
// answers a call and hangs up — every step a key press on a real client against the real
// servers, the other side of the call a client worked by taps.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

TEST(KeyboardTest, SignsInChatsJumpsAnswersAndHangsUpWithKeysAlone)
{
    Deployment world;
    for (const char* name : { "anna", "berta" })
        world.registerUser(name);
    world.createRoom("berta", "Garden", "roses");
    DrivenClient anna(world, "anna",
        "wait-text \"Internet connection OK\" 30000\n"
        "tab-to username_txt\n"
        "write anna\n"
        "key tab\n"
        "wait-focus password_txt 0\n"
        "write pw-anna\n"
        "screenshot login-keys.png\n"
        "key enter\n"
        "wait-gone loading_window 30000\n"
        "wait-gone login_btn 0\n"
        "wait-text \"online: 1\" 30000\n"
        // A line, typed where Tab puts the keyboard.
        "tab-to inputField\n"
        "write \"typed without a pointer\"\n"
        "key enter\n"
        "wait-text \"anna: typed without a pointer\" 10000\n"
        // The rooms panel, opened and closed again with Escape.
        "tab-to rooms_btn\n"
        "screenshot focus-rooms.png\n"
        "key enter\n"
        "wait-shown allroomList_layout 10000\n"
        "key escape\n"
        "wait-gone allroomList_layout 10000\n"
        "wait-text \"online: 2\" 30000\n"
        // Again, and to Garden through the list's rows.
        "tab-to rooms_btn\n"
        "key space\n"
        "wait-shown allroomList_layout 10000\n"
        "wait-text Garden 10000\n"
        "sleep 1000\n" // a list takes no choice while its scroll bar still fades
        // The list is one stop: Tab lands on its first row, the arrows walk the rows.
        "tab-to-text \"users online\"\n"
        "wait-focus-text Lobby 0\n"
        "key down\n"
        "wait-focus-text Garden 0\n"
        "key up\n"
        "wait-focus-text Lobby 0\n"
        "key down\n"
        "wait-focus-text Garden 0\n"
        "screenshot focus-garden.png\n"
        "key enter\n"
        "wait-gone allroomList_layout 10000\n"
        "wait-text \"ROOM - Garden \" 30000\n"
        "wait-text \"online: 2\" 60000\n"
        "tab-to inputField\n"
        "write here\n"
        "key enter\n"
        // berta calls: the shortcut answers, and another hangs up.
        "wait-shown call_acsepted_btn 60000\n"
        "key ctrl+enter\n"
        "wait-shown berta 30000\n"
        "wait-shown call_close_btn 30000\n"
        "screenshot in-call.png\n"
        "key ctrl+d\n"
        "wait-gone berta 30000\n"
        "dump after.json\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 60000\n"
              "wait-text \"online: 1\" 60000\n" // anna went on to Garden
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Garden 10000\n"
              "sleep 1000\n"
              "tap-text Garden\n"
              "wait-gone allroomList_layout 10000\n"
              "wait-text \"anna: here\" 60000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text anna 10000\n"
              "sleep 1000\n"
              "tap-text anna\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown anna 30000\n"
              "wait-gone anna 60000\n");
    const DriveOutcome annaDone = anna.wait(180s);
    const DriveOutcome bertaDone = berta.wait(60s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto after = anna.dump("after.json");
    EXPECT_TRUE(showsTextContaining(after, "ROOM - Garden"));
    EXPECT_FALSE(showsName(after, "call_close_btn"));
}

} // namespace
} // namespace quillo::test
