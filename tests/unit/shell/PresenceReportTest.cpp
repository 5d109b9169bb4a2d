// Presence reports: the five current values, under the right call name, only while connected.

#include "shell/PresenceReport.h"

#include "support/client/FakeConference.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Checks that reportPresence() reads the user at the moment of the call and sends only over an
// open connection. The tests open and close the fake connection with fireStatus(), then read back
// what it recorded. The clock is declared before the connection because the connection is built on
// it.
class PresenceReportTest : public ::testing::Test {
protected:
    PresenceReportTest() { user.role = "admin"; }

    test::ManualClock clock;
    test::FakeNetConnection connection { clock };
    QuilloUser user { "7", "anna" };
};

TEST_F(PresenceReportTest, SendsTheCurrentValuesUnderEitherName)
{
    connection.fireStatus("NetConnection.Connect.Success");
    for (PresenceCall call : { PresenceCall::ChangeProfil, PresenceCall::ChangeProfilGlobal }) {
        user.onlineStatus = !user.onlineStatus; // the value of the moment goes out
        reportPresence(&connection, user, call);
        const auto& sent = connection.calls().back();
        EXPECT_EQ(sent.name, presenceCallName(call));
        EXPECT_FALSE(sent.responder);
        // Name and role come from the fixture, the fourth value from the flip above; the two
        // literal trues are values this test leaves as they were.
        EXPECT_EQ(sent.args, (List { "anna", true, "admin", user.onlineStatus, true }));
    }
    EXPECT_EQ(connection.calls()[0].name, "changeProfil");
    EXPECT_EQ(connection.calls()[1].name, "changeProfilGlobal");
}

TEST_F(PresenceReportTest, DroppedWithoutAnOpenConnection)
{
    reportPresence(nullptr, user, PresenceCall::ChangeProfilGlobal);
    reportPresence(&connection, user, PresenceCall::ChangeProfilGlobal); // never connected
    connection.fireStatus("NetConnection.Connect.Success");
    // Opening first and then closing shows that a past success is not enough.
    connection.fireStatus("NetConnection.Connect.Closed");
    reportPresence(&connection, user, PresenceCall::ChangeProfil); // after the closure
    EXPECT_TRUE(connection.calls().empty());
}

} // namespace
} // namespace quillo
