// The participants controller against the real quillo-web and quillo-conference on loopback:
// clients enter a room as the shell enters it, and their lists follow the server.

#include "RoomClient.h"

#include "support/servers/RoomServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Both servers; every client logs in from loopback, so the login burst is large.
class RoomDeployment : public RoomServers {
public:
    RoomDeployment()
        : RoomServers({ .loginBurstPerAddress = 100000 })
        , rtmpUrl(RoomServers::rtmpUrl())
    {
        if (rtmpUrl.empty())
            throw std::runtime_error("the configuration document names no conference server");
    }

    // A new account, as the registration screen makes it, with its token.
    UserPtr registerUser(const std::string& name)
    {
        return registerPerson(name, "02:00:00:00:00:" + std::to_string(name.size() % 100));
    }

    std::string rtmpUrl;
};

const RoomRecord kRoom {
    { "id", "12" },
    { "type", "0" },
    { "privacy", "0" },
    { "owner", "anna" },
    { "roomname", "Harbour" },
    { "description", "by the sea" },
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    return runEventLoopUntil(done, limit, 2ms);
}

bool lists(const RoomClient& client, std::vector<std::string> names)
{
    auto listed = client.names();
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    return listed == names;
}

class ParticipantsServers : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApplication("participants_servers_test"); }

    std::unique_ptr<RoomClient> enter(const std::string& name)
    {
        auto client = std::make_unique<RoomClient>(shared.platform(), deployment.registerUser(name), kRoom, deployment.rtmpUrl);
        EXPECT_TRUE(waitUntil([&] { return client->complete() || !client->lost.empty(); })) << name;
        EXPECT_TRUE(client->complete()) << name << " could not enter";
        return client;
    }

    RoomDeployment deployment;
    SharedPlatform shared;
};

TEST_F(ParticipantsServers, BothListsHoldBothUsersWithTheServersValues)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    ASSERT_TRUE(waitUntil([&] { return lists(*anna, { "anna", "bobby" }) && lists(*bob, { "anna", "bobby" }); }));
    ASSERT_TRUE(
        waitUntil([&] { return anna->controller->allUserList()->size() == 2 && bob->controller->allUserList()->size() == 2; }));

    auto bobAtAnna = anna->controller->userList()->byName("bobby");
    ASSERT_TRUE(bobAtAnna);
    EXPECT_EQ(bobAtAnna->id, bob->user->id);
    EXPECT_EQ(bobAtAnna->PeerID, bob->user->PeerID);
    EXPECT_EQ(bobAtAnna->role, "false");
    EXPECT_TRUE(bobAtAnna->onlineStatus);
    EXPECT_EQ(bobAtAnna->room, "12");
    EXPECT_EQ(bobAtAnna->roomname, "Harbour");
    EXPECT_EQ(bobAtAnna->roomowner, "anna");
    EXPECT_EQ(anna->controller->userList()->byName("anna")->role, "true"); // anna owns the room

    // A presence change reaches the other list through the report and the refresh it causes.
    bob->user->onlineStatus = false;
    reportPresence(&bob->connection(), *bob->user, PresenceCall::ChangeProfilGlobal);
    EXPECT_TRUE(waitUntil([&] { return !bobAtAnna->onlineStatus; }));
    EXPECT_EQ(anna->controller->userList()->byName("bobby"), bobAtAnna); // refreshed in place
}

TEST_F(ParticipantsServers, TheSecondJoinRaisesTheFirstsCount)
{
    auto anna = enter("anna");
    ASSERT_TRUE(waitUntil([&] { return lists(*anna, { "anna" }); }));
    EXPECT_TRUE(anna->controller->window("anna"));
    auto countBefore = std::count(anna->raised.begin(), anna->raised.end(), std::string(QuilloEvent::ENTER_ROOM));

    auto bob = enter("bobby");
    ASSERT_TRUE(waitUntil([&] { return lists(*anna, { "anna", "bobby" }); }));
    EXPECT_GT(std::count(anna->raised.begin(), anna->raised.end(), std::string(QuilloEvent::ENTER_ROOM)), countBefore);
    // The exchange settles: after a quiet moment no more queries go out.
    spinFor(300ms);
    auto settled = anna->listQueries() + bob->listQueries();
    spinFor(300ms);
    EXPECT_EQ(anna->listQueries() + bob->listQueries(), settled);
}

TEST_F(ParticipantsServers, AKilledClientLeavesTheOthersListAndCallWindow)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    ASSERT_TRUE(waitUntil([&] { return lists(*anna, { "anna", "bobby" }); }));
    // Anna is in a call with bob (the accept as the shell delivers it): bob's window is on her screen.
    anna->controller->dispatchEvent(
        QuilloEvent(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, Record { { "fromUser", "bobby" }, { "receiver", "bobby" } }));
    ASSERT_TRUE(anna->controller->window("bobby"));
    ASSERT_TRUE(anna->controller->inGesprech());

    bob.reset(); // the socket is cut, no goodbye
    ASSERT_TRUE(waitUntil([&] { return lists(*anna, { "anna" }); }));
    EXPECT_FALSE(anna->controller->window("bobby"));
    EXPECT_FALSE(anna->controller->inGesprech());
    EXPECT_TRUE(anna->user->onlineStatus);
    for (const auto& child : shared.stage->children())
        EXPECT_NE(child->name(), "bobby");
}

} // namespace
} // namespace quillo::test
