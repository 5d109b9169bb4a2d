// The numbering of what crosses between nodes: the sender's outbox (numbers, keeps, lets go,
// counts what it let go at risk) and the receiver's rule (delivered once, in the sender's
// order, never stalled), as tables of short scripts.
#include "conference/cluster/Cluster.h"
#include "conference/cluster/Outbox.h"
#include "conference/cluster/ReceiveOrder.h"
#include "support/servers/ManualTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::conference {
namespace {

using rtmp::AmfValue;
using namespace std::chrono_literals;

// One step of a script on a ReceiveOrder.
struct Step {
    // Live and Replay both go through take() and differ only in the replay flag. HoldAll and
    // HoldFor begin a wait for copies, of all origins or of one; Done ends it with the last number
    // copied, and Wait ends it by time. Mark reports a number without a message. Unnumbered passes
    // a call with an empty epoch.
    enum Kind { Live, Replay, HoldAll, HoldFor, Done, Mark, Wait, Unnumbered } kind;
    std::string origin = "n2";
    std::string epoch = "e1";
    // Zero stands for no number: real numbering starts at 1, and a call in the plain form decodes
    // to 0.
    std::uint64_t seq = 0;
};

Step live(std::uint64_t seq, std::string origin = "n2", std::string epoch = "e1")
{
    return { Step::Live, std::move(origin), std::move(epoch), seq };
}
Step replay(std::uint64_t seq)
{
    return { Step::Replay, "n2", "e1", seq };
}
Step done(std::uint64_t seq)
{
    return { Step::Done, "n2", "e1", seq };
}
Step mark(std::uint64_t seq)
{
    return { Step::Mark, "n2", "e1", seq };
}
// These three carry the default origin and epoch. HoldFor uses both, while HoldAll and Wait act on
// the whole ReceiveOrder.
const Step holdAll { Step::HoldAll };
const Step holdFor { Step::HoldFor };
const Step waitOut { Step::Wait };

struct Case {
    const char* rule;
    std::vector<Step> steps;
    std::vector<std::string> delivered; // "origin/epoch:seq", in delivery order
    // What the counters must show at the end of the script; a field not named in a row is expected
    // to be zero.
    ReceiveCounters counted;
    std::uint64_t askedFrom = 0; // what the last hold asked for
};

TEST(ReceiveOrderTest, EachNumberOnceInTheSendersOrderAndNothingStalls)
{
    // Take the first gap row. 5 is delivered, the hold begins, and live 8 and 9 wait. Copies 6, 7
    // and 8 are delivered and counted as replayed. done(8) then lets the held ones go: live 8 was
    // already delivered as a copy, so it counts as the one duplicate, and 9 follows. The hold
    // asked from 5, the last number delivered before it.
    const std::vector<Case> cases {
        { "new: an origin starts where it is first heard", { live(5) }, { "n2/e1:5" }, {} },
        { "new: gaps between live numbers are other rooms' messages", { live(5), live(6), live(9) },
            { "n2/e1:5", "n2/e1:6", "n2/e1:9" }, {} },
        { "seen: at or below the last delivered is a duplicate", { live(5), live(6), live(6), live(4) }, { "n2/e1:5", "n2/e1:6" },
            { .duplicates = 2 } },
        { "gap: after this node's reconnect live waits for the copies, then all in order",
            { live(5), holdAll, live(8), live(9), replay(6), replay(7), replay(8), done(8) },
            { "n2/e1:5", "n2/e1:6", "n2/e1:7", "n2/e1:8", "n2/e1:9" }, { .duplicates = 1, .replayed = 3 }, 5 },
        { "gap: the origin's hello holds it the same way", { live(5), holdFor, live(9), replay(7), replay(9), done(9) },
            { "n2/e1:5", "n2/e1:7", "n2/e1:9" }, { .duplicates = 1, .replayed = 2 }, 5 },
        { "gap: an origin that never answers stalls nothing, and a late copy is not delivered out of order",
            { live(5), holdAll, live(8), waitOut, replay(6), live(9) }, { "n2/e1:5", "n2/e1:8", "n2/e1:9" },
            { .duplicates = 1, .syncsTimedOut = 1 }, 5 },
        { "replayed twice: delivered once", { live(5), holdFor, replay(6), replay(7), replay(6), replay(7), done(7), replay(7) },
            { "n2/e1:5", "n2/e1:6", "n2/e1:7" }, { .duplicates = 3, .replayed = 2 }, 5 },
        { "restarted: a new epoch starts again from its own numbers",
            { live(100), live(101), live(1, "n2", "e2"), live(2, "n2", "e2") },
            { "n2/e1:100", "n2/e1:101", "n2/e2:1", "n2/e2:2" }, {} },
        { "restarted while held: what the former process left held goes first",
            { live(5), holdAll, live(6), live(1, "n2", "e2") }, { "n2/e1:5", "n2/e1:6", "n2/e2:1" }, {}, 5 },
        { "restarted: a done of the former process changes nothing",
            { live(5), holdAll, live(1, "n2", "e2"), done(50), live(2, "n2", "e2") }, { "n2/e1:5", "n2/e2:1", "n2/e2:2" }, {},
            5 },
        { "bad: a number far ahead is not believed, and the next real one still arrives",
            { live(5), live(5 + 2'000'000), live(6) }, { "n2/e1:5", "n2/e1:6" }, { .farAhead = 1 } },
        { "bad: a done far ahead does not swallow what follows", { live(5), holdAll, done(5 + 2'000'000), live(6) },
            { "n2/e1:5", "n2/e1:6" }, {}, 5 },
        { "bad: an origin beyond the tracked number is dropped, the known ones go on",
            { live(1, "n2"), live(1, "n3"), live(1, "n4"), live(2, "n2") }, { "n2/e1:1", "n3/e1:1", "n2/e1:2" },
            { .unknownOrigins = 1 } },
        { "mark: keeps the last delivered close, so the ask starts there", { live(5), mark(50), holdAll }, { "n2/e1:5" }, {},
            50 },
        { "mark: ignored while held (the copies decide)", { live(5), holdAll, mark(50), done(5), live(6) },
            { "n2/e1:5", "n2/e1:6" }, {}, 5 },
        { "mark: an origin first heard by its mark starts after it", { mark(40), live(30), live(41) }, { "n2/e1:41" },
            { .duplicates = 1 } },
        { "unnumbered: passes as it is", { { Step::Unnumbered }, { Step::Unnumbered } }, { "n2/:0", "n2/:0" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        quillo::test::ManualTime time;
        // Bounds picked for the scripts: 5 + 2'000'000 lies beyond farAhead, n4 is one origin more
        // than the two tracked, and no script comes near 100 held messages. The manual clock makes
        // the 3000 ms wait pass at once.
        ReceiveOrder order({ .syncWait = 3000ms, .maxHeld = 100, .farAhead = 1'000'000, .maxOrigins = 2 }, time.clock());
        std::vector<std::string> delivered;
        // Every call that can release messages is passed through here, so `delivered` holds the
        // overall order and not just what take() returned.
        auto note = [&](std::vector<RemoteCall> calls) {
            for (const RemoteCall& call : calls)
                delivered.push_back(call.origin + "/" + call.epoch + ":" + std::to_string(call.seq));
        };
        // Stays 0 in a script without a hold, which is what askedFrom defaults to.
        std::uint64_t asked = 0;
        for (const Step& s : c.steps) {
            // A fresh call for each step, so a replay flag set for one step does not carry over to
            // the next.
            RemoteCall call { s.origin, "receivePublicMsg", "1", {} };
            call.epoch = s.epoch;
            call.seq = s.seq;
            switch (s.kind) {
            case Step::Replay:
                call.replay = true;
                [[fallthrough]];
            case Step::Live:
                note(order.take(call));
                break;
            case Step::Unnumbered:
                // With neither epoch nor number there is nothing to compare, so two equal calls
                // are both delivered and none counts as a duplicate.
                call.epoch.clear();
                note(order.take(call));
                break;
            case Step::HoldAll: {
                order.holdAll();
                // One entry for each origin heard so far. The scripts that use holdAll have heard
                // only n2 by then, hence the size of 1; a script with a second origin would have
                // to change this check. The ASSERT ends the whole test, so later cases would not
                // run.
                const auto since = order.sinceAll();
                ASSERT_EQ(since.size(), 1u);
                asked = since[0].last;
                break;
            }
            case Step::HoldFor: {
                std::vector<RemoteCall> released;
                // holdFor answers with the number to ask from and hands back through `released`
                // any messages it lets go, which must be noted like other deliveries.
                asked = order.holdFor(s.origin, s.epoch, released).last;
                note(released);
                break;
            }
            case Step::Done:
                // The epoch goes along with the number, so a done that belongs to a former process
                // can be told apart. In that row done(50) arrives under e1 when e2 is already
                // current, and live 2 of e2 is still delivered.
                note(order.replayDone(s.origin, s.epoch, s.seq));
                break;
            case Step::Mark:
                // A mark moves the last number without a delivery: after live(5) and mark(50) the
                // next hold asks from 50. During a hold it must not, or the missing copies would
                // be taken for duplicates.
                note(order.mark(s.origin, s.epoch, s.seq));
                break;
            case Step::Wait:
                // One millisecond beyond syncWait. Time alone releases nothing here; expire()
                // does, and it counts the hold as timed out.
                time.advance(3001ms);
                note(order.expire());
                break;
            }
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(order.counters().duplicates, c.counted.duplicates);
        EXPECT_EQ(order.counters().farAhead, c.counted.farAhead);
        EXPECT_EQ(order.counters().unknownOrigins, c.counted.unknownOrigins);
        EXPECT_EQ(order.counters().replayed, c.counted.replayed);
        EXPECT_EQ(order.counters().syncsTimedOut, c.counted.syncsTimedOut);
        EXPECT_EQ(asked, c.askedFrom);
        // Counts waiting messages, not open holds: one script ends right after holdAll and still
        // expects 0.
        EXPECT_EQ(order.held(), 0u) << "nothing left waiting";
    }
}

TEST(ReceiveOrderTest, HeldMessagesAreBoundedPerOrigin)
{
    // With no copies, done or expire() to come, reaching maxHeld is the only way out of this hold.
    ReceiveOrder order({ .syncWait = 3000ms, .maxHeld = 3 });
    // Number 1 goes out before the hold, so that n2 is a known origin when holdAll() runs.
    RemoteCall first { "n2", "receivePublicMsg", "1", {}, "e1", 1 };
    ASSERT_EQ(order.take(first).size(), 1u);
    order.holdAll();
    std::size_t delivered = 0;
    // Six numbers go in and the sizes of all releases are added up. The sum of 6 shows that none
    // is lost at the bound and that those after it are not left waiting either.
    for (std::uint64_t seq = 2; seq <= 7; ++seq)
        delivered += order.take({ "n2", "receivePublicMsg", "1", {}, "e1", seq }).size();
    EXPECT_EQ(delivered, 6u) << "a full hold goes out in order rather than growing";
    EXPECT_EQ(order.last("n2"), 7u);
}

// A chat line's arguments. The first is the sender, which the outbox reads back for its list of
// overflowed senders.
std::vector<AmfValue> line(const std::string& who, const std::string& text)
{
    return { who, text, "ENGLISH", "en", "ENGLISH", "en" };
}

TEST(OutboxTest, NumbersKeepsAndSendsAgainFlaggedAsCopies)
{
    quillo::test::ManualTime time;
    Outbox outbox("n1", "e1", { .messages = 100, .age = 30s }, time.clock());
    const auto args = line("anna", "hello");
    // The entry is a reference into the outbox and is used only before the next add(), since
    // adding can let older entries go.
    const Outbox::Entry& entry = outbox.add("receivePublicMsg", "12", args, false);
    EXPECT_EQ(entry.seq, 1u);
    EXPECT_EQ(entry.sender, "anna");
    auto live = decodeRemoteCall(entry.payload);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->origin, "n1");
    EXPECT_EQ(live->name, "receivePublicMsg");
    EXPECT_EQ(live->target, "12");
    EXPECT_EQ(live->epoch, "e1");
    EXPECT_EQ(live->seq, 1u);
    EXPECT_FALSE(live->replay);
    EXPECT_EQ(live->args, args);
    auto copy = decodeRemoteCall(Outbox::replayOf(entry));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->replay);
    // The flag is cleared so that the comparison covers all the other fields.
    copy->replay = false;
    EXPECT_EQ(*copy, *live) << "the same message otherwise";

    const std::array<AmfValue, 2> signal { "anna", "bobby" };
    // The first argument is "anna" here too, so it is the call's name that decides whether a
    // sender is recorded.
    EXPECT_EQ(outbox.add("receivePrivate_request_call", "8", signal, false).sender, "") << "only chat lines have senders";
    // One sequence serves all names and targets. A node that sees only some of them meets gaps in
    // the numbers, which is why the receiver does not treat a gap as a loss.
    outbox.add("changeProfil", "12", args, false);
    std::vector<std::uint64_t> after;
    // The start is exclusive: a peer that names 1 as its last number gets 2 and 3.
    outbox.forEachAfter(1, [&](const Outbox::Entry& e) { after.push_back(e.seq); });
    EXPECT_EQ(after, (std::vector<std::uint64_t> { 2, 3 }));
    EXPECT_EQ(outbox.lastSeq(), 3u);
    EXPECT_EQ(outbox.oldestSeq(), 1u);
}

TEST(OutboxTest, BoundedByCountAndAgeAndOverflowsOnlyAtRisk)
{
    quillo::test::ManualTime time;
    Outbox outbox("n1", "e1", { .messages = 3, .age = 30s }, time.clock());
    // Numbers 1 to 5 go in and three are kept, so 1 and 2 are let go and 3 is the oldest.
    for (int i = 0; i < 5; ++i)
        outbox.add("receivePublicMsg", "12", line("anna", "x"), false);
    EXPECT_EQ(outbox.depth(), 3u);
    EXPECT_EQ(outbox.oldestSeq(), 3u);
    EXPECT_EQ(outbox.overflows(), 0u) << "let go while the link was whole: they went out";

    // The flag counts when an entry is let go, not when it was added. Numbers 6 and 7 push out 3
    // and 4, which were added with false, and both are counted. Both came from anna, so she is
    // listed once.
    outbox.add("receivePublicMsg", "12", line("bobby", "y"), true);
    outbox.add("receivePublicMsg", "12", line("carla", "z"), true);
    EXPECT_EQ(outbox.overflows(), 2u);
    EXPECT_EQ(outbox.takeOverflowedSenders(), (std::vector<std::string> { "anna" }))
        << "the senders of the lines let go, each once";
    // Taking the list also clears it, so a sender is reported once for the same loss.
    EXPECT_TRUE(outbox.takeOverflowedSenders().empty());

    time.advance(31s);
    outbox.trim(false);
    EXPECT_EQ(outbox.depth(), 0u) << "older than the age";
    // With nothing kept, the oldest number is the one the next message will get: seven were added,
    // so 8.
    EXPECT_EQ(outbox.oldestSeq(), 8u);
    EXPECT_EQ(outbox.overflows(), 2u);

    outbox.add("receivePublicMsg", "12", line("dora", "w"), true);
    time.advance(31s);
    // The same ageing as before, but at risk, so dora's line counts as an overflow and she is
    // listed.
    outbox.trim(true);
    EXPECT_EQ(outbox.overflows(), 3u);
    EXPECT_EQ(outbox.takeOverflowedSenders(), (std::vector<std::string> { "dora" }));
}

TEST(RemoteCallTest, NumberedFormIsBoundedAndTotal)
{
    // Encodes the raw items, past encodeSequencedCall, so that malformed forms can be built at
    // all.
    auto bytes = [](std::vector<AmfValue> items) { return rtmp::encode(AmfValue::makeStrictArray(std::move(items))); };
    const std::vector<AmfValue> args { "anna", "hi", "ENGLISH", "en", "ENGLISH", "en" };
    struct Bad {
        const char* why;
        std::vector<AmfValue> items;
    };
    // The numbered form is the marker, origin, epoch, number, replay flag, name and target, with
    // the arguments after them. The number travels as a double, which holds whole numbers exactly
    // only up to 2^53, about 9e15; 1e17 is beyond that. The marker is also refused as the name of
    // a plain call, so the two forms stay distinct.
    const std::vector<Bad> bad {
        { "number zero", { "~seq", "n2", "e1", 0.0, false, "receivePublicMsg", "1" } },
        { "negative", { "~seq", "n2", "e1", -3.0, false, "receivePublicMsg", "1" } },
        { "fraction", { "~seq", "n2", "e1", 1.5, false, "receivePublicMsg", "1" } },
        { "beyond an exact number", { "~seq", "n2", "e1", 1e17, false, "receivePublicMsg", "1" } },
        { "not a number", { "~seq", "n2", "e1", "7", false, "receivePublicMsg", "1" } },
        { "flag not a boolean", { "~seq", "n2", "e1", 7.0, 1.0, "receivePublicMsg", "1" } },
        { "empty epoch", { "~seq", "n2", "", 7.0, false, "receivePublicMsg", "1" } },
        { "long epoch", { "~seq", "n2", std::string(65, 'e'), 7.0, false, "receivePublicMsg", "1" } },
        { "no origin", { "~seq", "", "e1", 7.0, false, "receivePublicMsg", "1" } },
        { "no target", { "~seq", "n2", "e1", 7.0, false, "receivePublicMsg" } },
        { "the marker as a name", { "n2", "~seq", "1" } },
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(decodeRemoteCall(bytes(b.items))) << b.why;
    // The bound is inclusive: the largest number must survive the round trip unchanged.
    auto good = decodeRemoteCall(encodeSequencedCall("n2", "e1", kMaxRemoteSeq, "receivePublicMsg", "1", args));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->seq, kMaxRemoteSeq);
    auto plain = decodeRemoteCall(encodeRemoteCall("n2", "removeuser", "1", args));
    ASSERT_TRUE(plain);
    // Zero and an empty epoch are how a receiver recognises a call outside the numbering.
    EXPECT_EQ(plain->seq, 0u);
    EXPECT_EQ(plain->epoch, "");
}

} // namespace
} // namespace quillo::conference
