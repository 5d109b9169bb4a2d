// The login and registration screens of the real program against the real service: a
// registration that enters the Lobby (seen by someone already there), registrations the service
// refuses and why, a login with an empty field, and both screens once the service is gone.
#include "E2eDeployment.h"

#include "support/servers/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Waits until the client's output holds `text` (bounded).
bool waitForOutput(const DrivenClient& client, const std::string& text, std::chrono::milliseconds limit = 60s)
{
    // Looks every 20 ms until the deadline and returns false when the time runs out, so callers
    // have to assert on the result. The steady clock keeps the limit independent of changes to the
    // system time.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (client.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// From the start of the program to a registration attempt as `name` with `password`.
std::string registrationSteps(const std::string& name, const std::string& password)
{
    // Two ids differ in one letter: create_account_btn opens the registration screen,
    // create_accound_btn on that screen submits it. The name and password are put in quotes so
    // that blanks around them survive. The script stops at the tap, and the caller appends the
    // outcome to wait for.
    return "wait-text \"Internet connection OK\" 30000\n"
           "tap create_account_btn\n"
           "wait-shown create_accound_btn 10000\n"
           "type username_txt \""
        + name
        + "\"\n"
          "type password_txt \""
        + password
        + "\"\n"
          "tap create_accound_btn\n";
}

// Whether the service lets `name` in with `password`.
bool serviceSignsIn(const Deployment& world, const std::string& name, const std::string& password)
{
    // Asks the service directly, without the program, so a test can check the stored account apart
    // from what the screen shows.
    const auto reply
        = HttpClient(world.serviceUrl()).post("api/login", { { "pseudo", name }, { "pass", password }, { "peerID", name } });
    return reply.form("status") == "ok";
}

// The tests of this suite share one deployment, so accounts made in one test are still there in
// the next. A new test needs names that no other test registers.
class AccountTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_world = new Deployment();
        for (const char* name : { "anna", "berta" })
            s_world->registerUser(name);
    }
    // Ends the shared deployment after the suite's last test.
    static void TearDownTestSuite() { delete s_world; }
    static inline Deployment* s_world = nullptr;
};

TEST_F(AccountTest, ARegistrationEntersTheLobbyWhereTheOthersSeeTheNewcomer)
{
    // Both scripts run at the same time and pace each other through the room. Anna waits until two
    // are online, looks at the user list and writes "welcome"; the newcomer answers only after
    // seeing that, and anna ends on the answer. Removing one of these waits would leave the other
    // client to run into its limit.
    DrivenClient anna(*s_world, "anna-greets",
        signInSteps("anna")
            + "wait-text \"online: 2\" 60000\n"
              "tap room_users_btn\n"
              "wait-shown roomList_layout 10000\n"
              "wait-text newcomer 10000\n"
              "dump users.json\n"
              "tap roomList_layout.close_btn\n"
              "wait-gone roomList_layout 10000\n"
              "type inputField welcome\n"
              "tap send_btn\n"
              "wait-text \"newcomer: thanks\" 30000\n");
    // The closing sleep gives the last message time to leave before the program ends, as anna's
    // script still waits for it.
    DrivenClient newcomer(*s_world, "newcomer",
        registrationSteps("newcomer", "pw-newcomer")
            + "wait-gone create_accound_btn 30000\n"
              "wait-text \"ROOM - Lobby  online: 2\" 30000\n"
              "dump entered.json\n"
              "wait-text \"anna: welcome\" 30000\n"
              "type inputField thanks\n"
              "tap send_btn\n"
              "sleep 1000\n");
    const DriveOutcome annaDone = anna.wait(90s);
    const DriveOutcome newcomerDone = newcomer.wait(90s);
    ASSERT_EQ(annaDone.exitCode, 0) << annaDone.output;
    ASSERT_EQ(newcomerDone.exitCode, 0) << newcomerDone.output;
    const auto entered = newcomer.dump("entered.json");
    EXPECT_TRUE(showsName(entered, "chat_board"));
    EXPECT_FALSE(showsName(entered, "create_accound_btn"));
    const auto usersScene = anna.dump("users.json");
    const auto* users = findNamed(usersScene, "roomList_layout");
    // An assertion rather than an expectation, because the pointer is dereferenced in the next
    // check.
    ASSERT_NE(users, nullptr);
    EXPECT_TRUE(showsTextContaining(*users, "newcomer"));
    // The service keeps the account: the newcomer signs in with it.
    EXPECT_TRUE(serviceSignsIn(*s_world, "newcomer", "pw-newcomer"));
    const auto connects = traced(newcomer, "connect", "connect");
    // Exactly one connect shows that registering leads straight into the conference without a
    // second login; its argument at index 1 is the user name.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["args"][1], "newcomer");
}

TEST_F(AccountTest, RefusedRegistrationsSayWhyAndMakeNoAccount)
{
    struct Case {
        const char* client;
        const char* name;
        const char* text;
    };
    // Each case is refused for its own reason. " anna2 " has 7 characters with its blanks, so it
    // passes the screen's length rule and the refusal has to come from the service.
    const Case cases[] = {
        { "taken", "anna", "Registration failed, the username is already in use." },
        // Blanks around a name are the service's to refuse; the screen counts 4 to 20 characters.
        { "invalid", " anna2 ", "Registration failed, the username or password is not allowed." },
    };
    // The clients are all started before the first wait, so they run side by side. Index i refers
    // to the same case in both lists.
    std::vector<std::unique_ptr<DrivenClient>> clients;
    for (const Case& c : cases)
        clients.push_back(std::make_unique<DrivenClient>(*s_world, c.client,
            registrationSteps(c.name, "secret1") + "wait-text \"" + c.text + "\" 30000\n" + "dump refused.json\n"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const DriveOutcome outcome = clients[i]->wait(90s);
        EXPECT_EQ(outcome.exitCode, 0) << cases[i].client << ":\n" << outcome.output;
        const auto refused = clients[i]->dump("refused.json");
        EXPECT_TRUE(showsName(refused, "create_accound_btn")) << cases[i].client << ": the screen stays for another try";
        EXPECT_FALSE(showsName(refused, "chat_board")) << cases[i].client;
        // For "anna" this shows that the refused attempt did not replace the password of the
        // existing account; for the other name, that no account was made.
        EXPECT_FALSE(serviceSignsIn(*s_world, cases[i].name, "secret1")) << cases[i].client;
    }
}

TEST_F(AccountTest, ALoginWithAnEmptyFieldIsRefusedOnTheScreen)
{
    struct Case {
        const char* client;
        const char* steps;
    };
    // Each case fills in one field and leaves the other empty.
    const Case cases[] = {
        { "no-password", "type username_txt anna\n" },
        { "no-name", "type password_txt pw-anna\n" },
    };
    std::vector<std::unique_ptr<DrivenClient>> clients;
    for (const Case& c : cases)
        clients.push_back(std::make_unique<DrivenClient>(*s_world, c.client,
            std::string("wait-text \"Internet connection OK\" 30000\n") + c.steps
                + "tap login_btn\n"
                  "wait-text \"Pleace check your username and password.\" 10000\n"
                  "wait-shown login_btn 0\n"
                  "dump refused.json\n"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const DriveOutcome outcome = clients[i]->wait(60s);
        EXPECT_EQ(outcome.exitCode, 0) << cases[i].client << ":\n" << outcome.output;
        const auto texts = shownTexts(clients[i]->dump("refused.json"));
        // The name stays for the next try; the password goes.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "anna"), i == 0 ? 1 : 0) << cases[i].client;
        // Refused on the screen: nothing reached the conference.
        EXPECT_TRUE(traced(*clients[i], "connect", "connect").empty()) << cases[i].client;
    }
}

// Has a deployment of its own, because limits this tight would get in the way of the other tests.
TEST(AccountServiceTest, TooManyAttemptsAreRefusedAsBusy)
{
    // One attempt per address, refilled only after an hour: the suite's own registration takes it.
    Deployment world(DeploymentOptions { "1", "3600" });
    world.registerUser("anna");
    // "berta" is not registered in this deployment, so a taken name cannot be the reason for the
    // refusal.
    DrivenClient client(world, "busy",
        registrationSteps("berta", "secret1")
            + "wait-text \"Registration failed, too many attempts. Please try again later.\" 30000\n"
              "dump refused.json\n");
    const DriveOutcome outcome = client.wait(60s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE(showsName(client.dump("refused.json"), "create_accound_btn"));
}

TEST(AccountServiceTest, WithTheServiceGoneBothScreensSaySo)
{
    // Both clients have the configuration; then the service stops, and each tries.
    Deployment world;
    world.registerUser("anna");
    // The sleep holds each client after it has found the service, leaving about three seconds in
    // which the test stops it.
    const std::string ready = "wait-text \"Internet connection OK\" 30000\n"
                              "sleep 3000\n"; // the service stops meanwhile
    DrivenClient registering(world, "registering",
        ready
            + "tap create_account_btn\n"
              "wait-shown create_accound_btn 10000\n"
              "type username_txt berta\n"
              "type password_txt secret1\n"
              "tap create_accound_btn\n"
              "wait-text \"No server connection!\" 30000\n"
              "dump refused.json\n");
    DrivenClient signingIn(world, "signing-in",
        ready
            + "type username_txt anna\n"
              "type password_txt pw-anna\n"
              "tap login_btn\n"
              "wait-text \"No internet connection\" 30000\n"
              "wait-shown login_btn 0\n"
              "dump refused.json\n");
    // Looks for the client's report on the finished step, not just the text on the screen. The
    // string repeats the quote and the 30000 from the script above, so a changed limit there has
    // to be changed here too. Stopping the service before both reports have arrived would test a
    // failed start instead.
    ASSERT_TRUE(waitForOutput(registering, "Internet connection OK\" 30000 (in")) << registering.output();
    ASSERT_TRUE(waitForOutput(signingIn, "Internet connection OK\" 30000 (in")) << signingIn.output();
    world.stopWeb();
    // The two screens word the failure differently, which their scripts check; the loop covers
    // what both must show afterwards.
    for (DrivenClient* client : { &registering, &signingIn }) {
        const DriveOutcome outcome = client->wait(60s);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        const auto refused = client->dump("refused.json");
        EXPECT_FALSE(showsName(refused, "chat_board"));
        EXPECT_FALSE(showsName(refused, "loading_window")) << "the wait ends with the failure";
    }
    // Checked for the registering client alone, as the other script has already made sure that
    // login_btn is still shown.
    EXPECT_TRUE(showsName(registering.dump("refused.json"), "create_accound_btn"));
}

} // namespace
} // namespace quillo::test
