// The controller's half of a private call: the incoming-call window and its ring, accept and
// decline, the start and the end of a call, and the partner going away.
#include "UserControllerFixture.h"

#include "display/TextField.h"

#include <functional>

namespace quillo::test {

// Drives the controller from both sides: the helpers that send RECEIVE_ events and CLOSECALL play
// the other end, while hangUp and the taps play this one. The query helpers read back what the
// controller raised, showed and played.
class Calls : public UserControllerTest {
public:
    // Every test starts in a room where bert is listed with id 3, so signals to him can carry a
    // receiver.
    Calls() { enterRoomWithBert(); }

    void request(const char* caller) { send(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, Record { { "fromUser", caller } }); }
    void accepted(const char* callee)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", callee }, { "receiver", callee } });
    }
    void start(const char* caller)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_START, Record { { "fromUser", caller }, { "receiver", caller } });
    }
    void notAccepted(const char* partner)
    {
        send(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, Record { { "fromUser", partner } });
    }
    void stopped(const char* partner) { send(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, Record { { "fromUser", partner } }); }
    // The id sent here is not bert's (he has 3), so the rows where his leaving ends the call pass
    // only if the user name is what counts.
    void closeCall(const char* user) { send(QuilloEvent::CLOSECALL, Record { { "id", "9" }, { "user", user } }); }
    // Here username is the partner and fromUser this end, the reverse of the incoming signals,
    // where fromUser names the other side.
    void hangUp(const char* username)
    {
        send(QuilloEvent::TELEPHON_CLOSE, Record { { "username", username }, { "fromUser", kOwn } });
    }

    // The controller's own signals and requests, without the showing and taking away.
    std::vector<std::string> signals() const
    {
        // The order of raising is kept, so comparing with a list checks the sequence as well as
        // the set of signals.
        std::vector<std::string> out;
        for (const auto& type : types())
            // The missed-call note stays in this client (CallStatesTest follows it).
            if (type != QuilloEvent::ADD_TO_STAGE && type != QuilloEvent::REMOVE_FROM_STAGE
                && type != CallStateEvents::MISSED_CALL)
                out.push_back(type);
        return out;
    }
    // Counts channels instead of asking whether the ring sounds, so a second ring started over a
    // first one that was never stopped shows up as 2.
    int loopingChannels() const
    {
        int n = 0;
        for (const auto& channel : fake.sounds.played())
            n += channel->loop() && !channel->stopped();
        return n;
    }
    // Both halves are needed: the window must be on the stage exactly once, and the controller
    // must still hold it.
    bool callWindowShown() const { return onStage("youHaveCall") == 1 && controller->callWindow(); }
    std::string callerText() const
    {
        return controller->callWindow() ? controller->callWindow()->find<TextField>("call_win_panel.call_user_txt")->text() : "";
    }
};

// Each row brings a fresh controller into a starting state, applies one trigger and compares
// everything visible from outside. A row added here must give the signals in the order they are
// raised.
TEST_F(Calls, TheStateMachineAsATable)
{
    using Step = std::function<void(Calls&)>;
    const Step idle = [](Calls&) {};
    const Step ringing = [](Calls& t) { t.request("bert"); };
    const Step acceptedHere = [](Calls& t) {
        t.request("bert");
        t.ui.tap("call_acsepted_btn");
    };
    // The callee needs three steps to be in a call: the request, the own accept and the caller's
    // start. The accept alone leaves inCall false.
    const Step inCallAsCallee = [](Calls& t) {
        t.request("bert");
        t.ui.tap("call_acsepted_btn");
        t.start("bert");
    };
    // For the caller one signal is enough: the other side's accept puts this end in the call at
    // once. No ring is ever started on this path, which is why its hang-ups play no tone.
    const Step inCallAsCaller = [](Calls& t) { t.accepted("bert"); };

    struct Row {
        const char* name;
        Step from;
        Step trigger;
        std::vector<std::string> signals;
        bool ringing;
        bool callWindow;
        bool partnerWindow;
        bool inCall;
        // Only the tones added by the trigger, not those from reaching the starting state.
        int hangupTones;
        // The name the controller still remembers afterwards, empty when none. It can outlive the
        // ring: a timeout leaves "bert" here, a decline clears it.
        const char* privatCaller;
    };
    // The tones played by the trigger (a stop plays one once any ring was started here).
    using E = QuilloEvent;
    // Signals from anyone but the current partner must change nothing, hence the rows where carl
    // stops, starts, declines or leaves. Compare also the two hang-ups after an accept: before the
    // caller's start it goes out as NOT_ACSEPTED and the name stays, once in the call it goes out
    // as STOP and the name is cleared.
    const Row rows[] = {
        { "idle, request", idle, [](Calls& t) { t.request("bert"); }, { E::SEND_UPDATE_PARTNER }, true, true, false, false, 0,
            "bert" },
        { "idle, own name requests", idle, [](Calls& t) { t.request(kOwn); }, {}, false, false, false, false, 0, "" },
        { "idle, accepted", idle, [](Calls& t) { t.accepted("bert"); },
            { E::PUBLISH_STREAM, E::SEND_PRIVAT_CALL_START, E::ADD_USER_STREAM }, false, false, true, true, 0, "bert" },
        { "idle, start without accept", idle, [](Calls& t) { t.start("bert"); }, {}, false, false, false, false, 0, "" },
        { "idle, cancel the outgoing call", idle, [](Calls& t) { t.hangUp("bert"); }, { E::SEND_PRIVAT_CALL_NOT_ACSEPTED }, false,
            false, false, false, 0, "" },
        { "ringing, accept", ringing, [](Calls& t) { t.ui.tap("call_acsepted_btn"); },
            { E::PUBLISH_STREAM, E::TELEPHON_CLOSE_MENUE, E::SEND_PRIVAT_CALL_ACSEPTED }, false, false, false, false, 1, "bert" },
        { "ringing, decline", ringing, [](Calls& t) { t.ui.tap("call_not_acsepted_btn"); }, { E::SEND_PRIVAT_CALL_NOT_ACSEPTED },
            false, false, false, false, 1, "" },
        { "ringing, timeout", ringing, [](Calls& t) { t.fake.clock.advance(IncomingCall::kRingMs); }, {}, false, false, false,
            false, 1, "bert" },
        { "ringing, caller cancels", ringing, [](Calls& t) { t.notAccepted("bert"); }, { E::SEND_UPDATE_PARTNER }, false, false,
            false, false, 1, "" },
        { "ringing, caller leaves", ringing, [](Calls& t) { t.closeCall("bert"); }, { E::UNPUBLISH_STREAM }, false, false, false,
            false, 1, "" },
        { "ringing, newer caller", ringing, [](Calls& t) { t.request("carl"); }, {}, true, true, false, false, 0,
            "carl" }, // carl is not listed: no receiver, no update_partner
        { "ringing, stop from someone else", ringing, [](Calls& t) { t.stopped("carl"); }, {}, true, true, false, false, 0,
            "bert" },
        { "ringing, start before the accept", ringing, [](Calls& t) { t.start("bert"); }, {}, true, true, false, false, 0,
            "bert" },
        { "accepted, start", acceptedHere, [](Calls& t) { t.start("bert"); }, { E::ADD_USER_STREAM, E::SEND_UPDATE_PARTNER },
            false, false, true, true, 0, "bert" },
        { "accepted, start from someone else", acceptedHere, [](Calls& t) { t.start("carl"); }, {}, false, false, false, false, 0,
            "bert" },
        { "accepted, caller cancels", acceptedHere, [](Calls& t) { t.notAccepted("bert"); },
            { E::SEND_UPDATE_PARTNER, E::UNPUBLISH_STREAM }, false, false, false, false, 1, "" },
        { "accepted, hang up before the start", acceptedHere, [](Calls& t) { t.hangUp("bert"); },
            { E::SEND_PRIVAT_CALL_NOT_ACSEPTED, E::UNPUBLISH_STREAM }, false, false, false, false, 1, "bert" },
        { "callee in call, hang up", inCallAsCallee, [](Calls& t) { t.hangUp("bert"); },
            { E::SEND_PRIVAT_CALL_STOP, E::UNPUBLISH_STREAM }, false, false, false, false, 1, "" },
        { "caller in call, hang up", inCallAsCaller, [](Calls& t) { t.hangUp("bert"); },
            { E::SEND_PRIVAT_CALL_STOP, E::UNPUBLISH_STREAM }, false, false, false, false, 0, "" },
        { "in call, partner stops", inCallAsCaller, [](Calls& t) { t.stopped("bert"); },
            { E::SEND_CALL_STOPED, E::SEND_UPDATE_PARTNER, E::UNPUBLISH_STREAM }, false, false, false, false, 0, "" },
        { "in call, partner leaves", inCallAsCaller, [](Calls& t) { t.closeCall("bert"); }, { E::UNPUBLISH_STREAM }, false, false,
            false, false, 0, "" },
        { "in call, stop from someone else", inCallAsCaller, [](Calls& t) { t.stopped("carl"); }, {}, false, false, true, true, 0,
            "bert" },
        { "in call, decline from someone else", inCallAsCaller, [](Calls& t) { t.notAccepted("carl"); }, {}, false, false, true,
            true, 0, "bert" },
        { "in call, someone else leaves", inCallAsCaller, [](Calls& t) { t.closeCall("carl"); }, {}, false, false, true, true, 0,
            "bert" },
        { "in call, repeated accept", inCallAsCaller, [](Calls& t) { t.accepted("bert"); }, {}, false, false, true, true, 0,
            "bert" },
        { "in call, another request", inCallAsCaller, [](Calls& t) { t.request("carl"); }, {}, false, false, true, true, 0,
            "bert" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The stage, the sounds and the clock are shared by all rows, so the old controller is
        // emptied and destroyed first and the stage cleared after it. A leftover window would
        // otherwise be counted by onStage in the next row.
        userListReply(Record {});
        controller.reset();
        fake.stage->removeChildren();
        make();
        enterRoomWithBert();
        row.from(*this);
        // Taken after the starting state is reached, because that may already have played a tone.
        // For "callee in call, hang up" the accept has played one and the hang-up adds another, so
        // the difference is 1.
        int tonesBefore = hangupTones();
        // Drops the signals of the setup, so that only those of the trigger are compared.
        raised.clear();
        row.trigger(*this);
        EXPECT_EQ(signals(), row.signals);
        EXPECT_EQ(fake.sounds.looping(Sounds::RING), row.ringing);
        EXPECT_EQ(callWindowShown(), row.callWindow);
        EXPECT_EQ(controller->window("bert") != nullptr, row.partnerWindow);
        EXPECT_EQ(onStage("bert"), row.partnerWindow ? 1 : 0);
        EXPECT_EQ(controller->inGesprech(), row.inCall);
        EXPECT_EQ(hangupTones() - tonesBefore, row.hangupTones);
        EXPECT_EQ(controller->privatCaller(), row.privatCaller);
        // Outside a ring, nothing the call left may fire later.
        raised.clear();
        fake.clock.advance(2 * IncomingCall::kRingMs);
        // A ringing row is exempt: its ring runs out within the time just advanced and still has
        // its window to take away.
        if (!row.ringing)
            EXPECT_TRUE(raised.empty());
    }
}

// Follows one request through all its effects: window, texts, ring tone, active partner and the
// signal back, then the layout in both orientations.
TEST_F(Calls, ARequestShowsTheWindowRingsAndTellsTheCaller)
{
    request("bert");
    EXPECT_TRUE(callWindowShown());
    EXPECT_EQ(ui.text("call_txt"), "YOU HAVE A CALL");
    EXPECT_EQ(ui.text("call_user_txt"), "bert IS CALLING");
    EXPECT_TRUE(fake.sounds.looping(Sounds::RING));
    // Compares pointers: the active partner is the very record held in the user list, not a copy
    // of it.
    EXPECT_EQ(controller->activePartner(), controller->userList()->at("u2"));
    // The receiver is bert's id from the user list, although the request itself carried only his
    // name.
    EXPECT_EQ(last(QuilloEvent::SEND_UPDATE_PARTNER)->data, Value(Record { { "receiver", "3" }, { "fromUser", kOwn } }));
    // Laid out over the whole 480 × 800 screen.
    auto panel = controller->callWindow()->find("call_win_panel");
    // The panel keeps a ratio of 1.44 and is centred: 380 / 1.44 = 263.89 high, (480 - 380) / 2 =
    // 50 from the left and (800 - 263.89) / 2 = 268.06 from the top.
    EXPECT_NEAR(panel->width(), 380, 0.01);
    EXPECT_NEAR(panel->height(), 263.89, 0.01);
    EXPECT_NEAR(panel->x(), 50, 0.01);
    EXPECT_NEAR(panel->y(), 268.06, 0.01);
    EXPECT_NEAR(controller->callWindow()->find("call_background")->width(), 480, 0.01);
    // Sideways the screen would allow it 547 wide: a dialog stops at 480, centred.
    send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 800 }, { "ymore", 480 } });
    // With the cap, 480 / 1.44 = 333.33 high, (800 - 480) / 2 = 160 from the left and (480 -
    // 333.33) / 2 = 73.33 from the top. The same panel object is measured again, so the window
    // must be laid out anew in place, not rebuilt.
    EXPECT_NEAR(panel->width(), 480, 0.01);
    EXPECT_NEAR(panel->height(), 480 / 1.44, 0.01);
    EXPECT_NEAR(panel->x(), 160, 0.01);
    EXPECT_NEAR(panel->y(), (480 - 480 / 1.44) / 2, 0.01);
    // The cap holds for the panel only; the background still spans the whole width.
    EXPECT_NEAR(controller->callWindow()->find("call_background")->width(), 800, 0.01);
}

TEST_F(Calls, TheRingEndsAtTenSecondsAndSendsNothing)
{
    request("bert");
    raised.clear();
    // One millisecond short of the limit everything must still be running, which pins the end to
    // exactly kRingMs.
    fake.clock.advance(IncomingCall::kRingMs - 1);
    EXPECT_TRUE(callWindowShown());
    EXPECT_TRUE(fake.sounds.looping(Sounds::RING));
    fake.clock.advance(1);
    EXPECT_FALSE(callWindowShown());
    EXPECT_FALSE(fake.sounds.looping(Sounds::RING));
    EXPECT_EQ(hangupTones(), 1);
    // Taking the window away is filtered out by signals(), so this says that nothing is sent to
    // the caller.
    EXPECT_EQ(signals(), std::vector<std::string> {});
    EXPECT_EQ(controller->privatCaller(), "bert"); // the caller's own cancel frees this end
}

TEST_F(Calls, ANewerRequestReplacesTheRingAndRestartsItsTimer)
{
    // Carl is listed as well, unlike in the table, so both callers are known users here.
    userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") }, { "u3", entry("4", "carl") } });
    request("bert");
    fake.clock.advance(5000);
    request("carl");
    EXPECT_EQ(onStage("youHaveCall"), 1);
    EXPECT_EQ(callerText(), "carl IS CALLING");
    // The first ring must be stopped when the second starts, or two channels would loop. The swap
    // itself is silent: no hang-up tone until the second ring ends.
    EXPECT_EQ(loopingChannels(), 1);
    EXPECT_EQ(hangupTones(), 0);
    // The timeline is bert at 0, carl at 5000, still ringing at 10000 and over at 15000. Had
    // bert's timer survived, the window would be gone at 10000.
    fake.clock.advance(5000); // ten seconds after the first request
    EXPECT_TRUE(callWindowShown());
    fake.clock.advance(5000);
    EXPECT_FALSE(callWindowShown());
    EXPECT_EQ(loopingChannels(), 0);
    EXPECT_EQ(hangupTones(), 1);
}

// Accepting and being in the call are separate states for the callee. The accept publishes and
// answers, but the partner window and the partner's stream wait for the caller's start signal.
TEST_F(Calls, AcceptPublishesAndAnswersButTheCallStartsWithTheCallersStart)
{
    request("bert");
    raised.clear();
    ui.tap("call_acsepted_btn");
    // The own stream is published before the answer goes out.
    EXPECT_EQ(signals(),
        (std::vector<std::string> {
            QuilloEvent::PUBLISH_STREAM, QuilloEvent::TELEPHON_CLOSE_MENUE, QuilloEvent::SEND_PRIVAT_CALL_ACSEPTED }));
    const Value answer = Record { { "receiver", "3" }, { "fromUser", kOwn } };
    EXPECT_EQ(last(QuilloEvent::TELEPHON_CLOSE_MENUE)->data, answer);
    EXPECT_EQ(last(QuilloEvent::SEND_PRIVAT_CALL_ACSEPTED)->data, answer);
    const Value& publish = last(QuilloEvent::PUBLISH_STREAM)->data;
    EXPECT_TRUE(publish["cam"].isNothing()); // the own camera is off
    EXPECT_EQ(publish["mic"].as<Microphone>(), microphone);
    // Still between the two states: the ring is over, but there is no call and no window yet.
    EXPECT_FALSE(controller->inGesprech());
    EXPECT_FALSE(controller->window("bert"));
    EXPECT_FALSE(fake.sounds.looping(Sounds::RING));

    start("bert");
    EXPECT_TRUE(controller->inGesprech());
    // An assertion and not an expectation, because the next lines index into the vector.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->played(), "bert"); // by name, not by id
    EXPECT_EQ(controller->window("bert")->picture().source(), played[0]);
    EXPECT_EQ(ui.text("username_txt"), "bert");
}

TEST_F(Calls, HangingUpEndsTheCallAtThisEnd)
{
    accepted("bert");
    EXPECT_EQ(last(QuilloEvent::SEND_PRIVAT_CALL_START)->data, Value(Record { { "receiver", "3" }, { "fromUser", kOwn } }));
    // Kept from before the hang-up, because the window's picture is examined after the controller
    // has taken the window off the stage.
    auto partner = controller->window("bert");
    raised.clear();
    hangUp("bert");
    // The stop carries the partner's name besides the receiver id, while the start signal above
    // has only the id.
    EXPECT_EQ(last(QuilloEvent::SEND_PRIVAT_CALL_STOP)->data,
        Value(Record { { "receiver", "3" }, { "username", "bert" }, { "fromUser", kOwn } }));
    // What is unpublished has to be the stream published last, compared by identity.
    EXPECT_EQ(last(QuilloEvent::UNPUBLISH_STREAM)->data.as<NetStream>(), published.back());
    EXPECT_TRUE(played.at(0)->closed());
    EXPECT_FALSE(partner->picture().source());
    EXPECT_EQ(onStage("bert"), 0);
    EXPECT_FALSE(controller->activePartner());
}

// Each tap publishes again with the new set of devices and then tells the partner. Switching off
// is thus a publish without a camera, not an unpublish, and the call goes on.
TEST_F(Calls, TheCameraButtonDuringACallRepublishesAndTellsThePartner)
{
    accepted("bert");
    raised.clear();
    tapOwnCamera();
    EXPECT_EQ(signals(), (std::vector<std::string> { QuilloEvent::PUBLISH_STREAM, QuilloEvent::SEND_CAMERA_ON }));
    // The first entry is the publish, as the sequence checked above shows.
    EXPECT_EQ(raised[0].data["cam"].as<Camera>(), camera);
    EXPECT_EQ(last(QuilloEvent::SEND_CAMERA_ON)->data, Value(Record { { "receiver", "3" }, { "fromUser", kOwn } }));
    raised.clear();
    tapOwnCamera();
    EXPECT_EQ(signals(), (std::vector<std::string> { QuilloEvent::PUBLISH_STREAM, QuilloEvent::SEND_CAMERA_OFF }));
    EXPECT_TRUE(raised[0].data["cam"].isNothing());
}

TEST_F(Calls, ThePartnerWindowsButtonBansThePartner)
{
    ui.tap("camera_btn"); // the own one: no partner yet, nothing to ban
    EXPECT_EQ(count(QuilloEvent::ADD_BANN_USER), 0);
    accepted("bert");
    raised.clear();
    auto partner = controller->window("bert");
    // The own window has a button of the same name, which a tap by name reaches. So the partner's
    // one is pressed by position, five units inside its bounds.
    Rect bounds = partner->cameraButton().getBounds(nullptr);
    fake.stage->pointerDown(bounds.x + 5, bounds.y + 5);
    fake.stage->pointerUp(bounds.x + 5, bounds.y + 5);
    // It asks first; only the question's "ban" bans.
    EXPECT_EQ(signals(), std::vector<std::string> {});
    ui.tap("bert.ban_confirm.ban_confirm_btn");
    // Both events carry this same record, the ban for the server's list and the stop for the call.
    const Value ban = Record { { "pseudo", kOwn }, { "bannuser", "bert" }, { "PeerID", "peer-3" }, { "receiver", "3" } };
    EXPECT_EQ(signals(), (std::vector<std::string> { QuilloEvent::ADD_BANN_USER, QuilloEvent::CALL_STOP }));
    EXPECT_EQ(raised[0].data, ban);
    EXPECT_EQ(raised[1].data, ban);
    EXPECT_EQ(partner->cameraButton().currentFrame(), 1);
}

TEST_F(Calls, APartnerMissingFromTheListEndsTheCall)
{
    // Starting from false, the true expected at the end has to come from the code under test.
    user->onlineStatus = false;
    accepted("bert");
    raised.clear();
    // The reply lists only this end, so bert is gone from the room without any stop or leave
    // signal.
    userListReply(Record { { "u1", entry("2", kOwn) } });
    // The call is taken apart before the list update is announced, so a listener to
    // USERLIST_UPDATED already finds no call running.
    EXPECT_EQ(signals(),
        (std::vector<std::string> {
            QuilloEvent::REMOVE_USER, QuilloEvent::TELEFON_WEG, QuilloEvent::UNPUBLISH_STREAM, QuilloEvent::USERLIST_UPDATED }));
    EXPECT_TRUE(played.at(0)->closed());
    EXPECT_TRUE(user->onlineStatus);
    EXPECT_FALSE(controller->inGesprech());
    EXPECT_EQ(controller->privatCaller(), "");
    EXPECT_EQ(onStage("bert"), 0);
}

TEST_F(Calls, ThePartnerLeavingTheServerFreesThisEnd)
{
    // Set to false for the same reason as in the test before: the leave has to turn it back to
    // true.
    user->onlineStatus = false;
    accepted("bert");
    closeCall("bert");
    EXPECT_TRUE(user->onlineStatus);
    EXPECT_TRUE(played.at(0)->closed());
}

// The receiver id is looked up by name in the user list. An unlisted caller has none, so the ring
// starts but the usual SEND_UPDATE_PARTNER stays away.
TEST_F(Calls, SignalsNeedAReceiver)
{
    // A caller who is not (or no longer) listed: nothing goes to the server that it would refuse.
    request("ghost");
    EXPECT_EQ(signals(), std::vector<std::string> {});
    ui.tap("call_not_acsepted_btn");
    // The refusal still goes to the shell (it frees this end); it carries no receiver.
    EXPECT_EQ(last(QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED)->data, Value(Record { { "fromUser", kOwn } }));
}

TEST_F(Calls, TeardownLeavesNothingRunning)
{
    struct Case {
        const char* name;
        std::function<void(Calls&)> state;
        // True sends REMOVE_VIDEOWINDOWS before the controller is destroyed; false destroys it
        // with its windows still up.
        bool removeWindowsFirst;
    };
    const Case cases[] = {
        { "ringing, windows removed", [](Calls& t) { t.request("bert"); }, true },
        { "ringing, dropped at once", [](Calls& t) { t.request("bert"); }, false },
        { "in call, windows removed", [](Calls& t) { t.accepted("bert"); }, true },
        { "in call, dropped at once", [](Calls& t) { t.accepted("bert"); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        fake.stage->removeChildren();
        make();
        // Forgets the streams of the previous case, so the loop at the end looks only at those
        // this case opened.
        played.clear();
        enterRoomWithBert();
        c.state(*this);
        if (c.removeWindowsFirst) {
            send(QuilloEvent::REMOVE_VIDEOWINDOWS);
            EXPECT_EQ(fake.stage->numChildren(), 0u);
        }
        controller.reset();
        // Cleared after the destruction, so whatever arrives from here on could only come from a
        // timer that outlived its controller.
        raised.clear();
        fake.clock.advance(2 * IncomingCall::kRingMs);
        EXPECT_TRUE(raised.empty());
        EXPECT_EQ(loopingChannels(), 0);
        for (const auto& stream : played)
            EXPECT_TRUE(stream->closed());
    }
}

TEST_F(Calls, LeavingTheRoomWhileRingingEndsTheRing)
{
    request("bert");
    send(QuilloEvent::CLOSECALLMY);
    EXPECT_FALSE(callWindowShown());
    EXPECT_EQ(loopingChannels(), 0);
    raised.clear();
    fake.clock.advance(IncomingCall::kRingMs);
    EXPECT_TRUE(raised.empty());
    // Leaving the room ends the ring silently, unlike a decline or a timeout, which play one tone.
    EXPECT_EQ(hangupTones(), 0);
}

} // namespace quillo::test

namespace quillo::test {

// A listener may destroy the controller in the middle of an event. The controller must then return
// without raising the rest of its sequence or touching its own members.
TEST_F(Calls, AControllerLetGoWhileItRaisesStopsThere)
{
    struct Case {
        const char* name;
        std::function<void(Calls&)> before;
        const char* dropOn; // the listener takes the controller away when it raises this
        std::function<void(Calls&)> trigger;
        std::vector<std::string> signals; // what it raised, the last being dropOn
    };
    using E = QuilloEvent;
    // Each case cuts a known sequence short. An accept normally raises PUBLISH_STREAM,
    // TELEPHON_CLOSE_MENUE and SEND_PRIVAT_CALL_ACSEPTED; with the drop on the first, only that
    // one may be seen. For the missing partner it is the first of four.
    const Case cases[] = {
        { "the partner window's stream", [](Calls&) {}, E::ADD_USER_STREAM, [](Calls& t) { t.accepted("bert"); },
            { E::PUBLISH_STREAM, E::SEND_PRIVAT_CALL_START, E::ADD_USER_STREAM } },
        { "the accept's publish", [](Calls& t) { t.request("bert"); }, E::PUBLISH_STREAM,
            [](Calls& t) { t.ui.tap("call_acsepted_btn"); }, { E::PUBLISH_STREAM } },
        { "the hang-up's stop", [](Calls& t) { t.accepted("bert"); }, E::SEND_PRIVAT_CALL_STOP,
            [](Calls& t) { t.hangUp("bert"); }, { E::SEND_PRIVAT_CALL_STOP } },
        { "the partner missing", [](Calls& t) { t.accepted("bert"); }, E::REMOVE_USER,
            [](Calls& t) {
                t.userListReply(Record { { "u1", entry("2", kOwn) } });
            },
            { E::REMOVE_USER } },
        { "a join's profile", [](Calls&) {}, E::SEND_CHANGE_PROFIL,
            [](Calls& t) {
                t.userListReply(
                    Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") }, { "u3", entry("4", "carl") } });
            },
            { E::SEND_CHANGE_PROFIL } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        fake.stage->removeChildren();
        make();
        enterRoomWithBert();
        c.before(*this);
        raised.clear();
        // Subscribed only after the preparing step, so an event of the same type raised there
        // cannot take the controller away too early.
        subscriptions += controller->on<QuilloEvent>(c.dropOn, [this](const QuilloEvent&) { controller.reset(); });
        c.trigger(*this);
        // Also proves that the listener ran: had dropOn never been raised, the controller would
        // still be there.
        EXPECT_FALSE(controller);
        EXPECT_EQ(signals(), c.signals);
        // Nothing of it runs on: no tone loops, no timer fires.
        raised.clear();
        fake.clock.advance(2 * IncomingCall::kRingMs);
        EXPECT_TRUE(raised.empty());
        EXPECT_EQ(loopingChannels(), 0);
    }
}

} // namespace quillo::test
