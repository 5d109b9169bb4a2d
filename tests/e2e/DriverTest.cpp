// The driver of the real program: bad scripts end clearly, at once or by their bound, and a
// failure leaves the picture and the scene beside the script.
#include "E2eDeployment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// One Deployment, with its two servers, serves the whole suite, so each test gives its client a
// name of its own. That name picks the folder client-<name>, where the script, the log and the
// trace land; two tests sharing a name would write over each other's files.
class DriverTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_world = new Deployment(); }
    static void TearDownTestSuite() { delete s_world; }
    static inline Deployment* s_world = nullptr;
};

TEST_F(DriverTest, ScriptErrorsAreFoundBeforeAnythingRuns)
{
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        { "unknown", "wait-shown login_btn\ntapp login_btn\n", ":2: unknown step \"tapp\"" },
        { "missing", "# sign in\n\ntype username_txt\n", ":3: missing argument: type NAME TEXT" },
        { "quote", "tap \"login_btn\n", ":1: unterminated quote" },
    };
    for (const Case& c : cases) {
        DrivenClient client(*s_world, c.name, c.script);
        const DriveOutcome outcome = client.wait(20s);
        EXPECT_TRUE(outcome.exited) << c.name;
        // Code 2 marks a script that was refused; a step that fails while running gives 1, as the
        // tests below expect.
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("drive: ok"), std::string::npos) << "nothing ran: " << outcome.output;
        EXPECT_FALSE(std::filesystem::exists(client.file("trace.jsonl"))) << "the program never started";
    }
}

TEST_F(DriverTest, AFailedStepStopsTheRunAndLeavesItsTraces)
{
    // The tap would succeed if it were reached, since the first step has already seen the button.
    // It is there to show that nothing runs after the failed second step.
    DrivenClient client(*s_world, "failing",
        "wait-shown login_btn 30000\n"
        "wait-text \"no such text\" 800\n"
        "tap login_btn\n");
    const DriveOutcome outcome = client.wait(60s);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    // Comparing the whole list also proves that no second failure and no crash line was printed.
    EXPECT_EQ(outcome.failures(),
        (std::vector<std::string> {
            "drive: failed 2 wait-text \"no such text\" 800: no shown text contains \"no such text\" after 800 ms" }));
    EXPECT_NE(outcome.output.find("drive: ok 1 wait-shown login_btn 30000"), std::string::npos);
    EXPECT_EQ(outcome.output.find("drive: ok 3"), std::string::npos);

    // What the screen showed: the picture and the scene with the login form.
    std::ifstream png(client.scriptFile().string() + ".fail.png", std::ios::binary);
    // Filled with zeros, so a missing or short file cannot match. A PNG file starts with one
    // non-text byte and then the letters, hence the comparison from magic + 1.
    char magic[8] {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::ifstream json(client.scriptFile().string() + ".fail.json");
    const auto scene = nlohmann::json::parse(json, nullptr, false);
    EXPECT_TRUE(showsName(scene, "login_btn"));
    EXPECT_EQ(scene.value("width", 0.0), 480);
}

TEST_F(DriverTest, PicturesReplaceLinksPlantedAtTheirPathsAndLeaveTheTargetsAlone)
{
    // Links planted before the run where the screenshot and the failure picture will go.
    const std::string name = "planted";
    // Spelled out by hand because the links must exist before the client is constructed, which
    // starts it at once. The ASSERT on scriptFile() below checks that this still matches the
    // folder DrivenClient uses.
    const auto dir = s_world->dir() / ("client-" + name);
    const auto shots = s_world->dir() / "planted-shots";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(shots);
    const auto victim = s_world->dir() / "planted-victim.txt";
    std::ofstream(victim) << "precious";
    struct Case {
        std::filesystem::path link;
    };
    const Case cases[] = { { shots / "shot.png" }, { dir / (name + ".drive.fail.png") } };
    for (const Case& c : cases) {
        // create_symlink throws when the path exists. remove deletes a link itself, not what it
        // points to.
        std::filesystem::remove(c.link);
        std::filesystem::create_symlink(victim, c.link);
    }
    // The last step is meant to fail, because only a failure makes the driver write the second
    // picture.
    DrivenClient client(*s_world, name,
        std::string("wait-shown login_btn 30000\n") + "screenshot " + (shots / "shot.png").string() + "\n"
            + "wait-text \"no such text\" 500\n");
    const DriveOutcome outcome = client.wait(60s);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    ASSERT_EQ(client.scriptFile(), dir / (name + ".drive"));

    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious") << "the link's target is untouched";
    for (const Case& c : cases) {
        EXPECT_FALSE(std::filesystem::is_symlink(c.link)) << c.link;
        std::ifstream png(c.link, std::ios::binary);
        char magic[8] {};
        png.read(magic, 8);
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << c.link;
    }
}

TEST_F(DriverTest, AClientThatDiesMidScriptNamesTheStep)
{
    DrivenClient client(*s_world, "dying", "wait-shown login_btn 30000\nwait-text \"never shown\" 60000\n");
    // At most 1500 rounds of 20 ms, so 30 s, the same bound as the first step has.
    for (int i = 0; i < 1500 && client.output().find("drive: ok 1") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(client.output().find("drive: ok 1"), std::string::npos) << client.output();
    // Lets the driver go on from step 1 to step 2, so that the signal lands inside the step the
    // last check names.
    std::this_thread::sleep_for(100ms);
    client.signal(SIGSEGV);
    const DriveOutcome outcome = client.wait(30s);
    EXPECT_FALSE(outcome.timedOut);
    // Either end is accepted: death by the signal, or an exit with a code other than 0.
    EXPECT_FALSE(outcome.exited && outcome.exitCode == 0);
    EXPECT_NE(outcome.output.find("drive: crashed in 2 wait-text \"never shown\" 60000"), std::string::npos) << outcome.output;
}

} // namespace
} // namespace quillo::test
