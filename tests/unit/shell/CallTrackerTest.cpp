// The shell's record of the call, as a table: phase × signal → phase, and whether the signal
// counts. bob has id 7, carl id 9; anna is this client.
#include "shell/CallTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillo {
namespace {

using Phase = CallTracker::Phase;

ParticipantMap room()
{
    ParticipantMap map;
    map.put("k7", std::make_shared<QuilloUser>("7", "bob"));
    map.put("k9", std::make_shared<QuilloUser>("9", "carl"));
    return map;
}

TEST(CallTracker, TheTransitionsAsATable)
{
    // Declared before the lambdas, which hold it by reference and must not outlive it.
    const ParticipantMap participants = room();
    using Step = std::function<void(CallTracker&)>;
    const Step idle = [](CallTracker&) {};
    // An outgoing call is known by the id, but the answers arrive by name. That is why
    // acceptedThere() and fromPartner() need the participants to tell that "7" is bob.
    const Step calling = [](CallTracker& t) { t.calling("7"); };
    const Step ringing = [](CallTracker& t) { (void)t.requested("bob", "anna"); };
    const Step accepted = [](CallTracker& t) {
        (void)t.requested("bob", "anna");
        t.acceptedHere();
    };
    // The order matters: a start counts only after the accept. Without acceptedHere() the tracker
    // would stay in Ringing, as the row "a start before the accept" shows.
    const Step inCallAsCallee = [](CallTracker& t) {
        (void)t.requested("bob", "anna");
        t.acceptedHere();
        t.started("bob");
    };
    // The caller's side skips Ringing and Accepted, and bob's accept alone takes it into the call.
    const Step inCallAsCaller = [&participants](CallTracker& t) {
        t.calling("7");
        (void)t.acceptedThere("bob", participants);
    };

    // The signal, and whether it counted (a request rings, an accept starts the call).
    using Signal = std::function<bool(CallTracker&)>;
    const Signal requestBob = [](CallTracker& t) { return t.requested("bob", "anna"); };
    const Signal requestCarl = [](CallTracker& t) { return t.requested("carl", "anna"); };
    const Signal requestSelf = [](CallTracker& t) { return t.requested("anna", "anna"); };
    const Signal requestNobody = [](CallTracker& t) { return t.requested("", "anna"); };
    // This signal, the starts, the jump and the end report true whatever happens. For them the
    // counted column says nothing, and the effect shows in the phase: carl's start reports true
    // and yet the phase stays Accepted.
    const Signal acceptHere = [](CallTracker& t) {
        t.acceptedHere();
        return true;
    };
    const Signal bobAccepts = [&participants](CallTracker& t) { return t.acceptedThere("bob", participants); };
    const Signal carlAccepts = [&participants](CallTracker& t) { return t.acceptedThere("carl", participants); };
    const Signal bobStarts = [](CallTracker& t) {
        t.started("bob");
        return true;
    };
    const Signal carlStarts = [](CallTracker& t) {
        t.started("carl");
        return true;
    };
    // Leaving the room drops a call that is accepted or running, but keeps a ring or an outgoing
    // call whose answer is still due.
    const Signal jump = [](CallTracker& t) {
        t.leaveRoom();
        return true;
    };
    const Signal end = [](CallTracker& t) {
        t.end();
        return true;
    };

    struct Row {
        const char* name;
        Step from;
        Signal signal;
        bool counted;
        // Waiting for a callee is no phase of its own: the phase stays Idle and only callingId
        // tells that a call is out.
        Phase phase;
        const char* partner;
        // Kept apart from the partner, so both can be set. If anna calls bob and carl then rings,
        // the partner is "carl", callingId is "7", and a stop from either one counts.
        const char* callingId;
        bool bobIsPartner; // a stop or cancel from bob would count
        bool carlIsPartner;
    };
    // Each row names a state, one signal and everything that can be read afterwards. A new row has
    // to fill in both partner flags, as they don't follow from the partner column alone.
    const Row rows[] = {
        { "idle, a request rings", idle, requestBob, true, Phase::Ringing, "bob", "", true, false },
        { "idle, one's own name", idle, requestSelf, false, Phase::Idle, "", "", false, false },
        { "idle, no name", idle, requestNobody, false, Phase::Idle, "", "", false, false },
        { "idle, an accept out of the blue", idle, bobAccepts, false, Phase::Idle, "", "", false, false },
        { "calling, the callee accepts", calling, bobAccepts, true, Phase::InCall, "bob", "", true, false },
        { "calling, someone else accepts", calling, carlAccepts, false, Phase::Idle, "", "7", true, false },
        { "calling, someone else's request rings", calling, requestCarl, true, Phase::Ringing, "carl", "7", true, true },
        { "ringing, accepted here", ringing, acceptHere, true, Phase::Accepted, "bob", "", true, false },
        { "ringing, a newer caller", ringing, requestCarl, true, Phase::Ringing, "carl", "", false, true },
        { "ringing, a start before the accept", ringing, bobStarts, true, Phase::Ringing, "bob", "", true, false },
        { "accepted, the caller starts", accepted, bobStarts, true, Phase::InCall, "bob", "", true, false },
        { "accepted, someone else starts", accepted, carlStarts, true, Phase::Accepted, "bob", "", true, false },
        { "accepted, a stranger's request", accepted, requestCarl, false, Phase::Accepted, "bob", "", true, false },
        { "accepted, a jump", accepted, jump, true, Phase::Idle, "", "", false, false },
        { "callee in call, a stranger's request", inCallAsCallee, requestCarl, false, Phase::InCall, "bob", "", true, false },
        { "callee in call, the partner asks again", inCallAsCallee, requestBob, false, Phase::InCall, "bob", "", true, false },
        { "caller in call, a stranger's request", inCallAsCaller, requestCarl, false, Phase::InCall, "bob", "", true, false },
        { "caller in call, a repeated accept", inCallAsCaller, bobAccepts, false, Phase::InCall, "bob", "", true, false },
        { "in call, a jump", inCallAsCaller, jump, true, Phase::Idle, "", "", false, false },
        { "ringing, a jump leaves the ring's answer due", ringing, jump, true, Phase::Ringing, "bob", "", true, false },
        { "calling, a jump leaves the answer due", calling, jump, true, Phase::Idle, "", "7", true, false },
        { "in call, the end", inCallAsCallee, end, true, Phase::Idle, "", "", false, false },
        { "calling and ringing, the end",
            [&](CallTracker& t) {
                // Opens both directions at once, an outgoing call and a ring, to show that end()
                // clears callingId as well as the partner.
                calling(t);
                ringing(t);
            },
            end, true, Phase::Idle, "", "", false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tracker for each row, so the rows don't depend on their order.
        CallTracker tracker;
        row.from(tracker);
        // Runs the signal as well as checking it, so it has to come before the checks on phase and
        // partner.
        EXPECT_EQ(row.signal(tracker), row.counted);
        // Compared by name so that a failure prints the phase in words. The std::string keeps it a
        // comparison of text.
        EXPECT_EQ(phaseName(tracker.phase()), std::string(phaseName(row.phase)));
        EXPECT_EQ(tracker.partner(), row.partner);
        EXPECT_EQ(tracker.callingId(), row.callingId);
        EXPECT_EQ(tracker.fromPartner("bob", participants), row.bobIsPartner);
        EXPECT_EQ(tracker.fromPartner("carl", participants), row.carlIsPartner);
        // An empty name must not match, even in the rows where partner and callingId are
        // themselves empty.
        EXPECT_FALSE(tracker.fromPartner("", participants));
    }
}

} // namespace
} // namespace quillo
