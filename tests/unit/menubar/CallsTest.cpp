// The caller's side of a private call: the call button of the room-user panel, the wait tone and
// the wait timer, and what each call notice from the shell does to them.

#include "MenuBarFixture.h"

#include <functional>

namespace quillo::test {
namespace {

// The helpers build on each other: openRoomUsers fills the room and opens the panel, select picks
// a row, and callBert does both and places the call. openRoomUsers and callBert end by clearing
// the raised events, so a test that checks the events sees just what its own steps caused.
class CallsTest : public MenuBarTest {
protected:
    // anna in room 4 with bert (free), carl (busy) and dora (banned by anna); the room users open.
    void openRoomUsers()
    {
        // The room, the bans and the participants are in place before the panel opens. anna is a
        // participant too, but her own row is not listed, which leaves three.
        enterRoom("4", "Lobby", "quillo");
        bans({ { "dora", "anna" } });
        participants({ participant("7", "anna", "4"), participant("11", "bert", "4"), participant("12", "carl", "4", false),
            participant("13", "dora", "4") });
        send(QuilloEvent::SHOW_ROOMUSER_LIST);
        ASSERT_EQ(userRows(), (std::vector<std::string> { "bert", "carl", "dora" }));
        raised.clear();
    }
    void select(const std::string& name)
    {
        // The row is looked up by name, so the tests do not depend on the list's order. The check
        // against the end comes before the tap, since the index would otherwise point past the
        // last row.
        const auto rows = userRows();
        const auto at = std::find(rows.begin(), rows.end(), name);
        ASSERT_NE(at, rows.end()) << name;
        tapRow(bar->touchList(), static_cast<std::size_t>(at - rows.begin()));
        ASSERT_EQ(status(), name);
    }
    // anna has called bert: the wait runs.
    void callBert()
    {
        openRoomUsers();
        select("bert");
        tap("anruff_btn");
        ASSERT_TRUE(bar->waitingForAnswer());
        raised.clear();
    }
    // Frame 1 is call mode and frame 2 hang-up mode. The panel must be open, as it is dereferenced
    // here.
    int buttonFrame() const { return bar->panel()->control<Container>("anruff_btn")->currentFrame(); }
    // Counts over everything the fake platform has played, stopped or not, so a test that makes
    // several bars has to compare with a count taken earlier.
    int played(const char* sound) const
    {
        int n = 0;
        for (const auto& channel : fake.sounds.played())
            n += channel->sound() == sound;
        return n;
    }
    // Looks at any sound, not just the wait tone, so a loop left behind by another tone is found
    // as well.
    int loopingChannels() const
    {
        int n = 0;
        for (const auto& channel : fake.sounds.played())
            n += channel->loop() && !channel->stopped();
        return n;
    }
};

TEST_F(CallsTest, PlacingACallByWhomIsChosen)
{
    struct Case {
        const char* chosen; // "" = nobody
        const char* status; // what the panel then says
        bool places;
    };
    // Of the four choices just the free user gets a call. The others change the line above the
    // button and nothing else: no request, no tone, no wait, and the button stays in call mode.
    const Case cases[] {
        { "bert", "calling bert…", true },
        { "carl", "User is not avaible", false },
        { "dora", "you are banned", false },
        { "", "Pleace select user", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        make();
        // Taken before the call because the fake keeps the sounds of the earlier cases; bert's
        // case adds one to it, the wait tone.
        const std::size_t sounds = fake.sounds.played().size();
        openRoomUsers();
        if (*c.chosen)
            select(c.chosen);
        else
            bar->panel()->setShown("anruff_btn", true); // nobody chosen yet: the button as it first shows
        tap("anruff_btn");
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(count("REQUEST_PRIVAT_CALL_USER"), c.places ? 1 : 0);
        EXPECT_EQ(bar->waitingForAnswer(), c.places);
        EXPECT_EQ(fake.sounds.looping(Sounds::WAIT), c.places);
        EXPECT_EQ(fake.sounds.played().size(), sounds + (c.places ? 1 : 0));
        EXPECT_EQ(buttonFrame(), c.places ? 2 : 1);
        // carl and dora are selected at this point but not remembered as call partners, since no
        // call was placed.
        EXPECT_EQ(bar->privatCaller().value_or("<none>"), c.places ? c.chosen : "<none>");
        if (c.places) {
            // The request names the callee by id, 11 for bert, while the hang-up event names him
            // by username.
            EXPECT_EQ(last("REQUEST_PRIVAT_CALL_USER"), Value(Record { { "fromUser", "anna" }, { "receiver", "11" } }));
        }
        EXPECT_EQ(count("TELEPHON_CLOSE"), 0);
    }
}

TEST_F(CallsTest, TheButtonInHangUpModeCancels)
{
    callBert();
    tap("anruff_btn");
    // The whole record is compared, so a cancel by hand must not carry the "unanswered" mark that
    // a timeout adds.
    EXPECT_EQ(last("TELEPHON_CLOSE"), Value(Record { { "username", "bert" } }));
    EXPECT_EQ(buttonFrame(), 1) << "cancelling shows call mode at once";
    EXPECT_FALSE(bar->waitingForAnswer());
    EXPECT_FALSE(fake.sounds.looping(Sounds::WAIT));
    EXPECT_EQ(played(Sounds::HANGUP), 1);
}

TEST_F(CallsTest, TheWaitRunsOutAfterTenSeconds)
{
    callBert();
    // 9999 ms and then 1 ms test both sides of the ten-second bound.
    fake.clock.advance(9999);
    EXPECT_TRUE(bar->waitingForAnswer());
    EXPECT_TRUE(fake.sounds.looping(Sounds::WAIT));
    EXPECT_EQ(count("TELEPHON_CLOSE"), 0);
    fake.clock.advance(1);
    EXPECT_FALSE(bar->waitingForAnswer());
    EXPECT_FALSE(fake.sounds.looping(Sounds::WAIT));
    // callBert cleared the events, so the list shows that the timeout raises the hang-up and
    // nothing besides.
    EXPECT_EQ(types(), (std::vector<std::string> { "TELEPHON_CLOSE" }));
    // The same hang-up as the button's, marked as one nobody answered.
    EXPECT_EQ(last("TELEPHON_CLOSE"), Value(Record { { "username", "bert" }, { "unanswered", true } }));
    EXPECT_EQ(status(), "no answer");
    EXPECT_EQ(buttonFrame(), 1);
    EXPECT_EQ(played(Sounds::HANGUP), 1);
    fake.clock.advance(30000);
    EXPECT_EQ(count("TELEPHON_CLOSE"), 1) << "the timer fires once";
}

TEST_F(CallsTest, TheWaitRunsOutWithThePanelClosed)
{
    callBert();
    // Closing the panel does not end the call: the wait belongs to the bar, so its timer must work
    // with no panel to write to.
    tap("close_btn");
    ASSERT_EQ(bar->panel(), nullptr);
    fake.clock.advance(10000);
    EXPECT_EQ(last("TELEPHON_CLOSE"), Value(Record { { "username", "bert" }, { "unanswered", true } }))
        << "the callee is freed all the same";
    EXPECT_FALSE(fake.sounds.looping(Sounds::WAIT));
}

TEST_F(CallsTest, TheLineAboveTheButtonSaysHowThePlacedCallWent)
{
    struct Case {
        const char* name;
        std::function<void(CallsTest&)> outcome;
        const char* status;
    };
    // All three outcomes leave the panel open, so the line can be read afterwards. A cancel goes
    // back to the chosen name, while a refusal and a timeout say what happened.
    const Case cases[] = {
        { "declined",
            [](CallsTest& t) {
                t.send(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, Record { { "fromUser", "bert" } });
            },
            "bert declined" },
        { "cancelled here", [](CallsTest& t) { t.tap("anruff_btn"); }, "bert" },
        { "nobody answered", [](CallsTest& t) { t.fake.clock.advance(10000); }, "no answer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        callBert();
        EXPECT_EQ(status(), "calling bert…");
        // A redraw of the list while the wait runs keeps saying so.
        participants({ participant("7", "anna", "4", false), participant("11", "bert", "4") });
        EXPECT_EQ(status(), "calling bert…");
        c.outcome(*this);
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(CallsTest, CallNoticesEndOrKeepTheWait)
{
    struct Case {
        const char* notice;
        Value payload;
        bool panelStays;
        int frame; // with the panel still open
        bool telephonClose; // the bar asks the controller to hang up
    };
    // An accept closes the panel, so its frame of 0 is never compared. TELEPHON_CLOSE_MENUE comes
    // twice because its payload decides: empty, it puts the button back in call mode; with the
    // names of an accepted call, the button stays at hang-up (frame 2). CALL_STOP is the one
    // notice here that makes the bar raise a hang-up itself.
    const Case cases[] {
        { QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" }, { "receiver", "bert" } }, false, 0, false },
        { QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, Record { { "fromUser", "bert" } }, true, 1, false },
        { QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, Record { { "fromUser", "bert" } }, true, 1, false },
        // after the own stream was withdrawn: the call is over
        { QuilloEvent::TELEPHON_CLOSE_MENUE, Record {}, true, 1, false },
        // the accept at this end
        { QuilloEvent::TELEPHON_CLOSE_MENUE, Record { { "receiver", "11" }, { "username", "bert" }, { "fromUser", "anna" } },
            true, 2, false },
        { QuilloEvent::CALL_STOP, Record { { "receiver", "anna" } }, true, 1, true },
        { QuilloEvent::REMOVE_USER, Record {}, true, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        make();
        callBert();
        const int hangUps = played(Sounds::HANGUP); // the platform outlives each case's bar
        send(c.notice, c.payload);
        EXPECT_FALSE(bar->waitingForAnswer());
        EXPECT_EQ(loopingChannels(), 0) << "no tone left looping";
        EXPECT_EQ(played(Sounds::HANGUP), hangUps + 1);
        EXPECT_EQ(bar->panel() != nullptr, c.panelStays);
        // buttonFrame needs a panel, and the accept has closed it.
        if (bar->panel()) {
            EXPECT_EQ(buttonFrame(), c.frame);
        }
        EXPECT_EQ(count("TELEPHON_CLOSE"), c.telephonClose ? 1 : 0);
        if (c.telephonClose) {
            EXPECT_EQ(last("TELEPHON_CLOSE"), Value(Record { { "username", "bert" } }));
        }
        // Twice the length of the wait, so a timer left running would show up as an extra hang-up.
        fake.clock.advance(20000);
        EXPECT_EQ(count("TELEPHON_CLOSE"), c.telephonClose ? 1 : 0) << "the ended wait never times out";
    }
}

TEST_F(CallsTest, AnAcceptClosesThePanelAndFreesTheUser)
{
    callBert();
    send(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bert" }, { "receiver", "bert" } });
    EXPECT_EQ(bar->panel(), nullptr);
    EXPECT_EQ(count("USER_FREE"), 1);
    EXPECT_EQ(bar->activeList(), "");
}

TEST_F(CallsTest, ThePartnerLeavingClearsTheChoice)
{
    callBert();
    send(QuilloEvent::REMOVE_USER);
    // The partner is already gone, so the list is asked to refresh and no hang-up is raised.
    EXPECT_EQ(types(), (std::vector<std::string> { "UPDATE_ROOMUSER_LIST" }));
    EXPECT_EQ(status(), "");
    EXPECT_EQ(bar->selectedUsername(), "");
    // Selection and call partner are kept apart, so both have to be cleared.
    EXPECT_FALSE(bar->privatCaller());
}

TEST_F(CallsTest, NoticesBeforeAnyCallPlayNoHangUpTone)
{
    openRoomUsers();
    // The hang-up tone belongs to a wait that ends. With no call placed these notices have nothing
    // to end, so all four must stay silent.
    for (const char* notice : { QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, QuilloEvent::RECEIVE_PRIVAT_CALL_STOP,
             QuilloEvent::REMOVE_USER, QuilloEvent::CALL_STOP })
        send(notice);
    EXPECT_TRUE(fake.sounds.played().empty());
}

TEST_F(CallsTest, TheMenuBarGoneLeavesNoToneOrTimer)
{
    callBert();
    // Destroying the bar in the middle of a wait has to stop the tone and cancel the timer. It
    // does not raise a hang-up, as the last check shows.
    drop();
    EXPECT_EQ(loopingChannels(), 0);
    fake.clock.advance(20000); // a timer firing into the gone bar would crash under the sanitizers
    EXPECT_EQ(count("TELEPHON_CLOSE"), 0);
}

} // namespace
} // namespace quillo::test
