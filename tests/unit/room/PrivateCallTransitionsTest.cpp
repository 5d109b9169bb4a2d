// The private call on its own, as one table: state × signal → state, what goes out (events
// and the partner's window), and the tones. The host stands in for the controller: bert (id 3)
// and carl (id 4) are in the room, anna is this end; a publish makes the own stream.
#include "room/PrivateCall.h"

#include "model/ParticipantMap.h"
#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillo::test {
namespace {

using State = PrivateCall::State;
using E = QuilloEvent;

// Records raised events and window actions in one list, so a row can check the order between them,
// for instance that SEND_PRIVAT_CALL_STOP goes out before the window closes. Its state changes
// only through what the call asks of it.
class Host final : public PrivateCall::Host {
public:
    explicit Host(FakePlatform& fake)
        : m_fake(fake)
    {
        // The keys k3 and k4 differ from the ids 3 and 4 on purpose of lookup: the call finds its
        // users by name, never by key.
        m_room.put("k3", std::make_shared<QuilloUser>("3", "bert"));
        m_room.put("k4", std::make_shared<QuilloUser>("4", "carl"));
        m_connection = fake.conference.createConnection();
    }

    // The event's data is ignored: rows compare types and order only. The contents are checked in
    // the controller's tests.
    bool raise(const char* type, Value) override
    {
        const std::string name(type);
        if (name == E::ADD_TO_STAGE || name == E::REMOVE_FROM_STAGE)
            return true; // the call window's showing is checked on the call itself
        if (name == CallStateEvents::MISSED_CALL)
            return true; // what the board is told is the controller's test's
        out.push_back(name);
        // The stream appears and vanishes inside the raise itself, so the call sees the result
        // through ownStream() as soon as raise returns. Before the first publish and after an
        // unpublish it is null.
        if (name == E::PUBLISH_STREAM)
            m_ownStream = m_connection->createStream();
        else if (name == E::UNPUBLISH_STREAM)
            m_ownStream.reset();
        return true;
    }
    // A name that is not in the room, such as "ghost", finds no user here. That is how the row
    // with the unlisted caller gets a ring without a SEND_UPDATE_PARTNER.
    UserPtr participant(const std::string& username) const override { return m_room.byName(username); }
    const std::string& ownName() const override { return m_own; }
    Value publishData() const override { return Record {}; }
    std::shared_ptr<NetStream> ownStream() const override { return m_ownStream; }
    bool openPartnerWindow(const std::string& username) override
    {
        out.push_back("open " + username);
        windows.insert(username);
        return true;
    }
    bool closePartnerWindow(const std::string& username) override
    {
        // Closing a window that was never opened leaves no trace, since erase returns 0. A row
        // without a "close" entry therefore says that no open window was closed, not that the call
        // did not ask.
        if (windows.erase(username))
            out.push_back("close " + username);
        return true;
    }
    // Logged apart from closing the window, because a partner missing from the list ends with
    // "close stream" while the other endings give "close bert".
    void closePartnerStream() override { out.push_back("close stream"); }
    void freeOwnFlag() override { out.push_back("free"); }
    double screenWidth() const override { return 480; }
    double screenHeight() const override { return 800; }
    // What the video row says is the controller's test's (the table follows the call).
    void showCallState(CallStatePanel::State, const std::string&) override { }

    // Everything the call did, in order. The table clears it between the setup and the signal.
    std::vector<std::string> out;
    std::set<std::string> windows;

private:
    FakePlatform& m_fake;
    ParticipantMap m_room;
    std::string m_own { "anna" };
    std::shared_ptr<NetConnection> m_connection;
    std::shared_ptr<NetStream> m_ownStream;
};

// Members are built in this order and destroyed in reverse. The call holds on to the host, the
// clock and the sounds, so it has to stay last: it is then the first to go, while all three still
// exist.
struct World {
    FakePlatform fake;
    Host host { fake };
    PrivateCall call { host, fake.clock, fake.sounds };

    // Counts all hang-up tones since the World was made, so callers take the difference around a
    // step.
    int hangupTones() const
    {
        int n = 0;
        for (const auto& channel : fake.sounds.played())
            n += channel->sound() == Sounds::HANGUP;
        return n;
    }
};

// Drives PrivateCall by direct calls, without controller or stage taps, and so can check the state
// itself and reach steps such as leftRoom, viewGone and missing one at a time.
TEST(PrivateCallTransitions, TheWholeMachineAsOneTable)
{
    using Step = std::function<void(World&)>;
    const Step idle = [](World&) {};
    const Step ringing = [](World& w) { w.call.requested("bert"); };
    const Step accepted = [](World& w) {
        w.call.requested("bert");
        w.call.accept();
    };
    // The callee's way into a call goes through a ring, the caller's below does not. The same
    // hang-up therefore plays one tone here and none there.
    const Step inCallAsCallee = [](World& w) {
        w.call.requested("bert");
        w.call.accept();
        w.call.started("bert");
    };
    const Step inCallAsCaller = [](World& w) { w.call.acceptedThere("bert"); };
    // The state is Idle again after this, but the partner is still "bert". That leftover name is
    // what lets a late cancel be recognised.
    const Step rangOut = [](World& w) {
        w.call.requested("bert");
        w.fake.clock.advance(IncomingCall::kRingMs);
    };

    struct Row {
        const char* name;
        Step from;
        // Checked before the signal is given, so a broken setup is not mistaken for a broken
        // transition.
        State before;
        Step signal;
        State after;
        std::vector<std::string> out;
        bool ringing; // the ring tone loops
        bool window; // the incoming-call window is shown
        int hangupTones;
        // The name remembered after the signal, empty when none; it may be set even in Idle.
        const char* partner;
    };
    // Some neighbours differ in one detail only. A stop from the caller leaves the partner's name
    // while ringing but clears it once accepted. leftRoom ends a ring without a tone, yet changes
    // nothing in Accepted or InCall. A request from carl replaces a ring, but is ignored after the
    // accept and during a call.
    const Row rows[] = {
        // idle
        { "idle, request", idle, State::Idle, [](World& w) { w.call.requested("bert"); }, State::Ringing,
            { E::SEND_UPDATE_PARTNER }, true, true, 0, "bert" },
        { "idle, own name requests", idle, State::Idle, [](World& w) { w.call.requested("anna"); }, State::Idle, {}, false, false,
            0, "" },
        { "idle, unlisted caller", idle, State::Idle, [](World& w) { w.call.requested("ghost"); }, State::Ringing, {}, true, true,
            0, "ghost" },
        { "idle, the callee accepts", idle, State::Idle, [](World& w) { w.call.acceptedThere("bert"); }, State::InCall,
            { E::PUBLISH_STREAM, E::SEND_PRIVAT_CALL_START, "open bert" }, false, false, 0, "bert" },
        { "idle, a start without accept", idle, State::Idle, [](World& w) { w.call.started("bert"); }, State::Idle, {}, false,
            false, 0, "" },
        { "idle, cancel the outgoing call", idle, State::Idle, [](World& w) { w.call.hangUp("bert"); }, State::Idle,
            { E::SEND_PRIVAT_CALL_NOT_ACSEPTED }, false, false, 0, "" },
        { "idle, the callee refuses", idle, State::Idle, [](World& w) { w.call.refused("bert"); }, State::Idle,
            { E::SEND_UPDATE_PARTNER }, false, false, 0, "" },
        // ringing
        { "ringing, accept", ringing, State::Ringing, [](World& w) { w.call.accept(); }, State::Accepted,
            { E::PUBLISH_STREAM, E::TELEPHON_CLOSE_MENUE, E::SEND_PRIVAT_CALL_ACSEPTED }, false, false, 1, "bert" },
        { "ringing, decline", ringing, State::Ringing, [](World& w) { w.call.decline(); }, State::Idle,
            { E::SEND_PRIVAT_CALL_NOT_ACSEPTED }, false, false, 1, "" },
        { "ringing, timeout", ringing, State::Ringing, [](World& w) { w.fake.clock.advance(IncomingCall::kRingMs); }, State::Idle,
            {}, false, false, 1, "bert" },
        { "ringing, the caller cancels", ringing, State::Ringing, [](World& w) { w.call.refused("bert"); }, State::Idle,
            { E::SEND_UPDATE_PARTNER }, false, false, 1, "" },
        { "ringing, someone else cancels", ringing, State::Ringing, [](World& w) { w.call.refused("carl"); }, State::Ringing, {},
            true, true, 0, "bert" },
        { "ringing, the caller leaves", ringing, State::Ringing, [](World& w) { w.call.partnerLeft("bert"); }, State::Idle,
            { "free", E::UNPUBLISH_STREAM }, false, false, 1, "" },
        { "ringing, a newer caller", ringing, State::Ringing, [](World& w) { w.call.requested("carl"); }, State::Ringing,
            { E::SEND_UPDATE_PARTNER }, true, true, 0, "carl" },
        { "ringing, the caller stops", ringing, State::Ringing, [](World& w) { w.call.stopped("bert"); }, State::Idle,
            { E::SEND_CALL_STOPED, E::SEND_UPDATE_PARTNER }, false, false, 1, "bert" },
        { "ringing, a start before the accept", ringing, State::Ringing, [](World& w) { w.call.started("bert"); }, State::Ringing,
            {}, true, true, 0, "bert" },
        { "ringing, the room left", ringing, State::Ringing, [](World& w) { w.call.leftRoom(); }, State::Idle, {}, false, false,
            0, "bert" },
        { "ringing, the view goes", ringing, State::Ringing, [](World& w) { (void)w.call.viewGone(); }, State::Idle, {}, false,
            false, 0, "" },
        // accepted
        { "accepted, the caller starts", accepted, State::Accepted, [](World& w) { w.call.started("bert"); }, State::InCall,
            { "open bert", E::SEND_UPDATE_PARTNER }, false, false, 0, "bert" },
        { "accepted, someone else starts", accepted, State::Accepted, [](World& w) { w.call.started("carl"); }, State::Accepted,
            {}, false, false, 0, "bert" },
        { "accepted, a stranger's request", accepted, State::Accepted, [](World& w) { w.call.requested("carl"); },
            State::Accepted, {}, false, false, 0, "bert" },
        { "accepted, the caller cancels", accepted, State::Accepted, [](World& w) { w.call.refused("bert"); }, State::Idle,
            { E::SEND_UPDATE_PARTNER, E::UNPUBLISH_STREAM }, false, false, 1, "" },
        { "accepted, hang up before the start", accepted, State::Accepted, [](World& w) { w.call.hangUp("bert"); }, State::Idle,
            { E::SEND_PRIVAT_CALL_NOT_ACSEPTED, E::UNPUBLISH_STREAM }, false, false, 1, "bert" },
        { "accepted, the caller stops", accepted, State::Accepted, [](World& w) { w.call.stopped("bert"); }, State::Idle,
            { E::SEND_CALL_STOPED, E::SEND_UPDATE_PARTNER, E::UNPUBLISH_STREAM }, false, false, 1, "" },
        { "accepted, the room left", accepted, State::Accepted, [](World& w) { w.call.leftRoom(); }, State::Accepted, {}, false,
            false, 0, "bert" },
        // in call
        { "callee in call, hang up", inCallAsCallee, State::InCall, [](World& w) { w.call.hangUp("bert"); }, State::Idle,
            { E::SEND_PRIVAT_CALL_STOP, "close bert", E::UNPUBLISH_STREAM }, false, false, 1, "" },
        { "caller in call, hang up", inCallAsCaller, State::InCall, [](World& w) { w.call.hangUp("bert"); }, State::Idle,
            { E::SEND_PRIVAT_CALL_STOP, "close bert", E::UNPUBLISH_STREAM }, false, false, 0, "" },
        { "in call, the partner stops", inCallAsCaller, State::InCall, [](World& w) { w.call.stopped("bert"); }, State::Idle,
            { E::SEND_CALL_STOPED, E::SEND_UPDATE_PARTNER, "close bert", E::UNPUBLISH_STREAM }, false, false, 0, "" },
        { "in call, the partner refuses after all", inCallAsCaller, State::InCall, [](World& w) { w.call.refused("bert"); },
            State::Idle, { E::SEND_UPDATE_PARTNER, "close bert", E::UNPUBLISH_STREAM }, false, false, 0, "" },
        { "in call, the partner leaves", inCallAsCaller, State::InCall, [](World& w) { w.call.partnerLeft("bert"); }, State::Idle,
            { "free", "close bert", E::UNPUBLISH_STREAM }, false, false, 0, "" },
        { "in call, the partner missing from the list", inCallAsCaller, State::InCall,
            [](World& w) {
                // Starts as false, so the true expected below must have been set by the call.
                bool lost = false;
                (void)w.call.missing("bert", true, lost);
                EXPECT_TRUE(lost);
            },
            State::Idle, { "free", E::REMOVE_USER, E::TELEFON_WEG, "close stream", E::UNPUBLISH_STREAM }, false, false, 0, "" },
        { "in call, someone else missing", inCallAsCaller, State::InCall,
            [](World& w) {
                // For somebody who is not the partner the flag has to remain false, and the call
                // goes on with nothing raised.
                bool lost = false;
                (void)w.call.missing("carl", true, lost);
                EXPECT_FALSE(lost);
            },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, a stop from someone else", inCallAsCaller, State::InCall, [](World& w) { w.call.stopped("carl"); },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, a cancel from someone else", inCallAsCaller, State::InCall, [](World& w) { w.call.refused("carl"); },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, someone else leaves", inCallAsCaller, State::InCall, [](World& w) { w.call.partnerLeft("carl"); },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, a repeated accept", inCallAsCaller, State::InCall, [](World& w) { w.call.acceptedThere("bert"); },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, a stranger's request", inCallAsCallee, State::InCall, [](World& w) { w.call.requested("carl"); },
            State::InCall, {}, false, false, 0, "bert" },
        { "in call, the room left", inCallAsCaller, State::InCall, [](World& w) { w.call.leftRoom(); }, State::InCall, {}, false,
            false, 0, "bert" },
        // after a ring ran out, the caller's cancel is still heard
        { "rang out, the caller cancels", rangOut, State::Idle, [](World& w) { w.call.refused("bert"); }, State::Idle,
            { E::SEND_UPDATE_PARTNER }, false, false, 1, "" },
    };
    // Each row gets its own World, so no sound, timer or window can carry over from the row
    // before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w;
        row.from(w);
        // One side is turned into a std::string so that the texts are compared and not the
        // pointers; a failure then prints the state's name. Being an assertion, it ends the whole
        // test, not just this row.
        ASSERT_EQ(stateName(w.call.state()), std::string(stateName(row.before)));
        w.host.out.clear();
        // The setup may have played a tone already: reaching Accepted costs one, when the accept
        // ends the ring. A cancel in that state plays a second, and the row counts 1.
        const int tonesBefore = w.hangupTones();
        row.signal(w);
        EXPECT_EQ(stateName(w.call.state()), std::string(stateName(row.after)));
        EXPECT_EQ(w.host.out, row.out);
        EXPECT_EQ(w.fake.sounds.looping(Sounds::RING), row.ringing);
        // The window exists for the call exactly as long as the ring, so in these rows this column
        // matches the ringing one.
        EXPECT_EQ(w.call.callWindow() != nullptr, row.window);
        EXPECT_EQ(w.hangupTones() - tonesBefore, row.hangupTones);
        EXPECT_EQ(w.call.partner(), row.partner);
        // Derived from the expected state instead of a column of its own: inCall() is true in
        // InCall only, not yet in Accepted.
        EXPECT_EQ(w.call.inCall(), row.after == State::InCall);
        // What the call left behind never fires later, but a ring's own end.
        w.host.out.clear();
        // Unlike the controller's table, rows still ringing need no exemption. Their timeout does
        // happen here, but it raises nothing that the host records: taking the window away and the
        // missed-call note are both passed over in raise.
        w.fake.clock.advance(2 * IncomingCall::kRingMs);
        EXPECT_TRUE(w.host.out.empty());
    }
}

} // namespace
} // namespace quillo::test
