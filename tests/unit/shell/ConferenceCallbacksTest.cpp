// ConferenceCallbacks: every callback name bound to the current connection, raised by name
// with its arguments; a new binding replaces the old one.

#include "shell/ConferenceCallbacks.h"

#include "support/client/FakeConference.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

// The connections are locals of each test. The clock is declared before the callbacks, so it is
// destroyed after them.
class ConferenceCallbacksTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeNetConnection> makeConnection()
    {
        auto connection = std::make_shared<test::FakeNetConnection>(clock);
        // Success is reported before the connection is handed out, so each test binds to one that
        // has already connected.
        connection->fireStatus("NetConnection.Connect.Success");
        return connection;
    }

    test::ManualClock clock;
    ConferenceCallbacks callbacks;
};

TEST_F(ConferenceCallbacksTest, EveryCallbackIsFoundByItsName)
{
    auto connection = makeConnection();
    callbacks.bind(connection);
    // Declared before the subscriptions because the handlers write into it by reference, so it has
    // to outlive them.
    std::vector<std::string> raised;
    Subscriptions subscriptions;
    for (std::string_view name : ConferenceCallbacks::names()) {
        subscriptions += callbacks.on<ConferenceCallbackEvent>(
            std::string(name), [&raised](const ConferenceCallbackEvent& e) { raised.push_back(e.type()); });
    }
    // The names are invoked in the order names() lists them, so the first and last entries of
    // raised pin the two ends of that list. The equal sizes below also show that no call raised
    // its event twice.
    for (std::string_view name : ConferenceCallbacks::names())
        EXPECT_TRUE(connection->invokeClient(std::string(name), {})) << name;
    EXPECT_EQ(raised.size(), ConferenceCallbacks::names().size());
    EXPECT_EQ(raised.front(), "receivePublicMsg");
    EXPECT_EQ(raised.back(), "gotoPresentationPage");
}

TEST_F(ConferenceCallbacksTest, ArgumentsArriveAsSent)
{
    auto connection = makeConnection();
    callbacks.bind(connection);
    std::vector<ConferenceCallbackEvent> heard;
    auto s
        = callbacks.on<ConferenceCallbackEvent>("removeuser", [&heard](const ConferenceCallbackEvent& e) { heard.push_back(e); });
    // Texts, a number and a null in one call. The null still takes a place, so four arguments are
    // counted.
    connection->invokeClient("removeuser", { "9", "bob", 1, nullptr });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text(0), "9");
    EXPECT_EQ(heard[0].text(1), "bob");
    EXPECT_EQ(heard[0].args().size(), 4u);
    EXPECT_TRUE(heard[0].arg(7).isNothing()) << "missing arguments read as nothing";
    EXPECT_EQ(heard[0].text(7), "");
}

TEST_F(ConferenceCallbacksTest, UnknownNamesAreNotBound)
{
    auto connection = makeConnection();
    callbacks.bind(connection);
    // The return value tells whether the client had a handler for the name.
    EXPECT_FALSE(connection->invokeClient("onBWDone", {}));
    EXPECT_FALSE(connection->invokeClient("removeUser", {})) << "names are exact";
}

TEST_F(ConferenceCallbacksTest, ABindingReplacesTheEarlierOne)
{
    auto first = makeConnection();
    auto second = makeConnection();
    callbacks.bind(first);
    callbacks.bind(second);
    int heard = 0;
    auto s = callbacks.addEventListener("changeProfil", [&heard](const Event&) { ++heard; });
    // The first connection still works, but its handler went with the second bind. The counter
    // therefore ends at 1 and not 2.
    EXPECT_FALSE(first->invokeClient("changeProfil", {}));
    EXPECT_TRUE(second->invokeClient("changeProfil", {}));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(callbacks.boundConnection(), second);
}

TEST_F(ConferenceCallbacksTest, AHandlerMayRebindWhileItRuns)
{
    auto first = makeConnection();
    auto second = makeConnection();
    callbacks.bind(first);
    // The handler replaces the very client object whose function is running, so the call has to
    // finish without the old binding. It must still report true to the connection.
    auto s = callbacks.addEventListener("receive_update_partner", [&](const Event&) { callbacks.bind(second); });
    EXPECT_TRUE(first->invokeClient("receive_update_partner", {}));
    EXPECT_FALSE(first->client());
    EXPECT_TRUE(second->client());
}

TEST_F(ConferenceCallbacksTest, CallsAfterTheCallbacksAreGoneDoNothing)
{
    auto connection = makeConnection();
    auto owned = std::make_unique<ConferenceCallbacks>();
    owned->bind(connection);
    // Taken before the reset because the connection has no client afterwards. This copy keeps the
    // handler object alive longer than its owner, and the call through it has to notice that the
    // owner is gone.
    auto client = connection->client();
    owned.reset();
    EXPECT_FALSE(connection->client()) << "the binding goes with its owner";
    EXPECT_NO_FATAL_FAILURE(client->invoke("removeuser", { "9", "bob" })); // a handler someone kept
}

} // namespace
} // namespace quillo
