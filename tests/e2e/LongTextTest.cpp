// Long and odd text in the real program: names of the longest length the registration takes,
// in the widest letters, in the call window, the chat header and the video labels; lines in
// right-to-left scripts and in mixed directions on the other client's board. Nothing may be
// cut by its box or reach off the stage (the dump gives each text's own width next to its box).
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Twenty characters, the most the registration screen takes: the widest capitals, and a
// hyphenated name of ordinary letters.
const std::string kWide = "WMWMWMWMWMWMWMWMWMWM";
const std::string kLong = "Maximiliane-Rosalind";

std::string problemsIn(const nlohmann::json& scene, const std::string& name, double width, double height)
{
    const auto* part = findNamed(scene, name);
    if (!part)
        return name + " is not shown\n";
    std::string out;
    for (const auto& problem : textsCutOrOffStage(*part, width, height))
        out += problem + "\n";
    return out;
}

struct Size {
    const char* text;
    double width, height;
};
void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.text;
}

class LongTextTest : public testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        for (const std::string& name : { kWide, kLong })
            world.registerUser(name);
    }
    Deployment world;
};

TEST_P(LongTextTest, LongNamesFitTheCallWindowTheChatHeaderAndTheVideoLabels)
{
    const Size size = GetParam();
    ClientSetup setup;
    setup.size = size.text;
    // The wide name chats privately with the long one and calls her; she answers.
    DrivenClient wide(world, "wide",
        signInSteps(kWide)
            + "wait-text \"online: 2\" 30000\n"
              "tap privat_chat_btn\n"
              "wait-shown chatList_layout 10000\n"
              "wait-text "
            + kLong
            + " 10000\n"
              "sleep 1000\n"
              "tap-text "
            + kLong
            + "\n"
              "wait-text \"Privat chat with "
            + kLong
            + "\" 10000\n"
              "dump header.json\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text "
            + kLong
            + " 10000\n"
              "sleep 1000\n"
              "tap-text "
            + kLong
            + "\n"
              "wait-shown anruff_btn 10000\n"
              "tap anruff_btn\n"
              "wait-shown "
            + kLong
            + " 30000\n"
              "sleep 1000\n"
              "dump call.json\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "wait-text \""
            + kLong
            + ": seen\" 30000\n"
              "tap call_close_btn\n"
              "wait-gone "
            + kLong + " 10000\n",
        setup);
    DrivenClient longName(world, "long",
        signInSteps(kLong)
            + "wait-shown call_acsepted_btn 60000\n"
              "dump ringing.json\n"
              "tap call_acsepted_btn\n"
              "wait-shown "
            + kWide
            + " 30000\n"
              "sleep 1000\n"
              "dump call.json\n"
              "wait-text \""
            + kWide
            + ": seen\" 30000\n"
              "type inputField seen\n"
              "tap send_btn\n"
              "wait-gone "
            + kWide + " 30000\n",
        setup);
    const DriveOutcome wideDone = wide.wait(120s);
    const DriveOutcome longDone = longName.wait(120s);
    ASSERT_EQ(wideDone.exitCode, 0) << wideDone.output;
    ASSERT_EQ(longDone.exitCode, 0) << longDone.output;

    const double w = size.width, h = size.height;
    const auto header = wide.dump("header.json");
    EXPECT_TRUE(showsTextContaining(header, "Privat chat with " + kLong));
    EXPECT_EQ(problemsIn(header, "chatWhoTxt", w, h), "");
    // ... and ends before the language button beside it.
    const auto* who = findNamed(header, "chatWhoTxt");
    const auto* language = findNamed(header, "language_btn");
    ASSERT_TRUE(who && language);
    EXPECT_LE(who->value("x", 0.0) + who->value("textWidth", 0.0), language->value("x", 0.0) + 0.5) << who->dump();
    const auto ringing = longName.dump("ringing.json");
    EXPECT_TRUE(showsTextContaining(ringing, kWide + " IS CALLING"));
    EXPECT_EQ(problemsIn(ringing, "youHaveCall", w, h), "");
    // Each sees the other's video window, labelled with the name: whole, or its start ending in
    // an ellipsis where the label is too narrow even for the smaller letters.
    const auto wideCall = wide.dump("call.json");
    const auto longCall = longName.dump("call.json");
    const auto labelled = [](const nlohmann::json& scene, const std::string& who) {
        const auto* window = findNamed(scene, who);
        const auto* label = window ? findNamed(*window, "username_txt") : nullptr;
        if (!label)
            return false;
        std::string text = label->value("text", "");
        const std::string ellipsis = "\u2026";
        if (text == who)
            return true;
        if (text.size() <= ellipsis.size() || !text.ends_with(ellipsis))
            return false;
        text.resize(text.size() - ellipsis.size());
        return text.size() >= 8 && who.starts_with(text);
    };
    for (const std::string& who : { kWide, kLong }) {
        EXPECT_TRUE(labelled(wideCall, who)) << who;
        EXPECT_TRUE(labelled(longCall, who)) << who;
    }
    EXPECT_EQ(problemsIn(wideCall, kLong, w, h), "");
    EXPECT_EQ(problemsIn(wideCall, kWide, w, h), "");
    EXPECT_EQ(problemsIn(longCall, kWide, w, h), "");
    EXPECT_EQ(problemsIn(longCall, kLong, w, h), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongTextTest,
    testing::Values(Size { "480x800", 480, 800 }, Size { "800x480", 800, 480 }, Size { "1280x800", 1280, 800 }),
    [](const testing::TestParamInfo<Size>& info) {
        return std::string("s") + std::to_string(int(info.param.width)) + "x" + std::to_string(int(info.param.height));
    });

TEST(OddTextTest, RightToLeftAndMixedLinesReachTheOtherBoardWhole)
{
    Deployment world;
    for (const char* name : { "anna", "berta" })
        world.registerUser(name);
    const std::vector<std::string> lines {
        "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", // Hebrew
        "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", // Arabic
        "meet at 10 \u05d1\u05e9\u05e2\u05d4 \u0627\u0644\u0639\u0627\u0634\u0631\u0629 ok?", // mixed
    };
    std::string say;
    for (const auto& line : lines)
        say += "type inputField \"" + line + "\"\ntap send_btn\n";
    DrivenClient anna(
        world, "anna", signInSteps("anna") + "wait-text \"online: 2\" 30000\n" + say + "wait-text \"berta: read\" 30000\n");
    DrivenClient berta(world, "berta",
        signInSteps("berta") + "wait-text \"online: 2\" 30000\n" + "wait-text \"anna: " + lines.back() + "\" 30000\n"
            + "dump read.json\n"
              "type inputField read\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome bertaDone = berta.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(bertaDone.exitCode, 0) << bertaDone.output;
    const auto read = berta.dump("read.json");
    for (const auto& line : lines)
        EXPECT_TRUE(showsTextContaining(read, "anna: " + line)) << line;
    EXPECT_EQ(problemsIn(read, "chat_board", 480, 800), "");
    const auto heard = traced(berta, "callback", "receivePublicMsg");
    std::vector<std::string> texts;
    for (const auto& line : heard) {
        if (line["args"][0] == "anna")
            texts.push_back(line["args"][1].get<std::string>());
    }
    EXPECT_EQ(texts, lines) << "each line as written, in order";
}

} // namespace
} // namespace quillo::test
