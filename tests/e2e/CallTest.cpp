// A private call between two real clients: anna calls berta from her room-user panel, berta
// accepts, each partner window shows the other's live pictures, anna hangs up and both
// partner windows go.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// The time of the picture the window of `who` shows in a dump, or -1 without one.
long long pictureTime(const nlohmann::json& scene, const std::string& who)
{
    const auto* window = findNamed(scene, who);
    if (!window)
        return -1;
    std::vector<const nlohmann::json*> todo { window };
    while (!todo.empty()) {
        const auto* node = todo.back();
        todo.pop_back();
        if (node->value("class", "") == "VideoSurface" && node->value("picture", false))
            return node->value("pictureTime", -1LL);
        if (auto children = node->find("children"); children != node->end() && children->is_array()) {
            for (const auto& child : *children)
                todo.push_back(&child);
        }
    }
    return -1;
}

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
