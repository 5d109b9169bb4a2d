// Private calls between two real clients, from the ring to the end, each asserting what the
// other end shows and what each person hears (the tones in the trace): the calls that are never
// answered (declined, cancelled, let ring out, never rung), and the answered ones with every way
// a call can end.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRing = "Telephone";
constexpr const char* kWait = "telephonWaitSound";
constexpr const char* kHangUp = "telephonHangupSound";
constexpr double kToneTimerMs = 10000; // the ring's and the wait's own timers

// One play of a tone as the trace tells it; `stop` is -1 when it was never stopped.
struct Tone {
    double start { 0 };
    double stop { -1 };
};

std::vector<Tone> tones(const DrivenClient& client, const std::string& name)
{
    std::vector<Tone> played;
    for (const auto& line : client.trace()) {
        if (!line.is_object() || line.value("kind", "") != "sound" || line.value("name", "") != name)
            continue;
        if (line.value("action", "") == "start")
            played.push_back({ line.value("t", 0.0), -1 });
        else if (!played.empty() && played.back().stop < 0)
            played.back().stop = line.value("t", 0.0);
    }
    return played;
}

// The time of the first callback or call of that name, or -1.
double firstTime(const DrivenClient& client, const std::string& kind, const std::string& name)
{
    const auto lines = traced(client, kind, name);
    return lines.empty() ? -1 : lines.front().value("t", -1.0);
}

// The frame the dump shows for a two-frame button, or 0 when it is not shown.
int frameOf(const nlohmann::json& scene, const std::string& name)
{
    const auto* found = findNamed(scene, name);
    return found ? found->value("frame", 1) : 0;
}

// Signed in, in the Lobby with the other.
std::string inLobbySteps(const std::string& me)
{
    return signInSteps(me) + "wait-text \"online: 2\" 30000\n";
}

// Opens the room-user panel, picks `user` and presses the call button.
std::string pressCallSteps(const std::string& user)
{
    return "tap room_users_btn\n"
           "wait-shown roomList_layout 10000\n"
           "wait-text "
        + user
        + " 10000\n"
          "sleep 1000\n" // a list takes no tap while its scroll bar still fades
          "tap-text "
        + user
        + "\n"
          "wait-shown anruff_btn 10000\n"
          "tap anruff_btn\n";
}

// The steps that open the rooms panel and go to `room` from it.
std::string goToRoomSteps(const std::string& room)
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

// ── calls that are never answered ──

enum class Ending {
    Declined, // berta presses call_not_acsepted_btn
    CallerCancels, // anna presses the call button again while it rings
    NobodyAnswers, // both 10-second timers run out
    CalleeBusy, // berta has a panel open: she never rings, anna's wait runs out
};

struct UnansweredCase {
    const char* name; // a test name
    Ending ending;
    std::string annaSteps; // after she pressed the call button and heard the wait tone
    std::string bertaSteps; // after she is in the Lobby with anna
};

// Named by its name in test listings (not by its bytes).
void PrintTo(const UnansweredCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<UnansweredCase> unansweredCases()
{
    const std::string ringing = "wait-shown call_not_acsepted_btn 30000\n"
                                "wait-sound Telephone 5000\n"
                                "dump ringing.json\n";
    return {
        { "Declined", Ending::Declined,
            "wait-sound telephonHangupSound 30000\n"
            "wait-no-sound 5000\n"
            "dump ended.json\n"
            "sleep 9000\n"
            "wait-no-sound 0\n",
            ringing
                + "tap call_not_acsepted_btn\n"
                  "wait-sound telephonHangupSound 3000\n"
                  "wait-gone youHaveCall 3000\n"
                  "wait-no-sound 5000\n"
                  "dump ended.json\n" },
        { "CancelledByTheCaller", Ending::CallerCancels,
            "sleep 2500\n"
            "tap anruff_btn\n"
            "wait-sound telephonHangupSound 3000\n"
            "wait-no-sound 5000\n"
            "dump ended.json\n"
            "sleep 9000\n"
            "wait-no-sound 0\n",
            ringing
                + "wait-gone youHaveCall 30000\n"
                  "wait-sound telephonHangupSound 3000\n"
                  "wait-no-sound 5000\n"
                  "dump ended.json\n" },
        { "NobodyAnswers", Ending::NobodyAnswers,
            "wait-sound telephonHangupSound 30000\n"
            "wait-no-sound 5000\n"
            "dump ended.json\n",
            ringing
                + "wait-gone youHaveCall 30000\n"
                  "wait-sound telephonHangupSound 3000\n"
                  "wait-no-sound 5000\n"
                  "sleep 3000\n" // the caller's cancel comes at her own 10-s mark
                  "dump ended.json\n" },
        { "TheCalleeHasAPanelOpen", Ending::CalleeBusy,
            "wait-sound telephonHangupSound 30000\n"
            "wait-no-sound 5000\n"
            "dump ended.json\n",
            "type inputField ready\n"
            "tap send_btn\n"
            "tap room_users_btn\n"
            "wait-shown roomList_layout 10000\n"
            "sleep 15000\n" // anna calls meanwhile (within a few seconds of "ready")
            "wait-gone youHaveCall 0\n"
            "wait-no-sound 0\n"
            "dump ended.json\n" },
    };
}

class UnansweredCall : public testing::TestWithParam<UnansweredCase> { };

// anna calls berta; berta's phone (normally) rings; the call ends unanswered. Where anna's own
// timer does not end it, she waits until it would have run out, so that a stray cancel would
// show in the trace.
TEST_P(UnansweredCall, EndsOnBothSidesWithTheRightTones)
{
    const UnansweredCase& c = GetParam();
    {
        Deployment world;
        world.registerUser("anna");
        world.registerUser("berta");
        const std::string annaStart = c.ending == Ending::CalleeBusy
            ? inLobbySteps("anna") + "wait-text \"berta: ready\" 30000\nsleep 2000\n"
            : inLobbySteps("anna");
        DrivenClient anna(
            world, "anna", annaStart + pressCallSteps("berta") + "wait-sound telephonWaitSound 3000\n" + c.annaSteps);
        DrivenClient berta(world, "berta", inLobbySteps("berta") + c.bertaSteps);
        const DriveOutcome annaDone = anna.wait(120s);
        const DriveOutcome bertaDone = berta.wait(120s);
        ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
        ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

        // anna heard the wait tone once, then the hang-up tone, then nothing.
        const auto waits = tones(anna, kWait);
        ASSERT_EQ(waits.size(), 1u);
        ASSERT_GE(waits[0].stop, 0) << "anna's wait tone never stopped";
        const auto annaHangUps = tones(anna, kHangUp);
        ASSERT_EQ(annaHangUps.size(), 1u);
        EXPECT_GE(annaHangUps[0].start, waits[0].stop);
        EXPECT_TRUE(tones(anna, kRing).empty());
        // Her call button is back in call mode, her panel still open.
        const auto annaEnded = anna.dump("ended.json");
        EXPECT_EQ(frameOf(annaEnded, "anruff_btn"), 1);
        EXPECT_FALSE(showsName(annaEnded, "call_close_btn")) << "anna: the hang-up button stays after the call";

        const auto bertaEnded = berta.dump("ended.json");
        EXPECT_FALSE(showsName(bertaEnded, "youHaveCall"));
        const auto rings = tones(berta, kRing);
        const double cancelled = firstTime(berta, "callback", "receivePrivate_call_not_acsepted");
        const auto sentCancel = traced(anna, "call", "private_call_not_acsepted");
        if (c.ending == Ending::CalleeBusy) {
            // The request reached berta and was dropped: no window, no ring, no answer.
            EXPECT_EQ(traced(berta, "callback", "receivePrivate_request_call").size(), 1u);
            EXPECT_TRUE(rings.empty()) << "berta rang with a panel open";
            EXPECT_TRUE(tones(berta, kHangUp).empty());
            EXPECT_TRUE(traced(berta, "call", "private_call_not_acsepted").empty());
            EXPECT_TRUE(traced(berta, "call", "update_partner").empty());
        } else {
            EXPECT_TRUE(showsTextContaining(berta.dump("ringing.json"), "anna IS CALLING"));
            ASSERT_EQ(rings.size(), 1u);
            ASSERT_GE(rings[0].stop, 0) << "berta's ring never stopped";
            const auto bertaHangUps = tones(berta, kHangUp);
            // Each end of the ring plays the hang-up tone: where the ring ran out and the
            // caller's cancel came after it, the tone starts again at the cancel.
            ASSERT_GE(bertaHangUps.size(), 1u);
            EXPECT_LE(bertaHangUps.size(), c.ending == Ending::NobodyAnswers ? 2u : 1u);
            EXPECT_GE(bertaHangUps[0].start, rings[0].stop);
            EXPECT_TRUE(tones(berta, kWait).empty());
        }
        switch (c.ending) {
        case Ending::Declined:
            // berta's refusal stopped anna's wait, well before its own timer; anna sent nothing.
            EXPECT_EQ(traced(berta, "call", "private_call_not_acsepted").size(), 1u);
            ASSERT_GE(firstTime(anna, "callback", "receivePrivate_call_not_acsepted"), 0);
            EXPECT_GE(waits[0].stop, firstTime(anna, "callback", "receivePrivate_call_not_acsepted"));
            EXPECT_LT(waits[0].stop - waits[0].start, kToneTimerMs);
            EXPECT_TRUE(sentCancel.empty()) << "anna cancelled a call already refused";
            EXPECT_LT(rings[0].stop - rings[0].start, kToneTimerMs);
            break;
        case Ending::CallerCancels:
            // anna's press sent the cancel; it ended berta's ring before the ring's own timer.
            ASSERT_EQ(sentCancel.size(), 1u);
            EXPECT_LT(waits[0].stop - waits[0].start, kToneTimerMs);
            ASSERT_GE(cancelled, 0);
            EXPECT_GE(rings[0].stop, cancelled);
            EXPECT_LT(rings[0].stop - rings[0].start, kToneTimerMs);
            break;
        case Ending::NobodyAnswers:
            // Each end gave up at its own 10-s mark; anna's cancel freed berta.
            EXPECT_GE(waits[0].stop - waits[0].start, kToneTimerMs - 1);
            ASSERT_EQ(sentCancel.size(), 1u);
            EXPECT_GE(cancelled, 0) << "berta never learnt that anna gave up";
            EXPECT_GE(rings[0].stop - rings[0].start, kToneTimerMs - 1500); // whichever came first
            EXPECT_TRUE(traced(berta, "call", "private_call_not_acsepted").empty());
            break;
        case Ending::CalleeBusy:
            EXPECT_GE(waits[0].stop - waits[0].start, kToneTimerMs - 1);
            ASSERT_EQ(sentCancel.size(), 1u);
            EXPECT_TRUE(traced(anna, "callback", "receivePrivate_call_not_acsepted").empty());
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CallFlows, UnansweredCall, testing::ValuesIn(unansweredCases()),
    [](const testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.name); });

// ── calls that were answered, and how they end ──

// Both sign in; anna calls, berta accepts; each waits for the partner window, dumps it and says
// "in call", and waits for the other's "in call" — so both are in the call before anything else.
std::string answeredCallSteps(const std::string& me, bool caller)
{
    const std::string other = caller ? "berta" : "anna";
    std::string steps = inLobbySteps(me);
    if (caller)
        steps += pressCallSteps("berta") + "wait-sound telephonWaitSound 3000\n";
    else
        steps += "wait-shown call_acsepted_btn 30000\n"
                 "wait-sound Telephone 5000\n"
                 "tap call_acsepted_btn\n";
    return steps + "wait-shown " + other
        + " 30000\n"
          "wait-shown call_close_btn 10000\n"
          "wait-no-sound 5000\n"
          "dump in-call.json\n"
          "type inputField \"in call\"\n"
          "tap send_btn\n"
          "wait-text \""
        + other + ": in call\" 30000\n";
}

struct EndingCase {
    const char* name; // a test name
    bool annaEnds; // else berta ends it
    std::string endSteps; // what the one who ends does
    bool enderStaysInRoom; // else the ender is out of the Lobby (network change, jump)
    const char* enderCall; // the call the ender's client makes, or null
};

// Named by its name in test listings (not by its bytes).
void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<EndingCase> endingCases()
{
    return {
        { "TheCalleeHangsUpFromTheMenu", false,
            "tap room_users_btn\n"
            "wait-shown roomList_layout 10000\n"
            "wait-text anna 10000\n"
            "sleep 1000\n"
            "tap-text anna\n"
            "wait-shown anruff_btn 10000\n"
            "tap anruff_btn\n",
            true, "stop_private_call" },
        { "TheCallerHangsUpOnTheBoard", true, "tap call_close_btn\n", true, "stop_private_call" },
        { "TheCalleeHangsUpOnTheBoard", false, "tap call_close_btn\n", true, "stop_private_call" },
        { "TheCallersNetworkChanges", true, "network-change\nwait-text \"Internet connection OK\" 30000\n", false, nullptr },
        { "TheCalleeJumpsToAnotherRoom", false, goToRoomSteps("Garden"), false, nullptr },
        { "TheCallerJumpsToAnotherRoom", true, goToRoomSteps("Garden"), false, nullptr },
    };
}

class AnsweredCall : public testing::TestWithParam<EndingCase> { };

TEST_P(AnsweredCall, EndsOnBothSidesHoweverItIsEnded)
{
    const EndingCase& c = GetParam();
    {
        Deployment world;
        world.registerUser("anna");
        world.registerUser("berta");
        world.createRoom("anna", "Garden", "for the roses");
        const std::string ender = c.annaEnds ? "anna" : "berta";
        const std::string other = c.annaEnds ? "berta" : "anna";
        // The ender ends the call and looks at what is left; the other waits for the partner
        // window to go.
        // Where the ender stays in the room, it stays until the other has looked.
        const std::string enderSteps = c.endSteps + "wait-gone " + other
            + " 10000\n"
              "wait-gone call_close_btn 10000\n"
              "wait-no-sound 5000\n"
              "dump ended.json\n"
            + (c.enderStaysInRoom ? "wait-text \"" + other + ": looked\" 30000\n" : "");
        const std::string otherSteps = "wait-gone " + ender
            + " 30000\n"
              "wait-gone call_close_btn 10000\n"
              "wait-no-sound 5000\n"
              "dump ended.json\n"
            + std::string(c.enderStaysInRoom ? "type inputField looked\ntap send_btn\nsleep 500\n" : "");
        DrivenClient anna(world, "anna", answeredCallSteps("anna", true) + (c.annaEnds ? enderSteps : otherSteps));
        DrivenClient berta(world, "berta", answeredCallSteps("berta", false) + (c.annaEnds ? otherSteps : enderSteps));
        const DriveOutcome annaDone = anna.wait(120s);
        const DriveOutcome bertaDone = berta.wait(120s);
        ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
        ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

        // The set-up as heard: anna's wait tone and berta's ring each once, both ended by the
        // answer (anna's when the acceptance came, berta's at her press) with the hang-up tone.
        const auto waits = tones(anna, kWait);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits[0].stop, firstTime(anna, "callback", "receivePrivate_call_acsepted"));
        const auto rings = tones(berta, kRing);
        ASSERT_EQ(rings.size(), 1u);
        ASSERT_GE(rings[0].stop, 0);
        ASSERT_GE(firstTime(berta, "call", "private_call_acsepted"), 0);
        EXPECT_GE(rings[0].stop, firstTime(berta, "call", "private_call_acsepted"));
        EXPECT_LT(rings[0].stop - rings[0].start, kToneTimerMs);
        // (At the answer the menu bar and the controller each play it, in the same turn as the
        // looped tone stops: the first may start a moment before.)
        for (DrivenClient* client : { &anna, &berta }) {
            const auto hangUps = tones(*client, kHangUp);
            ASSERT_FALSE(hangUps.empty());
            EXPECT_GE(hangUps[0].start, (client == &anna ? waits[0].stop : rings[0].stop) - 100);
        }

        DrivenClient& enderClient = c.annaEnds ? anna : berta;
        DrivenClient& otherClient = c.annaEnds ? berta : anna;
        for (DrivenClient* client : { &anna, &berta }) {
            const bool isAnna = client == &anna;
            const std::string me = isAnna ? "anna" : "berta";
            const std::string partner = isAnna ? "berta" : "anna";
            const auto inCall = client->dump("in-call.json");
            EXPECT_TRUE(showsName(inCall, partner)) << me;
            EXPECT_TRUE(showsName(inCall, "call_close_btn")) << me;
            const auto ended = client->dump("ended.json");
            EXPECT_FALSE(showsName(ended, partner)) << me << ": the partner window stays";
            EXPECT_FALSE(showsName(ended, "call_close_btn")) << me << ": the hang-up button stays";
            EXPECT_FALSE(showsName(ended, "youHaveCall")) << me;
            // Every looped tone stopped; no ring at the caller, no wait at the callee.
            for (const char* looped : { kRing, kWait }) {
                for (const Tone& tone : tones(*client, looped))
                    EXPECT_GE(tone.stop, 0) << me << ": " << looped << " never stopped";
            }
            EXPECT_EQ(tones(*client, isAnna ? kRing : kWait).size(), 0u) << me;
        }
        // What the other end was told, and by whom.
        if (c.enderCall) {
            EXPECT_EQ(traced(enderClient, "call", c.enderCall).size(), 1u);
            const auto stopped = traced(otherClient, "callback", "receivePrivate_call_stop");
            ASSERT_EQ(stopped.size(), 1u);
            EXPECT_EQ(stopped[0]["args"][0], ender);
            // The other answers that the call stopped, which changes nothing at the ender.
            EXPECT_EQ(traced(otherClient, "call", "call_stoped").size(), 1u);
            EXPECT_TRUE(showsName(enderClient.dump("ended.json"), ender)) << "the own window stays";
        } else {
            // The ender left the room: the server told the other that the ender was gone.
            EXPECT_TRUE(traced(otherClient, "call", "stop_private_call").empty());
            const auto removed = traced(otherClient, "callback", "removeuser");
            EXPECT_FALSE(removed.empty()) << "the other never heard that the ender left";
        }
        EXPECT_TRUE(showsName(otherClient.dump("ended.json"), other)) << "the other's own window stays";
        EXPECT_TRUE(showsTextContaining(otherClient.dump("ended.json"), c.enderStaysInRoom ? "online: 2" : "online: 1"));
    }
}

INSTANTIATE_TEST_SUITE_P(CallFlows, AnsweredCall, testing::ValuesIn(endingCases()),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// ── in a call ──

// The routed events of that type in a client's trace.
std::vector<nlohmann::json> routed(const DrivenClient& client, const std::string& type)
{
    std::vector<nlohmann::json> found;
    for (const auto& line : client.trace()) {
        if (line.is_object() && line.value("kind", "") == "event" && line.value("type", "") == type)
            found.push_back(line);
    }
    return found;
}

// berta's camera is off when the call starts; she turns it on and off again, and anna's window
// of her shows her picture and loses it. Each dumps or acts only after the other said so.
TEST(CallFlows, ThePartnersPictureShowsAndGoesWithTheirCamera)
{
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    DrivenClient anna(world, "anna",
        answeredCallSteps("anna", true)
            + "sleep 1500\n"
              "dump camera-off.json\n"
              "type inputField looked\n"
              "tap send_btn\n"
              "wait-text \"berta: camera on\" 30000\n"
              "sleep 3000\n"
              "dump camera-on-1.json\n"
              "sleep 1000\n"
              "dump camera-on-2.json\n"
              "type inputField \"looked again\"\n"
              "tap send_btn\n"
              "wait-text \"berta: camera off\" 30000\n"
              "sleep 1500\n"
              "dump camera-off-again.json\n"
              "type inputField done\n"
              "tap send_btn\n"
              "sleep 500\n");
    DrivenClient berta(world, "berta",
        answeredCallSteps("berta", false)
            + "wait-text \"anna: looked\" 30000\n"
              "tap berta.camera_btn\n"
              "type inputField \"camera on\"\n"
              "tap send_btn\n"
              "wait-text \"anna: looked again\" 30000\n"
              "tap berta.camera_btn\n"
              "type inputField \"camera off\"\n"
              "tap send_btn\n"
              "wait-text \"anna: done\" 30000\n"
              "dump own.json\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    EXPECT_TRUE(showsName(anna.dump("camera-off.json"), "berta"));
    EXPECT_EQ(pictureTime(anna.dump("camera-off.json"), "berta"), -1) << "a picture of berta before her camera is on";
    const long long first = pictureTime(anna.dump("camera-on-1.json"), "berta");
    const long long later = pictureTime(anna.dump("camera-on-2.json"), "berta");
    EXPECT_GE(first, 0) << "anna shows no picture of berta with her camera on";
    EXPECT_GT(later, first) << "berta's picture stands still at anna";
    EXPECT_TRUE(showsName(anna.dump("camera-off-again.json"), "berta")) << "the partner window goes with the camera";
    EXPECT_EQ(pictureTime(anna.dump("camera-off-again.json"), "berta"), -1)
        << "berta's picture stays at anna after her camera is off";
    // Told through the server, each once.
    EXPECT_EQ(traced(berta, "call", "camera_on").size(), 1u);
    EXPECT_EQ(traced(berta, "call", "camera_off").size(), 1u);
    EXPECT_EQ(traced(anna, "callback", "receiveCamera_on").size(), 1u);
    EXPECT_EQ(traced(anna, "callback", "receiveCamera_off").size(), 1u);
    EXPECT_EQ(pictureTime(berta.dump("own.json"), "berta"), -1) << "berta's own window with her camera off";
}

// berta has two cameras and switches in the call: she publishes again, and anna's picture of
// her keeps coming.
TEST(CallFlows, ACameraSwitchInACallKeepsThePartnersPictureComing)
{
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    ClientSetup twoCameras;
    twoCameras.extraArguments = { "--cameras", "2" };
    DrivenClient anna(world, "anna",
        answeredCallSteps("anna", true)
            + "sleep 1500\n"
              "dump before.json\n"
              "type inputField switch\n"
              "tap send_btn\n"
              "wait-text \"berta: switched\" 30000\n"
              "sleep 2000\n"
              "dump after-1.json\n"
              "sleep 1000\n"
              "dump after-2.json\n"
              "type inputField done\n"
              "tap send_btn\n"
              "sleep 500\n");
    std::string bertaSteps = answeredCallSteps("berta", false);
    // Her camera on before the call, so that the call starts with her picture.
    bertaSteps.insert(bertaSteps.find("wait-shown call_acsepted_btn"), "tap berta.camera_btn\n");
    DrivenClient berta(world, "berta",
        bertaSteps
            + "wait-text \"anna: switch\" 30000\n"
              "wait-shown camerachange_btn 0\n"
              "tap camerachange_btn\n"
              "type inputField switched\n"
              "tap send_btn\n"
              "wait-text \"anna: done\" 30000\n",
        twoCameras);
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const long long before = pictureTime(anna.dump("before.json"), "berta");
    const long long first = pictureTime(anna.dump("after-1.json"), "berta");
    const long long later = pictureTime(anna.dump("after-2.json"), "berta");
    // The new camera's pictures count their own time: they differ from the last one before the
    // switch and move on.
    EXPECT_GE(before, 0);
    EXPECT_GE(first, 0) << "anna lost berta's picture at the switch";
    EXPECT_NE(first, before);
    EXPECT_GT(later, first) << "berta's picture stands still at anna after the switch";
    EXPECT_EQ(routed(berta, "SWITCH_CAM").size(), 1u);
    // Published at the accept and again at the switch.
    EXPECT_EQ(routed(berta, "PUBLISH_STREAM").size(), 2u);
}

// anna calls, and while berta's phone rings anna goes to another room: berta's ring ends at
// once with the hang-up tone, and anna hears nothing in her new room.
TEST(CallFlows, AJumpWhileItRingsEndsTheCallAtBothEnds)
{
    Deployment world;
    world.registerUser("anna");
    world.registerUser("berta");
    world.createRoom("anna", "Garden", "for the roses");
    DrivenClient anna(world, "anna",
        inLobbySteps("anna") + pressCallSteps("berta")
            + "wait-sound telephonWaitSound 3000\n"
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
            + goToRoomSteps("Garden")
            + "wait-no-sound 5000\n"
              "dump garden.json\n"
              "sleep 9000\n" // past the wait's own timer
              "wait-no-sound 0\n"
              "dump later.json\n");
    DrivenClient berta(world, "berta",
        inLobbySteps("berta")
            + "wait-shown call_acsepted_btn 30000\n"
              "wait-sound Telephone 5000\n"
              "wait-gone youHaveCall 30000\n"
              "wait-sound telephonHangupSound 3000\n"
              "wait-no-sound 5000\n"
              "dump ended.json\n"
              "wait-text \"online: 1\" 10000\n");
    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(120s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const auto rings = tones(berta, kRing);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_GE(rings[0].stop, 0);
    EXPECT_LT(rings[0].stop - rings[0].start, kToneTimerMs) << "berta rang on after anna had left";
    EXPECT_FALSE(showsName(berta.dump("ended.json"), "youHaveCall"));
    const auto waits = tones(anna, kWait);
    ASSERT_EQ(waits.size(), 1u);
    ASSERT_GE(waits[0].stop, 0);
    EXPECT_LT(waits[0].stop - waits[0].start, kToneTimerMs) << "anna's wait tone played on in the new room";
    for (const char* dump : { "garden.json", "later.json" }) {
        const auto garden = anna.dump(dump);
        EXPECT_TRUE(showsTextContaining(garden, "ROOM - Garden")) << dump;
        EXPECT_FALSE(showsName(garden, "call_close_btn")) << dump;
        EXPECT_FALSE(showsName(garden, "berta")) << dump;
    }
}

} // namespace
} // namespace quillo::test
