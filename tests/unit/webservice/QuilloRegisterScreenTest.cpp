// The registration screen: the length rules, the request and its replies.

#include "webservice/QuilloRegisterScreen.h"

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "model/QuilloUser.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakePlatform;
using test::UiDriver;

// Handed to the constructor by make(); this screen gets its address without a configuration event.
const std::string kUrl = "http://svc/api/register";
// Both rule texts are compared letter by letter with the error lines on screen.
const char* const kNameRule = "username 4-20 characters long.";
const char* const kPasswordRule = "password 4-20 characters.";

// Builds the registration screen with an address and a peer id that may each be absent, then
// types, taps and watches two outcomes. Success and cancel both hand the screen itself to the
// listener, so the recorded payloads can be compared with `screen`.
class QuilloRegisterScreenTest : public ::testing::Test {
protected:
    void make(std::optional<std::string> url = kUrl, std::optional<std::string> peer = std::string("aa:bb"))
    {
        screen = std::make_shared<QuilloRegisterScreen>(fake.http, url, peer);
        subscriptions += screen->on<QuilloEvent>(
            QuilloEvent::REGISTERSUCCESS, [this](const QuilloEvent& event) { success = event.data().asRecord(); });
        subscriptions += screen->on<QuilloEvent>(
            QuilloEvent::CANCELREGISTER, [this](const QuilloEvent& event) { cancelled = event.data(); });
        // The test places the screen, as its owner would.
        screen->setPosition(40, 100);
        fake.stage->addChild(screen);
    }
    void fill(const std::string& name, const std::string& password)
    {
        ui.type("username_txt", name);
        ui.type("password_txt", password);
    }
    // Reads through the screen and not the driver, so it also works while the loading window
    // covers the form.
    std::string text(const char* name) const { return screen->find<TextField>(std::string("form.") + name)->text(); }

    FakePlatform fake;
    UiDriver ui { *fake.stage };
    std::shared_ptr<QuilloRegisterScreen> screen;
    std::optional<Record> success;
    Value cancelled;
    Subscriptions subscriptions;
};

// Both fields accept 4 to 20 characters, bounds included, and are checked independently, so two
// errors can show at once.
TEST_F(QuilloRegisterScreenTest, LengthBoundsForBothFields)
{
    const std::string three = "abc", four = "abcd", twenty(20, 'x'), twentyOne(21, 'x');
    struct Case {
        std::string name;
        std::string password;
        bool nameError;
        bool passwordError;
    };
    // The last row separates characters from bytes: twenty such letters would take forty bytes and
    // still have to pass.
    const Case cases[] = {
        { three, four, true, false }, { four, four, false, false }, { twenty, twenty, false, false },
        { twentyOne, four, true, false }, { four, three, false, true }, { four, twentyOne, false, true }, { "", "", true, true },
        { three, twentyOne, true, true }, // both errors at once
        { "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", four, false, false }, // four characters, eight bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        make();
        fake.http.clearRecord();
        fill(c.name, c.password);
        ui.tap("create_accound_btn");
        EXPECT_EQ(text("username_error_txt"), c.nameError ? kNameRule : "");
        EXPECT_EQ(text("password_error_txt"), c.passwordError ? kPasswordRule : "");
        bool valid = !c.nameError && !c.passwordError;
        EXPECT_EQ(fake.http.requests().size(), valid ? 1u : 0u);
        // No reply is arranged, so after a valid attempt the window is still up; after an invalid
        // one it must not be.
        EXPECT_EQ(screen->loadingWindow().shown(), valid);
        screen->removeFromParent();
    }
}

TEST_F(QuilloRegisterScreenTest, ASuccessfulRegistrationHandsOnTheUserAndTheScreen)
{
    make();
    fill("newbie", "secret1");
    ui.pressKey(); // Enter in the password field
    auto request = fake.http.last(kUrl);
    ASSERT_TRUE(request);
    // realname, tel and adr have no input here but are still sent, as empty fields.
    EXPECT_EQ(request->fields(),
        (FormFields { { "pseudo", "newbie" }, { "pass", "secret1" }, { "peerID", "aa:bb" }, { "realname", "" }, { "tel", "" },
            { "adr", "" } }));
    EXPECT_TRUE(screen->visible()); // stays while the request runs
    request->complete("status=ok&id=77&token=q1.t");
    ASSERT_TRUE(success);
    // The reply brings only id and token; the name is taken from the form.
    auto user = (*success)["userdata"].as<QuilloUser>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, "77");
    EXPECT_EQ(user->username, "newbie");
    EXPECT_EQ(user->token, "q1.t");
    // The listener receives the screen along with the user.
    EXPECT_EQ((*success)["movie"].as<QuilloRegisterScreen>(), screen);
    EXPECT_FALSE(screen->loadingWindow().shown());
}

TEST_F(QuilloRegisterScreenTest, FailuresAndTheirTexts)
{
    make();
    fill("newbie", "secret1");
    // "taken" and "exists" are two statuses with one text.
    const std::vector<std::pair<std::string, std::string>> refusals {
        { "status=taken", "Registration failed, the username is already in use." },
        { "status=exists", "Registration failed, the username is already in use." },
        { "status=invalid", "Registration failed, the username or password is not allowed." },
        { "status=busy", "Registration failed, too many attempts. Please try again later." },
    };
    // The same screen and the same input serve each round, so a refusal must leave the fields
    // filled.
    for (const auto& [reply, shown] : refusals) {
        fake.http.reply(kUrl, reply);
        ui.tap("create_accound_btn");
        // Also needed for the next round: the window has to be gone, as a tap on a covered button
        // throws.
        fake.clock.runPending();
        EXPECT_EQ(text("output_txt"), shown) << reply;
    }
    EXPECT_FALSE(success);

    fake.http.fail(kUrl);
    ui.tap("create_accound_btn");
    fake.clock.runPending();
    EXPECT_EQ(text("output_txt"), "No server connection!");
    EXPECT_FALSE(screen->loadingWindow().shown());
}

// The missing address stops the sending, not the checks: "ab" is two characters short and gets its
// error line beside the connection text.
TEST_F(QuilloRegisterScreenTest, WithoutARegistrationAddressNothingIsSent)
{
    make(std::nullopt);
    fill("ab", "secret1");
    ui.tap("create_accound_btn");
    EXPECT_EQ(text("output_txt"), "No server connection!");
    EXPECT_EQ(text("username_error_txt"), kNameRule); // the checks still ran
    EXPECT_TRUE(fake.http.requests().empty());
}

TEST_F(QuilloRegisterScreenTest, AnErrorLineGoesOnceItsFieldIsCorrected)
{
    make();
    fill("ab", "no");
    ui.tap("create_accound_btn");
    EXPECT_EQ(text("username_error_txt"), kNameRule);
    EXPECT_EQ(text("password_error_txt"), kPasswordRule);
    // Three characters are one short of the minimum, so correction is judged by the rule and not
    // by the mere fact of typing.
    ui.type("username_txt", "abc"); // still too short: the line stays
    EXPECT_EQ(text("username_error_txt"), kNameRule);
    // Types into both fields, but "no" is still too short, so only the name's line goes.
    fill("valid", "no");
    EXPECT_EQ(text("username_error_txt"), "");
    EXPECT_EQ(text("password_error_txt"), kPasswordRule); // the other field is still wrong
    fill("valid", "secret1");
    EXPECT_EQ(text("password_error_txt"), "");
    ui.tap("create_accound_btn");
    EXPECT_EQ(fake.http.requests().size(), 1u);
    // The loading window now covers the form; a second attempt all the same sends a second
    // request, the first one still running.
    EXPECT_THROW(ui.tap("create_accound_btn"), test::UiDriverError);
    // Called directly, since the button can't be reached under the window; the screen itself
    // doesn't refuse a second attempt.
    screen->attemptRegistration();
    EXPECT_EQ(fake.http.requests().size(), 2u);
}

// As on the login screen, the typed name is sent as peer id when the device supplied none.
TEST_F(QuilloRegisterScreenTest, TheUserNameStandsInForAMissingPeerId)
{
    make(kUrl, std::nullopt);
    fill("newbie", "secret1");
    ui.tap("create_accound_btn");
    EXPECT_EQ(fake.http.last(kUrl)->field("peerID"), "newbie");
}

// Going back needs no input and runs no checks; the event's data is the screen itself.
TEST_F(QuilloRegisterScreenTest, BackToLoginRaisesCancelWithTheScreen)
{
    make();
    ui.tap("backtologin_btn");
    EXPECT_EQ(cancelled.as<QuilloRegisterScreen>(), screen);
}

} // namespace
} // namespace quillo
