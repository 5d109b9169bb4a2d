// What the video row tells a person about a call: the partner half's state from calling to the
// end, the cancel under "calling …", the missed call, the camera-off card and the question
// before a ban — and all of it with the longest names in every script.
#include "UserControllerFixture.h"

#include "display/TextField.h"
#include "model/RoomScreen.h"
#include "room/ChatGeometry.h"
#include "room/VideoStates.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quillo::test {

namespace {

// Twenty characters each, the most a user name has.
const char* const kLongNames[] = {
    "WMWMWMWMWMWMWMWMWMWM",
    "東京都渋谷区神宮前一丁目二番地三号室四",
    "عبدالرحمنبنمحمدالعبدالل",
    "אברהםבןיצחקהכהןמירושלים",
    "😀😃😄😁😆😅😂🤣😊😇🙂🙃😉😌😍🥰😘😗😙😚",
};

} // namespace

class CallStates : public UserControllerTest {
public:
    CallStates() { enterRoomWithBert(); }

    void calling(const char* receiverId) { send(CallStateEvents::OUTGOING_CALL, Record { { "receiver", receiverId } }); }
    void hangUp(const std::string& username, bool unanswered = false)
    {
        Record close { { "username", username }, { "fromUser", kOwn } };
        if (unanswered)
            close.set("unanswered", true);
        send(QuilloEvent::TELEPHON_CLOSE, close);
    }
    void accepted(const std::string& callee)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", callee }, { "receiver", callee } });
    }
    void start(const std::string& caller)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_START, Record { { "fromUser", caller }, { "receiver", caller } });
    }
    void request(const std::string& caller) { send(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, Record { { "fromUser", caller } }); }
    void notAccepted(const std::string& from)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, Record { { "fromUser", from } });
    }

    std::string stateText() const { return controller->windows().callState().text(); }
    bool cancelShown() const { return ui.isShown("VideoLayoutPartner.call_state.call_cancel_btn"); }
    // Whether a text field shows all it holds within its box (cut with an ellipsis if it must).
    static bool fits(const TextField& field) { return field.textWidth() <= field.width() + 0.5; }
    // The shown text field at that path (a test failure when there is none).
    std::shared_ptr<TextField> shownText(const std::string& path) const
    {
        auto field = std::dynamic_pointer_cast<TextField>(ui.find(path));
        if (!field)
            throw std::runtime_error("no text field shown at " + path);
        return field;
    }
    std::vector<std::string> missedCalls() const
    {
        std::vector<std::string> out;
        for (const auto& r : raised)
            if (r.type == CallStateEvents::MISSED_CALL)
                out.push_back(r.data["fromUser"].toText());
        return out;
    }
};

TEST_F(CallStates, ThePartnerHalfFollowsAnOutgoingCall)
{
    struct Case {
        const char* name;
        std::function<void(CallStates&)> outcome;
        std::string shown;
    };
    const Case cases[] = {
        { "declined", [](CallStates& t) { t.notAccepted("bert"); }, "bert declined" },
        { "the wait ran out", [](CallStates& t) { t.hangUp("bert", true); }, "no answer" },
        { "cancelled from the menu bar", [](CallStates& t) { t.hangUp("bert"); }, "no call" },
        { "the callee left",
            [](CallStates& t) {
                t.send(QuilloEvent::CLOSECALL, Record { { "id", "3" }, { "user", "bert" } });
            },
            "no call" },
        { "answered, then hung up here",
            [](CallStates& t) {
                t.accepted("bert");
                t.hangUp("bert");
            },
            "call ended" },
        { "answered, then hung up there",
            [](CallStates& t) {
                t.accepted("bert");
                t.send(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, Record { { "fromUser", "bert" } });
            },
            "call ended" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        fake.stage->removeChildren();
        make();
        enterRoomWithBert();
        EXPECT_EQ(stateText(), "no call");
        EXPECT_FALSE(cancelShown());
        calling("3");
        EXPECT_EQ(stateText(), "calling bert…");
        EXPECT_TRUE(cancelShown());
        EXPECT_EQ(controller->call().calling(), "bert");
        c.outcome(*this);
        EXPECT_EQ(stateText(), c.shown);
        EXPECT_FALSE(cancelShown());
        EXPECT_EQ(controller->call().calling(), "");
        EXPECT_EQ(onStage("bert"), 0); // no partner window left over the frame
    }
}

TEST_F(CallStates, TheCancelHangsUpThroughTheMenuBarOrItself)
{
    calling("3");
    raised.clear();
    ui.tap("call_cancel_btn"); // where a finger reaches it, past the own window's edge
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised[0].type, QuilloEvent::CALL_STOP);
    EXPECT_EQ(raised[0].data, Value(Record { { "receiver", "3" }, { "fromUser", kOwn }, { "username", "bert" } }));
    // No menu bar answered with its hang-up here: the refusal goes out all the same, once.
    EXPECT_EQ(count(QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED), 1);
    EXPECT_EQ(stateText(), "no call");

    // With the menu bar's hang-up coming back during the raise, nothing goes twice.
    calling("3");
    raised.clear();
    Subscription menuBar = controller->on<QuilloEvent>(
        QuilloEvent::CALL_STOP, [this](const QuilloEvent& stop) { hangUp(stop.data()["username"].toText()); });
    ui.tap("call_cancel_btn");
    EXPECT_EQ(count(QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED), 1);
    EXPECT_EQ(stateText(), "no call");
}

TEST_F(CallStates, ARingNobodyTookLeavesOneMissedCall)
{
    struct Case {
        const char* name;
        std::function<void(CallStates&)> after;
        std::vector<std::string> missed;
    };
    const Case cases[] = {
        { "it rang out, then the caller gave up",
            [](CallStates& t) {
                t.fake.clock.advance(IncomingCall::kRingMs);
                t.notAccepted("bert");
            },
            { "bert" } },
        { "the caller gave up while it rang", [](CallStates& t) { t.notAccepted("bert"); }, { "bert" } },
        { "the caller left while it rang",
            [](CallStates& t) {
                t.send(QuilloEvent::CLOSECALL, Record { { "user", "bert" } });
            },
            { "bert" } },
        { "declined", [](CallStates& t) { t.ui.tap("call_not_acsepted_btn"); }, {} },
        { "accepted", [](CallStates& t) { t.ui.tap("call_acsepted_btn"); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        fake.stage->removeChildren();
        make();
        enterRoomWithBert();
        request("bert");
        c.after(*this);
        EXPECT_EQ(missedCalls(), c.missed);
    }
}

TEST_F(CallStates, NoBlackBoxWhereNoPictureIs)
{
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
    auto own = controller->window(kOwn);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->picture().background()); // the card shows through where no picture is
    EXPECT_TRUE(ui.isShown("anna.camera_off"));
    EXPECT_EQ(ui.text("anna.camera_off.camera_off_initial"), "A");
    EXPECT_EQ(ui.text("anna.camera_off.camera_off_txt"), "camera off");
    tapOwnCamera();
    EXPECT_FALSE(ui.isShown("anna.camera_off"));
    EXPECT_TRUE(own->picture().visible());
    tapOwnCamera();
    EXPECT_TRUE(ui.isShown("anna.camera_off"));

    // A partner who takes the call with the camera off: the same card, under the picture.
    accepted("bert");
    auto partner = controller->window("bert");
    ASSERT_TRUE(partner);
    EXPECT_FALSE(partner->picture().background());
    EXPECT_TRUE(ui.isShown("bert.camera_off"));
    EXPECT_EQ(ui.text("bert.camera_off.camera_off_initial"), "B");
    // Below the picture, so a picture that arrives covers it.
    EXPECT_LT(
        partner->root()->childIndex(*partner->cameraOffCard().root()), partner->root()->childIndex(partner->videoContainer()));
}

TEST_F(CallStates, TheBanAsksFirstAndItsQuestionGoesWithThePartner)
{
    accepted("bert");
    EXPECT_EQ(ui.text("bert.ban_txt"), "ban");
    EXPECT_FALSE(ui.isShown("bert.ban_confirm"));
    raised.clear();
    ui.tap("bert.camera_btn");
    EXPECT_TRUE(ui.isShown("bert.ban_confirm"));
    EXPECT_EQ(ui.text("ban_confirm_txt"), "ban bert?");
    ui.tap("ban_cancel_btn");
    EXPECT_FALSE(ui.isShown("bert.ban_confirm"));
    EXPECT_EQ(count(QuilloEvent::ADD_BANN_USER), 0);

    // The partner hangs up while the question is open: it leaves with the window, and the next
    // call's window starts without it.
    ui.tap("bert.camera_btn");
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, Record { { "fromUser", "bert" } });
    EXPECT_FALSE(ui.isShown("ban_confirm"));
    EXPECT_FALSE(ui.isShown("ban_confirm_btn"));
    accepted("bert");
    EXPECT_FALSE(ui.isShown("ban_confirm"));
    EXPECT_EQ(count(QuilloEvent::ADD_BANN_USER), 0);

    // The partner vanishing from the room's list while it is open: the same.
    ui.tap("bert.camera_btn");
    userListReply(Record { { "u1", entry("2", kOwn) } });
    EXPECT_FALSE(ui.isShown("ban_confirm"));
    EXPECT_EQ(count(QuilloEvent::ADD_BANN_USER), 0);
}

TEST_F(CallStates, TheLongestNamesInEveryScriptStayInTheirBoxes)
{
    for (const char* name : kLongNames) {
        SCOPED_TRACE(name);
        controller.reset();
        fake.stage->removeChildren();
        make();
        userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", name) } });
        const auto& panel = controller->windows().callState();
        calling("3");
        EXPECT_NE(panel.text().find("calling "), std::string::npos);
        EXPECT_TRUE(fits(*shownText("call_state_txt")));
        notAccepted(name);
        EXPECT_NE(panel.text().find(" declined"), std::string::npos);
        EXPECT_TRUE(fits(*shownText("call_state_txt")));

        accepted(name);
        auto partner = controller->window(name);
        ASSERT_TRUE(partner);
        EXPECT_EQ(partner->cameraOffCard().root()->find<TextField>("camera_off_initial")->text(), initialOf(name));
        partner->banQuestion()->open();
        auto question = shownText("ban_confirm_txt");
        EXPECT_EQ(question->text().rfind("ban ", 0), 0u);
        EXPECT_TRUE(fits(*question));
        // Nothing of the row reaches past the partner's half.
        Rect frame = controller->partnerFrame()->getBounds(nullptr);
        for (const std::string& part : { std::string("VideoLayoutPartner.call_state"), std::string(name) + ".camera_off",
                 std::string(name) + ".ban_confirm" }) {
            auto shown = ui.find(part);
            ASSERT_TRUE(shown) << part;
            Rect bounds = shown->getBounds(nullptr);
            EXPECT_LE(bounds.x + bounds.width, frame.x + frame.width + 0.5) << part;
            EXPECT_GE(bounds.x, frame.x - 0.5) << part;
        }
    }
}

TEST(VideoStateTexts, TheInitialIsTheFirstCharacterWhole)
{
    const std::pair<const char*, const char*> cases[] = {
        { "anna", "A" }, { "Zoë", "Z" }, { "  bert", "B" }, { "東京", "東" }, { "عبد", "ع" }, { "😀x", "😀" }, { "", "?" },
        { "   ", "?" }, { "\xff\xfe", "\xef\xbf\xbd" }, // a malformed byte shows as the replacement character
    };
    for (const auto& [name, initial] : cases)
        EXPECT_EQ(initialOf(name), initial) << name;
}

} // namespace quillo::test

namespace quillo::test {

// The row on a phone: the compact strip while no picture is shown, the full row
// while a camera is on or a call is placed or runs; the board hears of every change. A wide
// screen keeps its row throughout.
TEST_F(CallStates, TheCompactRowComesAndGoesWithThePictures)
{
    struct Step {
        const char* name;
        std::function<void(CallStates&)> act;
        bool compact;
    };
    const Step steps[] = {
        { "in the room, camera off", [](CallStates&) {}, true },
        { "camera on", [](CallStates& t) { t.tapOwnCamera(); }, false },
        { "camera off again", [](CallStates& t) { t.tapOwnCamera(); }, true },
        { "calling bert", [](CallStates& t) { t.calling("3"); }, false },
        { "bert declined", [](CallStates& t) { t.notAccepted("bert"); }, true },
        { "calling bert again", [](CallStates& t) { t.calling("3"); }, false },
        { "bert answered", [](CallStates& t) { t.accepted("bert"); }, false },
        { "hung up", [](CallStates& t) { t.hangUp("bert"); }, true },
        { "bert rings here", [](CallStates& t) { t.request("bert"); }, true },
        { "accepted here", [](CallStates& t) { t.ui.tap("call_acsepted_btn"); }, false },
        { "bert's start", [](CallStates& t) { t.start("bert"); }, false },
        { "bert hung up",
            [](CallStates& t) {
                t.send(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, Record { { "fromUser", "bert" } });
            },
            true },
    };
    std::vector<bool> told;
    Subscription board = controller->on<QuilloEvent>(CallStateEvents::VIDEO_ROW_COMPACT,
        [&told](const QuilloEvent& event) { told.push_back(event.data()["compact"].asBool()); });
    const auto& windows = controller->windows();
    bool before = windows.compact();
    told.clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*this);
        EXPECT_EQ(windows.compact(), step.compact);
        EXPECT_EQ(ui.isShown("compact_row"), step.compact);
        EXPECT_EQ(ui.isShown("VideoLayoutMe"), !step.compact);
        EXPECT_EQ(controller->window(kOwn)->root()->visible(), !step.compact);
        // Told once per change, never when nothing changed.
        EXPECT_EQ(told.size(), step.compact == before ? 0u : 1u);
        if (!told.empty()) {
            EXPECT_EQ(told.back(), step.compact);
        }
        told.clear();
        before = step.compact;
        // Either way the own camera button is where a finger reaches it.
        ASSERT_TRUE(ui.find(std::string(kOwn) + ".camera_btn"));
        const Rect button = ui.find(std::string(kOwn) + ".camera_btn")->getBounds(nullptr);
        EXPECT_GE(std::min(button.width, button.height), 44);
    }

    // Turned sideways the row is the row; turned back, the strip again.
    send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 800 }, { "ymore", 480 } });
    EXPECT_FALSE(windows.compact());
    EXPECT_EQ(told, std::vector<bool> { false });
    send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 480 }, { "ymore", 800 } });
    EXPECT_TRUE(windows.compact());
    // The strip spans the column at its own height.
    const Rect strip = ui.find("compact_row")->getBounds(nullptr);
    EXPECT_NEAR(strip.width, 480, 0.5);
    EXPECT_NEAR(strip.height, RoomScreen::compactRowHeight(480), 0.5);
}

TEST(CompactRow, EveryPhoneKeepsEightChatLinesOutsideACall)
{
    // A line of the board's messages (15 px type) and the full row for comparison.
    constexpr double kLine = 15 * 1.2;
    struct Size {
        double width, height;
    };
    const Size phones[] = { { 480, 800 }, { 360, 640 }, { 320, 568 }, { 375, 667 }, { 414, 896 }, { 540, 960 } };
    for (const Size& s : phones) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const ChatGeometry full = ChatGeometry::compute(s.width, s.height);
        const ChatGeometry compact = ChatGeometry::compute(s.width, s.height, true);
        EXPECT_GE(compact.messageHeight, 8 * kLine);
        EXPECT_GT(compact.messageHeight, full.messageHeight);
        // The board starts right under the strip and ends where it did.
        EXPECT_NEAR(compact.boardY, RoomScreen::of(s.width, s.height, true).videoHeight, 1e-9);
        EXPECT_NEAR(compact.boardY + compact.heightLeft, full.boardY + full.heightLeft, 1e-9);
    }
    // The 480 × 800 phone: 73 px of messages with the full row, the rest given back by the strip.
    EXPECT_NEAR(ChatGeometry::compute(480, 800).messageHeight, 73, 1);
    // A wide screen has no strip.
    EXPECT_FALSE(RoomScreen::of(1280, 800, true).compact);
    EXPECT_NEAR(ChatGeometry::compute(1280, 800, true).messageHeight, ChatGeometry::compute(1280, 800).messageHeight, 1e-9);
}

} // namespace quillo::test

namespace quillo::test {

TEST_F(CallStates, TheMuteSilencesTheMicrophoneAndGivesItsGainBack)
{
    accepted("bert");
    microphone->setGain(70);
    auto mute = [this](bool muted) { send(CallStateEvents::MUTE_MICROPHONE, Record { { "muted", muted } }); };
    mute(true);
    EXPECT_EQ(microphone->gain(), 0);
    mute(true); // again: the gain to come back to stays 70
    mute(false);
    EXPECT_EQ(microphone->gain(), 70);

    // The own slider moved while muted sets the gain heard after the mute, not during it.
    mute(true);
    DisplayObject& thumb = controller->window(kOwn)->thumb();
    const Point grab = thumb.parent()->localToGlobal({ thumb.x() + 5, thumb.y() + 10 });
    const Point left = thumb.parent()->localToGlobal({ 5, thumb.y() + 10 });
    fake.stage->pointerDown(grab.x, grab.y);
    fake.stage->pointerMove(left.x, left.y);
    fake.stage->pointerUp(left.x, left.y);
    EXPECT_EQ(microphone->gain(), 0);
    mute(false);
    EXPECT_NEAR(microphone->gain(), 0, 1e-9); // the slider's far left
    mute(false);
    EXPECT_NEAR(microphone->gain(), 0, 1e-9);
}

} // namespace quillo::test
