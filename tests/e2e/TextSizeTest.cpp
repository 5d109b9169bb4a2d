// The text size: at --text-size F the window shows the stage F times larger and the layouts
// lay out for a stage F times smaller, so every text (with the controls around it) grows and
// none is cut by its box or pushed off the stage — checked on the sign-in, the room and the
// rooms panel of a real client against the real servers.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

struct TextSize {
    const char* window;
    const char* factor;
    double stageWidth, stageHeight; // the window's size over the factor
};
void PrintTo(const TextSize& size, std::ostream* out)
{
    *out << size.window << " at " << size.factor;
}

// The PNG's width and height, from its header.
std::pair<int, int> pngSize(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto word
        = [&header](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
    return { word(16), word(20) };
}

class TextSizeTest : public testing::TestWithParam<TextSize> { };

TEST_P(TextSizeTest, TextsGrowWithTheirControlsAndNoneIsCut)
{
    const TextSize size = GetParam();
    Deployment world;
    world.registerUser("anna");
    ClientSetup setup;
    setup.size = size.window;
    setup.extraArguments = { "--text-size", size.factor };
    DrivenClient anna(world, "anna",
        "wait-text \"Internet connection OK\" 30000\n"
        "dump login.json\n"
        "screenshot login.png\n"
            + signInSteps("anna").substr(std::string("wait-text \"Internet connection OK\" 30000\n").size())
            + "wait-text \"online: 1\" 30000\n"
              "dump room.json\n"
              "screenshot room.png\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Lobby 10000\n"
              "dump rooms.json\n"
              "screenshot rooms.png\n",
        setup);
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    for (const char* screen : { "login", "room", "rooms" }) {
        const auto scene = anna.dump(std::string(screen) + ".json");
        EXPECT_NEAR(scene["width"].get<double>(), size.stageWidth, 1) << screen;
        EXPECT_NEAR(scene["height"].get<double>(), size.stageHeight, 1) << screen;
        for (const auto& problem : textsCutOrOffStage(scene, size.stageWidth, size.stageHeight))
            ADD_FAILURE() << screen << ": " << problem;
        // The picture is the window's size: the stage drawn larger.
        const auto [w, h] = pngSize(anna.file(std::string(screen) + ".png"));
        EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), size.window) << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, TextSizeTest,
    testing::Values(TextSize { "960x1600", "2", 480, 800 }, TextSize { "1280x800", "1.5", 853.33, 533.33 },
        TextSize { "720x1200", "1.5", 480, 800 }));

} // namespace
} // namespace quillo::test
