// The menu bar's panels and the board's notice with real clients on the real servers: each
// case checks what the service then holds (a panel reloaded from it) or what the other client
// shows — the private notice dismissed, the people panels (no selection, user search, contact
// removal), the rooms panel (search, the form's checks, a taken name, the delete view) and
// the wall (comments, the timed refresh, the owner's delete view).
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Runs scripted clients against a deployment that is built anew for each case, because the test
// framework makes a new fixture object per test. The scripts run side by side and keep step
// through chat lines: one client says a word, the other waits for it before going on. While they
// run they write scene dumps and a trace; the case first waits for the scripts to end and asserts
// exit code 0, and then reads those files. Someone who changes a chat line or a wait in one script
// must change the partner's script with it, or the two wait for each other until a timeout.
class PanelsTest : public testing::Test {
protected:
    // The accounts have to exist before a client runs its sign-in steps. Both are registered even
    // where a case starts one client, so being registered does not count as being online.
    void SetUp() override
    {
        for (const char* name : { "anna", "berta" })
            world.registerUser(name);
    }
    // As a fixture member it outlives the clients, which are locals of the test body and are
    // destroyed first.
    Deployment world;
};

// Whether the panel of that name in a dump lists a row holding `text`.
bool panelRowHolds(const nlohmann::json& scene, const std::string& panel, const std::string& rowClass, const std::string& text)
{
    // The search starts from the panel and not from the whole scene, so the same name on the chat
    // board or in another panel does not count.
    const auto* shown = findNamed(scene, panel);
    // A panel that is not shown gives the same false as a missing row. A case that expects a row
    // to be absent therefore needs its own proof that the panel was open and filled.
    if (!shown)
        return false;
    // Narrowing to the row class leaves out the panel's other texts, such as what was typed into
    // its search field. The rows are pointers into the scene, so the scene must stay alive while
    // they are used.
    const auto rows = shownOfClass(*shown, rowClass);
    return std::any_of(rows.begin(), rows.end(), [&text](const nlohmann::json* row) { return showsTextContaining(*row, text); });
}

// Says `line` in the public chat (no panel may be open).
std::string say(const std::string& line)
{
    // The quotes keep a line with spaces together as one argument; the line goes in unescaped.
    // say("read it later") gives the steps: type inputField "read it later", then tap send_btn.
    // The closing newline lets the caller append more steps directly.
    return "type inputField \"" + line
        + "\"\n"
          "tap send_btn\n";
}

// The line has to stay hidden after the notice is cancelled and still be there once berta opens
// the conversation herself. Two dumps of her screen, one before and one after she opens it, show
// the difference.
TEST_F(PanelsTest, ADismissedPrivateNoticeKeepsTheLineForLater)
{
    // anna selects berta's conversation before she says psst, so the line goes out privately. Her
    // last wait ends when berta's answer arrives, which proves the way back as well.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap privat_chat_btn\n"
              "wait-shown chatList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-text \"Privat chat with berta\" 10000\n"
            + say("psst") + "wait-text \"berta: read it later\" 60000\n");
    // The first dump is taken after the notice has gone and before the private list is opened; any
    // later and the switch made by hand would hide whether the dismissal had switched the chat.
    // The last sleep keeps her client running for a second after the send, because anna's script
    // still waits for that line.
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-shown privatchatrequestwindow_mov 60000\n"
              "tap cancel_message_btn\n"
              "wait-gone privatchatrequestwindow_mov 10000\n"
              "dump dismissed.json\n"
              "tap privat_chat_btn\n"
              "wait-shown chatList_layout 10000\n"
              "wait-text anna 10000\n"
              "sleep 1000\n"
              "tap-text anna\n"
              "wait-text \"Privat chat with anna\" 10000\n"
              "wait-text \"anna: psst\" 10000\n"
              "dump later.json\n"
            + say("read it later") + "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto dismissed = berta.dump("dismissed.json");
    EXPECT_FALSE(showsName(dismissed, "privatchatrequestwindow_mov"));
    // The public header shows that berta is still in the room's chat, so the next check looks at
    // the public board and not at a conversation that is still loading.
    EXPECT_TRUE(showsTextContaining(dismissed, "Public chat")) << "the dismissal switches nothing";
    EXPECT_FALSE(showsTextContaining(dismissed, "anna: psst"));
    EXPECT_TRUE(showsTextContaining(berta.dump("later.json"), "anna: psst"));
    // Her answer went privately to anna, who read it in their conversation.
    EXPECT_EQ(traced(berta, "call", "send_private").size(), 1u);
    // Together with the single private call this shows that the answer took one path and was not
    // also said to the room.
    EXPECT_TRUE(traced(berta, "call", "send_public").empty());
}

// Goes through three ways to a person: the room's list with no row chosen, the user search, and
// the contacts. Both the room's list and the contacts open as roomList_layout, so the script waits
// for the panel to be gone before it opens the other one; otherwise the next wait-shown could be
// met by the old panel.
TEST_F(PanelsTest, PeoplePanelsAskForASelectionFindUsersAndRemoveContacts)
{
    // A dotted name picks a part inside a panel: searchUser_btn opens the search, while
    // searchList_layout.searchUser_btn starts it. After the deletion the contacts are closed and
    // opened again, so that removed.json shows a newly opened list and not the one the tap was
    // made in. The messages are matched letter for letter as the client shows them.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              // No row chosen: neither a call nor a contact.
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "tap anruff_btn\n"
              "wait-text \"Pleace select user\" 10000\n"
              "dump no-callee.json\n"
              "tap roomList_layout.addcontact_btn\n"
              "wait-text \"Pleace select user\" 10000\n"
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
              // The user search finds berta; a tap adds her.
              "tap searchUser_btn\n"
              "wait-shown searchList_layout 10000\n"
              "type searchList_layout.inputField ber\n"
              "tap searchList_layout.searchUser_btn\n"
              "wait-text berta 10000\n"
              "dump found.json\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-text \"berta is added to contacts.\" 10000\n"
              "tap searchList_layout.close_btn\n"
              "wait-gone searchList_layout 10000\n"
              // The contacts list her, and let her go again.
              "tap contact_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "dump contacts.json\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "tap roomList_layout.deletecontact_btn\n"
              "sleep 2000\n" // the list comes back from the service
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
              "tap contact_btn\n"
              "wait-shown roomList_layout 10000\n"
              "sleep 2000\n"
              "dump removed.json\n"
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
            + say("done"));
    // berta does nothing but stay online until anna's last word. Her trace therefore spans the
    // whole of anna's script, and a call at any point in it would show there.
    DrivenClient berta(world, "berta", signInSteps("berta") + "wait-text \"anna: done\" 90000\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    EXPECT_TRUE(showsTextContaining(anna.dump("no-callee.json"), "Pleace select user"));
    // Nobody was called: berta was never rung.
    EXPECT_TRUE(traced(anna, "call", "request_private_call").empty());
    // The callee's side is checked too: no request left anna, and none reached berta.
    EXPECT_TRUE(traced(berta, "callback", "receivePrivate_request_call").empty());
    EXPECT_TRUE(panelRowHolds(anna.dump("found.json"), "searchList_layout", "TouchListItemRenderer", "berta"));
    EXPECT_TRUE(panelRowHolds(anna.dump("contacts.json"), "roomList_layout", "TouchListItemRenderer", "berta"));
    const auto removed = anna.dump("removed.json");
    // Without this the next check would also pass if the panel had not opened at all.
    ASSERT_TRUE(showsName(removed, "roomList_layout"));
    EXPECT_FALSE(panelRowHolds(removed, "roomList_layout", "TouchListItemRenderer", "berta"))
        << "the service no longer lists her";
}

// anna creates, duplicates, finds and deletes the room Garden, while berta looks at the room list
// twice. The lines created, seen, deleted and gone fix the order: berta's first look falls after
// the creation and before the deletion, her second after the deletion.
TEST_F(PanelsTest, TheRoomsPanelSearchesChecksTheFormAndDeletes)
{
    // The form is first sent with both fields too short, ab and x, and answers with the name's
    // error alone. Then just the name is corrected, so the x still in the other field brings up
    // the description's error. The search refuses the two letters ab and later takes the three of
    // Gar.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "type allroomList_layout.inputField ab\n"
              "tap allroomList_layout.searchUser_btn\n"
              "wait-text \"Your search must be longer than 3 letters.\" 10000\n"
              "dump search-refused.json\n"
              "tap createRoom_btn\n"
              "wait-shown roomname_txt 10000\n"
              "type roomname_txt ab\n"
              "type roomdescription_txt x\n"
              "tap create_btn\n"
              "wait-text \"The room name must be longer than 3 characters\" 10000\n"
              "dump short-name.json\n"
              "type roomname_txt Garden\n"
              "tap create_btn\n"
              "wait-text \"The room description must be longer than 3 characters\" 10000\n"
              "dump short-description.json\n"
              "type roomdescription_txt \"for the roses\"\n"
              "tap create_btn\n"
              "wait-text \"my rooms\" 10000\n"
              "wait-text Garden 10000\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
            + say("created")
            + "wait-text \"berta: seen\" 60000\n"
              // The name is taken now.
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "tap createRoom_btn\n"
              "wait-shown roomname_txt 10000\n"
              "type roomname_txt Garden\n"
              "type roomdescription_txt again\n"
              "tap create_btn\n"
              "wait-text \"Roomname Gardenexists.\" 10000\n"
              "dump taken.json\n"
              "tap createRoom.cancel_btn\n"
              "wait-gone roomname_txt 10000\n"
              // A search finds it; the delete view deletes it.
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "type allroomList_layout.inputField Gar\n"
              "tap allroomList_layout.searchUser_btn\n"
              "wait-text Garden 10000\n"
              "dump found.json\n"
              "tap allroomList_layout.deleteRoom_btn\n"
              "wait-text \"delete rooms\" 10000\n"
              "wait-text Garden 10000\n"
              "sleep 1000\n"
              "tap-text Garden\n"
              "sleep 2000\n" // the delete view comes back from the service
              "dump deleted.json\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
            + say("deleted") + "wait-text \"berta: gone\" 60000\n");
    // Lobby is a room this case does not touch, so its row tells that the list has arrived. Both
    // of berta's looks use the same steps and can be compared.
    const std::string openRooms = "tap rooms_btn\n"
                                  "wait-shown allroomList_layout 10000\n"
                                  "wait-text Lobby 10000\n"
                                  "sleep 1500\n";
    // She closes the panel before she speaks, since the chat cannot be used with a panel open. Her
    // word seen is what lets anna go on towards the deletion.
    DrivenClient berta(world, "berta",
        signInSteps("berta") + "wait-text \"anna: created\" 60000\n" + openRooms
            + "dump before.json\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
            + say("seen") + "wait-text \"anna: deleted\" 90000\n" + openRooms
            + "dump after.json\n"
              "tap allroomList_layout.close_btn\n"
              "wait-gone allroomList_layout 10000\n"
            + say("gone") + "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(150s);
    const DriveOutcome bertaDone = berta.wait(150s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    EXPECT_TRUE(showsTextContaining(anna.dump("search-refused.json"), "Your search must be longer than 3 letters."));
    const auto shortName = anna.dump("short-name.json");
    EXPECT_TRUE(showsTextContaining(shortName, "The room name must be longer than 3 characters"));
    // Both fields were too short at this moment, so this pins the order of the checks: the name
    // comes first.
    EXPECT_FALSE(showsTextContaining(shortName, "The room description must be longer than 3 characters")) << "one text at a time";
    EXPECT_TRUE(
        showsTextContaining(anna.dump("short-description.json"), "The room description must be longer than 3 characters"));
    // Kept in a variable because the form found below is a pointer into it.
    const auto taken = anna.dump("taken.json");
    const auto* form = findNamed(taken, "createRoom");
    ASSERT_NE(form, nullptr);
    const auto texts = shownTexts(*form);
    // Whole texts are compared, so a longer line that merely contains the message would not be
    // counted.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Roomname Gardenexists."), 2) << "the name's error line and the output line";
    EXPECT_TRUE(panelRowHolds(anna.dump("found.json"), "allroomList_layout", "TouchRoomListItemRenderer", "Garden"));
    EXPECT_FALSE(panelRowHolds(anna.dump("deleted.json"), "allroomList_layout", "TouchRoomListItemRenderer", "Garden"));
    // berta's list comes from the service: Garden in it, then gone.
    EXPECT_TRUE(panelRowHolds(berta.dump("before.json"), "allroomList_layout", "TouchRoomListItemRenderer", "Garden"));
    EXPECT_FALSE(panelRowHolds(berta.dump("after.json"), "allroomList_layout", "TouchRoomListItemRenderer", "Garden"));
    // A Lobby row proves that the panel was open and its list loaded, so the missing Garden is not
    // just an empty list.
    EXPECT_TRUE(panelRowHolds(berta.dump("after.json"), "allroomList_layout", "TouchRoomListItemRenderer", "Lobby"));
}

// The two scripts pass the turn back and forth: berta says wall open, anna posts, berta comments
// and says commented, anna deletes and says deleted, berta looks once more and says bye. Each
// closes the wall before speaking.
TEST_F(PanelsTest, TheWallRefreshesTakesCommentsAndItsOwnerDeletes)
{
    // anna owns Porch; berta follows her there and opens the wall before anna posts, so only
    // the wall's own refresh can bring the posting to her.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "tap createRoom_btn\n"
              "wait-shown roomname_txt 10000\n"
              "type roomname_txt Porch\n"
              "type roomdescription_txt \"the front steps\"\n"
              "tap create_btn\n"
              "wait-text \"my rooms\" 10000\n"
              "wait-text Porch 10000\n"
              "sleep 1000\n"
              "tap-text Porch\n"
              "wait-text \"ROOM - Porch  online: 2\" 60000\n"
              "wait-text \"berta: wall open\" 30000\n"
              "tap room_wall_btn\n"
              "wait-shown wall_layout.publishField 10000\n"
              "dump owner-wall.json\n"
              "type wall_layout.publishField \"first note\"\n"
              "tap wall_layout.publish_btn\n"
              "wait-text \"first note\" 10000\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
              "wait-text \"berta: commented\" 60000\n"
              "tap room_wall_btn\n"
              "wait-text \"comments 1\" 15000\n"
              "dump counted.json\n"
              "tap wall_layout.delete_postings_btn\n"
              "wait-text \"DELETE POSTINGS\" 10000\n"
              "sleep 1000\n"
              "tap-text \"first note\"\n"
              "sleep 2000\n" // the reload after the deletion
              "dump deleted.json\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
            + say("deleted") + "wait-text \"berta: bye\" 60000\n");
    // The posting is awaited on a wall that stays open; nothing is tapped between opening it and
    // the text appearing. After anna's deletion the wall is opened again, with two seconds for its
    // content to load before the dump.
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            // Alone in the Lobby is not yet "anna has gone": first see her, then see her leave.
            + "wait-text \"online: 2\" 30000\n"
              "wait-text \"ROOM - Lobby  online: 1\" 60000\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Porch 10000\n"
              "sleep 1000\n"
              "tap-text Porch\n"
              "wait-text \"ROOM - Porch  online: 2\" 30000\n"
            + say("wall open")
            + "tap room_wall_btn\n"
              "wait-shown wall_layout 15000\n"
              "wait-text \"first note\" 30000\n" // within a refresh of anna's posting
              "dump refreshed.json\n"
              "sleep 1000\n"
              "tap-text \"first note\"\n"
              "wait-text COMMENTS 10000\n"
              "type wall_layout.publishField nice\n"
              "tap wall_layout.comment_btn\n"
              "wait-text nice 10000\n"
              "dump comments.json\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
            + say("commented")
            + "wait-text \"anna: deleted\" 90000\n"
              "tap room_wall_btn\n"
              "wait-shown wall_layout 15000\n"
              "sleep 2000\n"
              "dump after.json\n"
              "tap wall_layout.close_btn\n"
              "wait-gone wall_layout 10000\n"
            + say("bye") + "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(180s);
    const DriveOutcome bertaDone = berta.wait(180s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    // Only the owner gets the delete view.
    EXPECT_TRUE(showsName(anna.dump("owner-wall.json"), "delete_postings_btn"));
    const auto refreshed = berta.dump("refreshed.json");
    EXPECT_TRUE(showsTextContaining(refreshed, "posting by anna"));
    // The posting's author line in the same dump shows that the wall was open and filled, so the
    // missing button is due to who is looking.
    EXPECT_FALSE(showsName(refreshed, "delete_postings_btn"));
    // The posting reached berta's open wall by its timer: a reload she did not ask for.
    const auto trace = berta.trace();
    // The whole event is searched as text, so the match does not depend on which field carries the
    // posting. The default values let lines without a kind pass as no match.
    const auto posted = std::find_if(trace.begin(), trace.end(), [](const nlohmann::json& line) {
        return line.value("kind", "") == "event" && line.dump().find("first note") != std::string::npos;
    });
    // Needed before the range below is used: if the posting were not found, the range would cover
    // the whole trace, and a reload at any time would satisfy the check.
    ASSERT_NE(posted, trace.end());
    // The range ends before the posting's own line, so a reload counts when it was traced earlier.
    // This relies on the trace being in the order in which things happened.
    EXPECT_TRUE(std::any_of(trace.begin(), posted, [](const nlohmann::json& line) {
        return line.value("kind", "") == "event" && line.value("type", "") == "ROOM_WALL_UPDATE";
    })) << "no timed reload before the posting showed";

    const auto comments = berta.dump("comments.json");
    EXPECT_TRUE(showsTextContaining(comments, "COMMENTS"));
    EXPECT_TRUE(showsTextContaining(comments, "comment by berta"));
    // anna had closed her wall before berta commented and opened it again afterwards, so the count
    // comes from a new load.
    EXPECT_TRUE(showsTextContaining(anna.dump("counted.json"), "comments 1")) << "the service counts berta's comment";
    EXPECT_FALSE(showsTextContaining(anna.dump("deleted.json"), "first note"));
    EXPECT_FALSE(showsTextContaining(berta.dump("after.json"), "first note")) << "gone for berta too";
}

// A single client is enough here: the trace records the address handed to the device, and the case
// checks its form without a mail program.
TEST_F(PanelsTest, TheInvitationAsksTheDeviceForAMailWithTheServicesLink)
{
    // berta is registered but not signed in, hence online: 1. The tap changes nothing on the
    // screen that could be waited for, so a short sleep stands before the dump.
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 1\" 30000\n"
              "tap invite_btn\n"
              "sleep 500\n"
              "dump invited.json\n");
    const DriveOutcome done = anna.wait(60s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    std::vector<std::string> opened;
    for (const auto& line : anna.trace()) {
        if (line.value("kind", "") == "url")
            opened.push_back(line.value("uri", ""));
    }
    // Exactly one request is expected for one tap, and the checks below index the first element,
    // so the case must stop here if there is none.
    ASSERT_EQ(opened.size(), 1u);
    const std::string prefix = "mailto:?subject=Let's VideoChat!!&body=";
    // rfind with start position 0 can match at the very beginning alone, which makes it a
    // starts-with test. The subject is compared as it stands, with its space and apostrophe
    // unescaped.
    ASSERT_EQ(opened[0].rfind(prefix, 0), 0u) << opened[0];
    // The prefix is known to match by now, so cutting it off leaves the body. Just its start is
    // checked, because the rest depends on the configuration; http also covers https.
    EXPECT_EQ(opened[0].substr(prefix.size()).rfind("http", 0), 0u)
        << "the link the service's configuration gives: " << opened[0];
    EXPECT_TRUE(showsName(anna.dump("invited.json"), "chat_board")) << "the room stays";
}

} // namespace
} // namespace quillo::test
