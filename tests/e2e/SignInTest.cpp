// Signing in: two real clients at once, one of them under Xvfb on the xcb platform (the
// window a desktop user gets); the probe signs in and lists the room through the program's
// own ports.
#include "E2eDeployment.h"
#include "Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Runs real clients and the probe against one set of servers, which is built before the first case
// and deleted after the last, so the accounts, and whatever a case leaves on the servers, are
// shared by the cases after it. A client case hands over a script of steps, waits for the client
// to end, then checks its exit code and the scenes it dumped on the way; the dumps are read only
// after that wait.
class SignInTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_world = new Deployment();
        for (const char* name : { "anna", "berta", "carol", "dora" })
            s_world->registerUser(name);
    }
    static void TearDownTestSuite() { delete s_world; }
    // A pointer, so that the servers start with the suite and not when the program loads its
    // statics.
    static inline Deployment* s_world = nullptr;
};

TEST_F(SignInTest, TwoClientsSignInAtOnce)
{
    DrivenClient anna(*s_world, "anna", signInSteps("anna") + "dump signed-in.json\n");
    // Both clients are constructed before either is waited for, which is what makes the two
    // sign-ins overlap.
    DrivenClient berta(*s_world, "berta", signInSteps("berta") + "dump signed-in.json\n");
    for (DrivenClient* client : { &anna, &berta }) {
        const DriveOutcome outcome = client->wait(90s);
        EXPECT_TRUE(outcome.exited) << outcome.output;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_TRUE(outcome.failures().empty()) << outcome.output;
        const auto scene = client->dump("signed-in.json");
        // Stops here without a scene, since the checks below look for names that must be absent
        // and need a real dump to mean anything.
        ASSERT_TRUE(scene.is_object()) << outcome.output;
        EXPECT_FALSE(showsName(scene, "login_btn"));
        EXPECT_FALSE(showsName(scene, "lost_connection_window")) << "signed in, not lost";
    }
    // The trace never holds a password or a token, whatever was routed.
    for (DrivenClient* client : { &anna, &berta }) {
        std::ifstream in(client->file("trace.jsonl"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("pw-"), std::string::npos);
        // The leading quote ties the match to the start of a JSON string, so the same letters
        // inside a longer text don't count.
        EXPECT_EQ(text.find("\"q1."), std::string::npos);
    }
}

TEST_F(SignInTest, AWrongPasswordBringsTheFormBackWithTheReason)
{
    // "wrong" only labels this client; the account typed is anna, which exists, so it is the
    // password that gets refused. The limit of 0 on the last wait means the reason must already
    // show when the form is back.
    DrivenClient client(*s_world, "wrong",
        "wait-text \"Internet connection OK\" 30000\n"
        "type username_txt anna\n"
        "type password_txt not-annas\n"
        "tap login_btn\n"
        "wait-shown login_btn 30000\n"
        "wait-text \"Pleace check your username and password.\" 0\n"
        "dump refused.json\n");
    const DriveOutcome outcome = client.wait(90s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    const auto texts = shownTexts(client.dump("refused.json"));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "not-annas"), 0) << "the fields are cleared";
}

TEST_F(SignInTest, UnderXvfbTheRealWindowSignsIn)
{
    // Declared before the client, so the display is destroyed after it.
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb (Debian's xvfb, in scripts/setup-deps) did not start";
    ClientSetup setup;
    setup.platform = "xcb";
    setup.display = x.display();
    DrivenClient carol(*s_world, "carol", signInSteps("carol") + "screenshot signed-in.png\ndump signed-in.json\n", setup);
    const DriveOutcome outcome = carol.wait(90s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_FALSE(showsName(carol.dump("signed-in.json"), "login_btn"));
    EXPECT_TRUE(std::filesystem::exists(carol.file("signed-in.png")));
}

TEST_F(SignInTest, TheProbeSignsInAndListsTheRoom)
{
    const auto passwordFile = s_world->dir() / "dora.password";
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // the probe starts.
    std::ofstream(passwordFile) << "pw-dora\n";
    const auto probe = runToEnd({ QUILLO_BINARY, "--probe-conference", "--service", s_world->serviceUrl(), "--user", "dora",
                                    "--password-file", passwordFile.string() },
        true, std::chrono::minutes(2));
    const std::string& text = probe.output;
    EXPECT_EQ(probe.code, 0) << text;
    EXPECT_NE(text.find("/room1 as dora"), std::string::npos) << text;
    // The count includes dora herself, so it holds only while no client of another case is still
    // in the room.
    EXPECT_NE(text.find("participants: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("pseudo=dora"), std::string::npos) << text;
}

} // namespace
} // namespace quillo::test
