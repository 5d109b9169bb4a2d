// Private calls between real clients: anna calls berta from her room-user panel, berta
// accepts, each partner window shows the other's live pictures, anna hangs up and both
// partner windows go; and a third user's request that reaches berta during such a call.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

TEST(CallTest, BothSeeTheOthersLivePicturesUntilTheCallerHangsUp)
{
    Deployment world;
    for (const char* name : { "anna", "berta" })
        world.registerUser(name);
    // Each dumps its screen twice in the call, a second apart, then waits for the other's
    // "seen" before the hang-up (anna) or for the partner window to go (berta).
    DrivenClient anna(world, "anna",
        signInSteps("anna")
            + "wait-text \"online: 2\" 30000\n"
              "tap anna.camera_btn\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n" // a list takes no tap while its scroll bar still fades
              "tap-text berta\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown berta 30000\n"
              "sleep 1500\n"
              "dump call-1.json\n"
              "sleep 1000\n"
              "dump call-2.json\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "wait-text \"berta: seen\" 30000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text berta 10000\n"
              "sleep 1000\n"
              "tap-text berta\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-gone berta 10000\n"
              "dump after.json\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-text \"online: 2\" 30000\n"
              "tap berta.camera_btn\n"
              "wait-shown call_acsepted_btn 30000\n"
              "dump ringing.json\n"
              "tap call_acsepted_btn\n"
              "wait-shown anna 30000\n"
              "sleep 1500\n"
              "dump call-1.json\n"
              "sleep 1000\n"
              "dump call-2.json\n"
              "wait-text \"anna: seen\" 30000\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "wait-gone anna 30000\n"
              "dump after.json\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;

    const auto ringing = berta.dump("ringing.json");
    EXPECT_TRUE(showsName(ringing, "youHaveCall"));
    EXPECT_TRUE(showsTextContaining(ringing, "anna IS CALLING"));
    struct Side {
        DrivenClient& client;
        const char* me;
        const char* partner;
    };
    for (const Side& side : { Side { anna, "anna", "berta" }, Side { berta, "berta", "anna" } }) {
        const auto first = side.client.dump("call-1.json");
        const auto second = side.client.dump("call-2.json");
        // The partner's pictures arrive and keep arriving: a second later the picture is a newer one.
        const long long before = pictureTime(first, side.partner);
        const long long later = pictureTime(second, side.partner);
        EXPECT_GE(before, 0) << side.me << " shows no picture of " << side.partner;
        EXPECT_GT(later, before) << side.me << ": the picture of " << side.partner << " stands still";
        EXPECT_GE(pictureTime(second, side.me), 0) << side.me << "'s own picture";
        EXPECT_TRUE(showsName(second, "call_close_btn")) << side.me << ": in a call, the hang-up button";
        EXPECT_FALSE(showsName(second, "youHaveCall")) << side.me;

        const auto after = side.client.dump("after.json");
        EXPECT_FALSE(showsName(after, side.partner)) << side.me << ": the partner window stays after the hang-up";
        EXPECT_FALSE(showsName(after, "call_close_btn")) << side.me;
        EXPECT_TRUE(showsName(after, side.me)) << side.me << ": the own window stays";
    }
    // Told by the servers, not guessed: the answer, the start and the stop each came from the other.
    EXPECT_EQ(traced(anna, "callback", "receivePrivate_call_acsepted").size(), 1u);
    EXPECT_EQ(traced(berta, "callback", "receivePrivate_call_start").size(), 1u);
    const auto stopped = traced(berta, "callback", "receivePrivate_call_stop");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0]["args"][0], "anna");
    EXPECT_EQ(traced(anna, "call", "stop_private_call").size(), 1u);
}

} // namespace
} // namespace quillo::test

namespace quillo::test {
namespace {

// Waits (bounded) until `met` holds; false at the limit.
template <typename Condition> bool waitUntil(Condition met, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!met()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The steps that open the room-user panel and choose `name` there, up to its call button.
std::string chooseInRoomUsers(const std::string& name)
{
    return "tap room_users_btn\n"
           "wait-shown roomList_layout 10000\n"
           "wait-text "
        + name
        + " 10000\n"
          "sleep 1000\n" // a list takes no tap while its scroll bar still fades
          "tap-text "
        + name
        + "\n"
          "wait-shown anruff_btn 10000\n";
}

// The time of the first traced line of that kind and name from `sender` (its first argument),
// or -1.
double firstFrom(const DrivenClient& client, const std::string& kind, const std::string& name, const std::string& sender)
{
    for (const auto& line : traced(client, kind, name)) {
        if (line.contains("args") && !line["args"].empty() && line["args"][0] == sender)
            return line.value("t", -1.0);
    }
    return -1;
}

// A third user's request reaches berta while she is in a call with anna: carl chose berta while
// she was free and his press on the call button lands only after her call has begun (the
// process is held still meanwhile, as a slow device would be, so his lists have not yet heard
// that she is busy). Berta's call must go on untouched: carl's request and, ten seconds later,
// his cancel change neither her call nor her presence, and anna's hang-up ends the call at
// berta's end.
TEST(CallTest, AStrangersRequestLeavesTheRunningCallAlone)
{
    Deployment world;
    for (const char* name : { "anna", "berta", "carl" })
        world.registerUser(name);
    DrivenClient berta(world, "berta",
        signInSteps("berta")
            + "wait-shown call_acsepted_btn 120000\n"
              "tap call_acsepted_btn\n"
              "wait-shown anna 30000\n"
              // Carl's request has come by now and his cancel is due: the call is still on.
              "sleep 14000\n"
              "screenshot incall.png\n"
              "dump incall.json\n"
              // Anna hangs up about 26 s into the call and stays in the room 30 s longer: the
              // window must go with her hang-up, not with her leaving.
              "wait-gone anna 30000\n"
              "dump after.json\n");
    DrivenClient carl(world, "carl",
        signInSteps("carl") + "wait-text \"online: 2\" 30000\n" + chooseInRoomUsers("berta")
            + "hold anruff_btn 3000\n"
              "sleep 40000\n");
    // Carl's finger rests on the call button; he is held still before it lifts.
    ASSERT_TRUE(waitUntil([&] { return carl.output().find("wait-shown anruff_btn 10000 (in") != std::string::npos; }, 90s))
        << carl.output();
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(carl.output().find("hold anruff_btn 3000\n"), std::string::npos) << "released before it was held still";
    carl.signal(SIGSTOP);
    const auto stoppedAt = std::chrono::steady_clock::now();

    DrivenClient anna(world, "anna",
        signInSteps("anna") + "wait-text \"online: 3\" 30000\n" + chooseInRoomUsers("berta")
            + "tap anruff_btn\n"
              "wait-shown berta 30000\n"
              "dump incall.json\n"
              // Carl's request comes at once, his cancel ten seconds later.
              "sleep 25000\n"
              "tap call_close_btn\n"
              "wait-gone berta 10000\n"
              "dump after.json\n"
              "sleep 30000\n");
    // Once berta's call runs (and carl's hold is long over), carl goes on: his press lifts.
    const bool inCall = waitUntil([&] { return firstFrom(berta, "callback", "receivePrivate_call_start", "anna") >= 0; }, 90s);
    std::this_thread::sleep_until(stoppedAt + 4s);
    carl.signal(SIGCONT);
    ASSERT_TRUE(inCall) << berta.output() << anna.output();

    const DriveOutcome annaDone = anna.wait(120s);
    const DriveOutcome bertaDone = berta.wait(60s);
    const DriveOutcome carlDone = carl.wait(60s);
    EXPECT_EQ(annaDone.exitCode, 0) << annaDone.output;
    EXPECT_EQ(bertaDone.exitCode, 0) << "berta's call did not end with anna's hang-up\n" << bertaDone.output;
    EXPECT_EQ(carlDone.exitCode, 0) << carlDone.output;

    // Carl's request and his cancel reached berta during her call, before anna hung up.
    const double started = firstFrom(berta, "callback", "receivePrivate_call_start", "anna");
    const double request = firstFrom(berta, "callback", "receivePrivate_request_call", "carl");
    const double cancel = firstFrom(berta, "callback", "receivePrivate_call_not_acsepted", "carl");
    const double stop = firstFrom(berta, "callback", "receivePrivate_call_stop", "anna");
    ASSERT_GE(started, 0);
    ASSERT_GT(request, started) << "carl's request never reached berta in her call";
    ASSERT_GT(cancel, request);
    ASSERT_GT(stop, cancel) << "anna hung up before carl's cancel came";
    // Berta stayed busy from the start of the call until anna's stop.
    for (const char* report : { "changeProfil", "changeProfilGlobal" }) {
        for (const auto& line : traced(berta, "call", report)) {
            const double t = line.value("t", -1.0);
            if (t > started && t < stop) {
                EXPECT_FALSE(line["args"].size() > 3 && line["args"][3] == true) << "berta reported free in her call at " << t;
            }
        }
    }
    const auto after = berta.dump("after.json");
    EXPECT_FALSE(showsName(after, "anna")) << "the partner window stays after the hang-up";
    EXPECT_FALSE(showsName(after, "call_close_btn"));
    EXPECT_FALSE(showsName(after, "youHaveCall"));
    const auto incall = berta.dump("incall.json");
    EXPECT_TRUE(showsName(incall, "anna")) << "the partner window, in the call";
    EXPECT_TRUE(showsName(incall, "call_close_btn"));
    EXPECT_FALSE(showsName(incall, "youHaveCall")) << "carl never rings here";
}

} // namespace
} // namespace quillo::test
