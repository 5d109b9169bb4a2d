// The program's life on a device, with a real client on the real servers: sent to the background
// and brought back, the frame rate given up when nothing animates, the banner, and a screen that
// turns and grows under a room without losing a control off its edge.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Whether the window of `who` shows a picture in the dump.
bool showsPicture(const nlohmann::json& scene, const std::string& who)
{
    const auto* window = findNamed(scene, who);
    if (!window)
        return false;
    std::vector<const nlohmann::json*> todo { window };
    while (!todo.empty()) {
        const auto* node = todo.back();
        todo.pop_back();
        if (node->value("class", "") == "VideoSurface" && node->value("picture", false))
            return true;
        if (auto children = node->find("children"); children != node->end() && children->is_array()) {
            for (const auto& child : *children)
                todo.push_back(&child);
        }
    }
    return false;
}

// Every shown node, depth first, with the path of names to it.
void eachNode(const nlohmann::json& node, const std::string& path,
    const std::function<void(const nlohmann::json&, const std::string&)>& visit)
{
    if (!node.is_object())
        return;
    const std::string here = path.empty() ? node.value("name", "") : path + "." + node.value("name", "");
    visit(node, here);
    if (auto children = node.find("children"); children != node.end() && children->is_array()) {
        for (const auto& child : *children)
            eachNode(child, here, visit);
    }
}

// The shown objects named like those of `name` (there should be one).
int countNamed(const nlohmann::json& scene, const std::string& name)
{
    int count = 0;
    eachNode(scene, "", [&](const nlohmann::json& node, const std::string&) { count += node.value("name", "") == name; });
    return count;
}

std::string inRoomSteps(const std::string& me)
{
    return signInSteps(me) + "wait-text \"online: 1\" 30000\n";
}

struct ArchitectureCase {
    const char* name; // a test name
    const char* architecture;
    bool sleepsVideos; // only ARM devices put their pictures to sleep in the background
};

// Named by its name in test listings (not by its bytes).
void PrintTo(const ArchitectureCase& c, std::ostream* out)
{
    *out << c.name;
}

class BackgroundAndForeground : public testing::TestWithParam<ArchitectureCase> { };

TEST_P(BackgroundAndForeground, PutsThePicturesToSleepOnlyOnArm)
{
    const ArchitectureCase& c = GetParam();
    Deployment world;
    world.registerUser("anna");
    ClientSetup setup;
    setup.extraArguments = { "--cpu-architecture", c.architecture };
    DrivenClient anna(world, "anna",
        inRoomSteps("anna")
            + "tap anna.camera_btn\n"
              "sleep 2500\n"
              "dump front.json\n"
              "background\n"
              "sleep 1500\n"
              "dump back.json\n"
              "foreground\n"
              "sleep 2500\n"
              "dump front-again.json\n",
        setup);
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;

    EXPECT_TRUE(showsPicture(anna.dump("front.json"), "anna")) << "the own camera shows before the background";
    EXPECT_EQ(showsPicture(anna.dump("back.json"), "anna"), !c.sleepsVideos);
    EXPECT_TRUE(showsPicture(anna.dump("front-again.json"), "anna")) << "the picture is back in the foreground";
    const auto trace = anna.trace();
    const auto slept = std::count_if(trace.begin(), trace.end(),
        [](const nlohmann::json& line) { return line.is_object() && line.value("type", "") == "SLEEP_VIDEOS"; });
    EXPECT_EQ(slept > 0, c.sleepsVideos);
    if (c.sleepsVideos) {
        EXPECT_EQ(anna.dump("back.json")["frameRate"], 1);
        EXPECT_EQ(anna.dump("front-again.json")["frameRate"], 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, BackgroundAndForeground,
    testing::Values(ArchitectureCase { "OnArm", "ARM", true }, ArchitectureCase { "OnX86", "x86_64", false }),
    [](const testing::TestParamInfo<ArchitectureCase>& info) { return std::string(info.param.name); });

struct PanelCase {
    const char* name; // a test name
    const char* button; // on the bar
    const char* layout; // the panel it opens
};

void PrintTo(const PanelCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameRate : public testing::TestWithParam<PanelCase> { };

// The room runs at 1 frame a second while nothing animates; a panel opened raises it to 25 for
// as long as it is open.
TEST_P(FrameRate, RisesForAPanelAndFallsWhenItCloses)
{
    const PanelCase& c = GetParam();
    Deployment world;
    world.registerUser("anna");
    DrivenClient anna(world, "anna",
        inRoomSteps("anna")
            + "sleep 1000\n"
              "dump idle.json\n"
              "tap "
            + c.button
            + "\n"
              "wait-shown "
            + c.layout
            + " 10000\n"
              "dump panel.json\n"
              "sleep 1000\n"
              "tap "
            + c.layout
            + ".close_btn\n"
              "wait-gone "
            + c.layout
            + " 10000\n"
              "dump closed.json\n");
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    EXPECT_EQ(anna.dump("idle.json")["frameRate"], 1);
    EXPECT_EQ(anna.dump("panel.json")["frameRate"], 25);
    EXPECT_EQ(anna.dump("closed.json")["frameRate"], 1);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, FrameRate,
    testing::Values(PanelCase { "Rooms", "rooms_btn", "allroomList_layout" },
        PanelCase { "RoomUsers", "room_users_btn", "roomList_layout" },
        PanelCase { "Contacts", "contact_btn", "roomList_layout" },
        PanelCase { "UserSearch", "searchUser_btn", "searchList_layout" },
        PanelCase { "Bans", "banned_users_btn", "bannedList_layout" }),
    [](const testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

// The banner is placed 110 pixels above the bottom when the room is built, keeps that place when
// the screen grows, and is not shown a second time after a jump.
TEST(Lifecycle, TheBannerIsPlacedAtTheBuildMovedOnAResizeAndShownOnce)
{
    Deployment world;
    world.registerUser("anna");
    world.createRoom("anna", "Garden", "for the roses");
    DrivenClient anna(world, "anna",
        inRoomSteps("anna")
            + "dump built.json\n"
              "resize 480 900\n"
              "sleep 1500\n"
              "dump resized.json\n"
              "tap rooms_btn\n"
              "wait-shown allroomList_layout 10000\n"
              "wait-text Garden 10000\n"
              "sleep 1000\n"
              "tap-text Garden\n"
              "wait-gone allroomList_layout 10000\n"
              "wait-text \"ROOM - Garden \" 30000\n"
              "sleep 1000\n"
              "dump jumped.json\n");
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    struct Seen {
        const char* dump;
        double height;
    };
    for (const Seen& seen : { Seen { "built.json", 800 }, Seen { "resized.json", 900 }, Seen { "jumped.json", 900 } }) {
        const auto scene = anna.dump(seen.dump);
        EXPECT_EQ(countNamed(scene, "house_banner"), 1) << seen.dump;
        const auto* banner = findNamed(scene, "house_banner");
        ASSERT_NE(banner, nullptr) << seen.dump;
        EXPECT_EQ((*banner)["x"], 30) << seen.dump;
        EXPECT_EQ((*banner)["y"], seen.height - 110) << seen.dump;
    }
}

// Portrait, then landscape, then a desktop window, while in the room: every control is drawn
// inside the stage at each size.
TEST(Lifecycle, ALiveResizeInTheRoomKeepsEveryControlOnTheStage)
{
    Deployment world;
    world.registerUser("anna");
    DrivenClient anna(world, "anna",
        inRoomSteps("anna")
            + "dump portrait.json\n"
              "resize 800 480\n"
              "sleep 1500\n"
              "dump landscape.json\n"
              "resize 1280 800\n"
              "sleep 1500\n"
              "dump desktop.json\n"
              "type inputField \"still here\"\n"
              "tap send_btn\n"
              "wait-text \"anna: still here\" 10000\n");
    const DriveOutcome done = anna.wait(90s);
    ASSERT_EQ(done.exitCode, 0) << done.output;
    struct Size {
        const char* dump;
        double width, height;
    };
    for (const Size& size :
        { Size { "portrait.json", 480, 800 }, Size { "landscape.json", 800, 480 }, Size { "desktop.json", 1280, 800 } }) {
        const auto scene = anna.dump(size.dump);
        ASSERT_EQ(scene["width"], size.width) << size.dump;
        int controls = 0;
        eachNode(scene, "", [&](const nlohmann::json& node, const std::string& path) {
            const std::string name = node.value("name", "");
            const bool control = name.ends_with("_btn") || node.value("input", false);
            if (!control)
                return;
            ++controls;
            const double x = node.value("x", 0.0), y = node.value("y", 0.0);
            const double w = node.value("width", 0.0), h = node.value("height", 0.0);
            EXPECT_GT(w, 0) << size.dump << ": " << path;
            EXPECT_GE(x, -0.5) << size.dump << ": " << path;
            EXPECT_GE(y, -0.5) << size.dump << ": " << path;
            EXPECT_LE(x + w, size.width + 0.5) << size.dump << ": " << path;
            EXPECT_LE(y + h, size.height + 0.5) << size.dump << ": " << path;
        });
        EXPECT_GE(controls, 8) << size.dump << ": the room's controls are not in the dump";
    }
}

} // namespace
} // namespace quillo::test
