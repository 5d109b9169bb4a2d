// What each end of a call is told, between two real clients on the real servers: the caller
// sees "calling <name>…" with a cancel while the other rings, then what the callee did
// ("<name> declined", "no answer"), the callee keeps a line for a ring nobody took ("missed
// call from <name>"), and a call that ran says "call ended" on both sides.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

std::string inLobby(const std::string& me)
{
    return signInSteps(me) + "wait-text \"online: 2\" 30000\n";
}

// anna opens the room users, picks berta and presses the call button; the row says so.
std::string annaCallsBerta()
{
    return "tap room_users_btn\n"
           "wait-shown roomList_layout 10000\n"
           "wait-text berta 10000\n"
           "sleep 1000\n" // a list takes no tap while its scroll bar still fades
           "tap-text berta\n"
           "wait-shown anruff_btn 10000\n"
           "tap anruff_btn\n"
           "wait-sound telephonWaitSound 3000\n"
           "wait-text \"calling berta…\" 10000\n"
           "dump calling.json\n";
}

const std::string kBertaRings = "wait-shown call_not_acsepted_btn 30000\n"
                                "wait-sound Telephone 5000\n"
                                "dump ringing.json\n";

struct Case {
    const char* name;
    std::string annaSteps; // after her row says "calling berta…"
    std::string bertaSteps; // after she is in the Lobby with anna
    const char* annaShows; // what anna's screen says at the end (ended.json)
    const char* bertaShows;
    const char* neither; // a text neither ends shows at the end, or null
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<Case> cases()
{
    return {
        { "Declined", "wait-text \"berta declined\" 30000\ndump ended.json\n",
            kBertaRings + "tap call_not_acsepted_btn\nwait-gone youHaveCall 3000\nsleep 1000\ndump ended.json\n",
            "berta declined", "no call", "missed call from" },
        { "NoAnswer", "wait-text \"no answer\" 30000\ndump ended.json\n",
            kBertaRings + "wait-gone youHaveCall 30000\nwait-text \"missed call from anna\" 30000\ndump ended.json\n",
            "no answer", "missed call from anna", nullptr },
        { "TheCallerCancels",
            // The people panel closed, the row shows the call and its cancel.
            "tap roomList_layout.close_btn\nwait-gone roomList_layout 5000\nsleep 1000\ntap call_cancel_btn\nwait-gone "
            "call_cancel_btn 5000\n"
            "wait-no-sound 5000\ndump ended.json\n",
            kBertaRings + "wait-gone youHaveCall 30000\nwait-text \"missed call from anna\" 30000\ndump ended.json\n", "no call",
            "missed call from anna", "declined" },
    };
}

class CallStateTexts : public testing::TestWithParam<Case> { };

TEST_P(CallStateTexts, EachEndSaysWhatTheOtherDid)
{
    const Case& c = GetParam();
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    DrivenClient anna(world, "anna", inLobby("anna") + annaCallsBerta() + c.annaSteps);
    DrivenClient berta(world, "berta", inLobby("berta") + c.bertaSteps);
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    // While berta's phone rang, anna's row said whom she calls and offered the cancel.
    const auto calling = anna.dump("calling.json");
    EXPECT_TRUE(showsTextContaining(calling, "calling berta…"));
    EXPECT_TRUE(showsName(calling, "call_cancel_btn"));
    EXPECT_TRUE(showsTextContaining(berta.dump("ringing.json"), "anna IS CALLING"));

    const auto annaEnded = anna.dump("ended.json");
    const auto bertaEnded = berta.dump("ended.json");
    EXPECT_TRUE(showsTextContaining(annaEnded, c.annaShows)) << "anna";
    EXPECT_TRUE(showsTextContaining(bertaEnded, c.bertaShows)) << "berta";
    EXPECT_FALSE(showsName(annaEnded, "call_cancel_btn")) << "the cancel outlived the call";
    EXPECT_FALSE(showsTextContaining(annaEnded, "calling berta")) << "anna";
    if (c.neither) {
        EXPECT_FALSE(showsTextContaining(annaEnded, c.neither)) << "anna";
        EXPECT_FALSE(showsTextContaining(bertaEnded, c.neither)) << "berta";
    }
    // One refusal went out, from the end that gave up or declined.
    EXPECT_EQ(
        traced(anna, "call", "private_call_not_acsepted").size() + traced(berta, "call", "private_call_not_acsepted").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(CallStates, CallStateTexts, testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A call that ran, hung up by anna on the board: both rows say "call ended", and the partner
// window (with its camera-off card: berta's camera stayed off) is gone from both.
TEST(CallStates, TheEndOfACallIsToldOnBothSides)
{
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    const std::string inCall = "wait-shown call_close_btn 10000\n"
                               "wait-no-sound 5000\n";
    DrivenClient anna(world, "anna",
        inLobby("anna") + annaCallsBerta() + "wait-shown berta 30000\n" + inCall
            + "dump in-call.json\n"
              "type inputField \"in call\"\n"
              "tap send_btn\n"
              "wait-text \"berta: in call\" 30000\n"
              "tap call_close_btn\n"
              "wait-gone berta 10000\n"
              "wait-text \"call ended\" 10000\n"
              "dump ended.json\n");
    DrivenClient berta(world, "berta",
        inLobby("berta") + kBertaRings + "tap call_acsepted_btn\nwait-shown anna 30000\n" + inCall
            + "type inputField \"in call\"\n"
              "tap send_btn\n"
              "wait-gone anna 60000\n"
              "wait-text \"call ended\" 10000\n"
              "dump ended.json\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    // In the call, berta's window at anna showed her card: her camera was off.
    const auto inCallScene = anna.dump("in-call.json");
    const auto* window = findNamed(inCallScene, "berta");
    ASSERT_TRUE(window);
    EXPECT_TRUE(showsTextContaining(*window, "camera off"));
    EXPECT_TRUE(showsTextContaining(*window, "ban"));
    for (const auto* end : { &anna, &berta }) {
        const auto ended = end->dump("ended.json");
        EXPECT_TRUE(showsTextContaining(ended, "call ended"));
        EXPECT_FALSE(showsTextContaining(ended, "missed call"));
    }
    EXPECT_EQ(traced(berta, "callback", "receivePrivate_call_stop").size(), 1u);
}

// On a phone the video row is a compact strip while no picture is shown, and the chat board
// takes the height; the own camera turned on brings the row back at its full size, and off
// again the strip. berta, in the same room with her camera off, has her own strip meanwhile.
TEST(CallStates, TheCompactRowComesAndGoesWithTheCamera)
{
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    DrivenClient anna(world, "anna",
        inLobby("anna")
            + "wait-shown compact_row 10000\n"
              "dump strip.json\n"
              "tap anna.camera_btn\n"
              "wait-gone compact_row 5000\n"
              "wait-shown VideoLayoutMe 5000\n"
              "sleep 1000\n"
              "dump row.json\n"
              "type inputField \"camera on\"\n"
              "tap send_btn\n"
              "wait-text \"berta: seen\" 30000\n"
              "tap anna.camera_btn\n"
              "wait-shown compact_row 5000\n"
              "dump strip-again.json\n");
    DrivenClient berta(world, "berta",
        inLobby("berta")
            + "wait-text \"anna: camera on\" 30000\n"
              "dump berta.json\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    auto boardTop = [](const nlohmann::json& scene) {
        const auto* header = findNamed(scene, "header_mc");
        return header ? header->value("y", -1.0) : -1.0;
    };
    auto messagesHigh = [](const nlohmann::json& scene) {
        const auto* messages = findNamed(scene, "scroller_mc");
        return messages ? messages->value("height", -1.0) : -1.0;
    };
    const auto strip = anna.dump("strip.json");
    const auto row = anna.dump("row.json");
    const auto again = anna.dump("strip-again.json");
    for (const auto* scene : { &strip, &again }) {
        const auto* compact = findNamed(*scene, "compact_row");
        ASSERT_TRUE(compact);
        EXPECT_FALSE(showsName(*scene, "VideoLayoutMe"));
        EXPECT_TRUE(showsTextContaining(*compact, "camera off"));
        EXPECT_TRUE(showsTextContaining(*compact, "no call"));
        EXPECT_NEAR(boardTop(*scene), compact->value("height", 0.0), 1) << "the board starts under the strip";
        EXPECT_GE(messagesHigh(*scene), 8 * 18) << "eight lines of chat";
    }
    EXPECT_FALSE(showsName(row, "compact_row"));
    EXPECT_TRUE(pictureOf(row, "anna")) << "the own picture shows in the full row";
    EXPECT_GT(boardTop(row), boardTop(strip) + 100) << "the row took its height back";
    EXPECT_LT(messagesHigh(row), messagesHigh(strip));
    EXPECT_TRUE(showsName(berta.dump("berta.json"), "compact_row"));
}

} // namespace
} // namespace quillo::test
