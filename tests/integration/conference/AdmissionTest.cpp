// Who may enter which room is the web service's word, not the client's: the conference asks it
// about the room, its owner, bans and the account, keys everyone by account id, and ends the
// connections of a deleted account. Real quillo-web and quillo-conference on loopback.
#include "ConferenceServers.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillo::conference::test {
namespace {

using rtmp::AmfValue;

// Returns the value of the first pair whose key matches, or an empty string when the key is
// absent, so a reply without the field fails the caller's comparison with "ok" like any other
// wrong answer.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name)
{
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

// Looks a participant up through the server's own list, so asker has to be connected already. A
// failed request and a name that isn't listed both give nullopt; a test that expects absence
// should first show that the same asker can get a list.
std::optional<rtmp::AmfObject> entryOf(ScriptedClient& asker, const std::string& name)
{
    auto reply = asker.request("getUserList");
    if (!reply || !reply->value().isObject())
        return std::nullopt;
    for (rtmp::AmfView value : reply->value()) {
        if (value.isObject() && value.getString("pseudo") == name)
            return value.toValue().object();
    }
    return std::nullopt;
}

// Connects with these arguments; the connection status it ends in.
std::string connectStatus(Loop& loop, ScriptedClient& client, std::optional<std::vector<AmfValue>> args = std::nullopt)
{
    client.connect(std::move(args));
    // The result of the wait is dropped on purpose: if no status arrives, status() is still empty
    // and the caller's comparison with the expected status fails.
    loop.until([&] { return !client.status().empty(); });
    return client.status();
}

class AdmissionTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture and with it its own servers, so a test may stop the web
    // service or delete accounts without touching the next one. Members are destroyed in reverse
    // order, so the loop goes before the servers.
    ConferenceServers servers;
    Loop loop;
};

TEST_F(AdmissionTest, RoleRoomAndDeviceComeFromTheWebServiceAndUnknownRoomsAreRefused)
{
    Account owner;
    const std::string room = servers.makeRoom(&owner);
    const Account mallory = servers.registerAccount("mallory");

    ScriptedClient nowhere(loop, servers.conferencePort(), "999999", mallory);
    EXPECT_EQ(connectStatus(loop, nowhere), "NetConnection.Connect.Rejected") << "a room the web service does not know";

    ScriptedClient host(loop, servers.conferencePort(), room, owner);
    auto hostArgs = connectArguments(owner, room);
    hostArgs[2] = "user"; // the owner's client may say anything: the owner is the room's admin
    ASSERT_EQ(connectStatus(loop, host, hostArgs), "NetConnection.Connect.Success");

    ScriptedClient spoofer(loop, servers.conferencePort(), room, mallory);
    // Every claim set here is false and has its counterpart below: index 2 is the role, 8 the room
    // type, 9 its name, 10 its owner, 11 its description and 12 the device listed as PeerID. The
    // connection still succeeds, because the claims are ignored rather than refused.
    auto args = connectArguments(mallory, room);
    args[2] = "admin";
    args[8] = "7";
    args[9] = "Mallory's room";
    args[10] = "mallory";
    args[11] = "now mine";
    args[12] = "de:ad:be:ef";
    ASSERT_EQ(connectStatus(loop, spoofer, args), "NetConnection.Connect.Success");
    // A second attempt at the role, now after joining. The callback that reaches the host carries
    // the role at index 3, one place later than in the call, and it has to read "user" although
    // "admin" was sent.
    spoofer.call("changeProfil", { "mallory", true, "admin", true, true });
    ASSERT_TRUE(loop.until([&] { return !host.received("changeProfil").empty(); }));
    EXPECT_EQ(host.received("changeProfil").back().args.at(3).string(), "user");

    const auto entry = entryOf(host, "mallory");
    ASSERT_TRUE(entry);
    // In the participant list the role is a string that says whether the user is the room's admin:
    // "false" for mallory, "true" for the owner, even though their connect arguments claimed the
    // opposite.
    EXPECT_EQ(entry->getString("role"), "false");
    EXPECT_EQ(entry->getString("room"), room);
    EXPECT_EQ(entry->getString("roomtype"), "1");
    EXPECT_EQ(entry->getString("roomname"), "Room 1");
    EXPECT_EQ(entry->getString("roomowner"), owner.name);
    EXPECT_EQ(entry->getString("roomdescription"), "room 1");
    EXPECT_EQ(entry->getString("PeerID"), "") << "the device the account logged in from, not the claimed one";
    const auto hostEntry = entryOf(host, owner.name);
    ASSERT_TRUE(hostEntry);
    EXPECT_EQ(hostEntry->getString("role"), "true");
}

TEST_F(AdmissionTest, TheOwnersBanKeepsTheUserOutOfTheOwnersRoomOnly)
{
    Account owner;
    const std::string room = servers.makeRoom(&owner);
    const std::string otherRoom = servers.makeRoom();
    const Account banned = servers.registerAccount("banned");
    EXPECT_EQ(
        field(servers.post("api/bans/add", { { "pseudo", owner.name }, { "bannuser", "banned" }, { "token", owner.token } }),
            "status"),
        "ok");

    // The same account tries both rooms, so the only difference between refusal and entry is which
    // room it names.
    ScriptedClient refused(loop, servers.conferencePort(), room, banned);
    EXPECT_EQ(connectStatus(loop, refused), "NetConnection.Connect.Rejected");
    ScriptedClient elsewhere(loop, servers.conferencePort(), otherRoom, banned);
    EXPECT_TRUE(elsewhere.join());
}

TEST_F(AdmissionTest, ADeletedAccountsTokenNeverConnectsAndItsConnectionsClose)
{
    const Account old = servers.registerAccount("dora");
    const Account anna = servers.registerAccount("anna");
    ScriptedClient before(loop, servers.conferencePort(), "1", old);
    ASSERT_TRUE(before.join());
    ScriptedClient annaClient(loop, servers.conferencePort(), "1", anna);
    ASSERT_TRUE(annaClient.join());

    ASSERT_EQ(field(servers.post("api/account/delete", { { "pseudo", "dora" }, { "token", old.token } }), "status"), "ok");
    EXPECT_TRUE(loop.until([&] { return before.closed(); }, std::chrono::seconds(5))) << "closed within the revocation poll";

    // The name is free again: a new account, with another id.
    const Account fresh = servers.registerAccount("dora");
    // The rest of the test rests on this: both accounts are called dora, so only the id and the
    // token can tell the old one from the new one.
    ASSERT_NE(fresh.id, old.id);
    ScriptedClient again(loop, servers.conferencePort(), "1", old);
    EXPECT_EQ(connectStatus(loop, again), "NetConnection.Connect.Rejected") << "the old token";

    ScriptedClient newDora(loop, servers.conferencePort(), "1", fresh);
    ASSERT_TRUE(newDora.join());
    EXPECT_EQ(newDora.publish("dora"), "NetStream.Publish.Start");
    // The stream does exist, since the publish just succeeded. Being in the same room isn't enough
    // to play it; the two would have to be in a call.
    EXPECT_EQ(annaClient.play("dora"), "NetStream.Play.Failed") << "no call, no stream";
}

TEST_F(AdmissionTest, WithoutTheWebServiceKnownAnswersHoldAndUnconfirmedClientsAreToldToRetry)
{
    Account owner;
    const std::string room = servers.makeRoom(&owner);
    const Account guest = servers.registerAccount("guest");
    {
        // This first visit makes the conference ask about the owner and the room while the web
        // service still answers. The inner scope ends the connection, so the later join is a new
        // admission and not a leftover session.
        ScriptedClient host(loop, servers.conferencePort(), room, owner);
        ASSERT_TRUE(host.join());
    }
    servers.stopWeb();

    ScriptedClient host(loop, servers.conferencePort(), room, owner);
    ASSERT_TRUE(host.join()) << "the last answer about the owner holds";
    ASSERT_TRUE(entryOf(host, owner.name));
    EXPECT_EQ(entryOf(host, owner.name)->getString("role"), "true");

    // Nobody confirmed the guest, nor the rooms it names: refused each time it tries (a failed
    // question is not remembered as an answer), and no room comes into being.
    struct Case {
        const char* what;
        std::string room;
    };
    for (const Case& c : { Case { "a real room", room }, Case { "the same again", room }, Case { "a made-up room", "424242" } }) {
        ScriptedClient visitor(loop, servers.conferencePort(), c.room, guest);
        auto args = connectArguments(guest, c.room);
        // The arguments claim the admin role and a room name, so a conference that fell back on
        // the client's word would let the guest in or create room 424242.
        args[2] = "admin";
        args[9] = "Guest's own room";
        EXPECT_EQ(connectStatus(loop, visitor, args), "NetConnection.Connect.Rejected") << c.what;
        EXPECT_EQ(visitor.statusDescription(), "the service is busy, try again") << c.what;
    }
    // The host was found through this same lookup a few lines earlier, so an empty result here
    // means that the guest isn't listed, not that the request failed.
    EXPECT_FALSE(entryOf(host, "guest"));
}

TEST(AdmissionBoundsTest, ADeletedAccountsConnectionsEndWithinTheBoundWhenTheRevocationPollFails)
{
    ConferenceServers servers({ "--revocation-bound", "1" });
    Loop loop;
    const Account anna = servers.registerAccount("anna");
    ScriptedClient client(loop, servers.conferencePort(), "1", anna);
    ASSERT_TRUE(client.join());
    servers.stopWeb(); // whatever it deletes from now on, the conference cannot hear of it
    EXPECT_TRUE(loop.until([&] { return client.closed(); }, std::chrono::seconds(60)));

    ScriptedClient again(loop, servers.conferencePort(), "1", anna);
    // The earlier join had been answered by the web service, and with the default bound such an
    // answer still admits the owner in the test above. With a bound of 1 it has expired by the
    // time the first connection is closed.
    EXPECT_EQ(connectStatus(loop, again), "NetConnection.Connect.Rejected") << "not on a stale answer";
    EXPECT_EQ(again.statusDescription(), "the service is busy, try again");
}

TEST(AdmissionBoundsTest, AFullCacheLetsOnlyItsOldestAnswerGo)
{
    // Room for three answers; a fourth question pushes out the first one only.
    ConferenceServers servers({ "--admission-cache-entries", "3" });
    Loop loop;
    std::vector<Account> accounts;
    for (const char* name : { "adam", "bobo", "cyra", "deej" })
        accounts.push_back(servers.registerAccount(name));
    // Each client is gone at the end of its round, so the four questions are asked strictly in the
    // order adam, bobo, cyra, deej. With three entries, deej's answer takes the place of adam's.
    for (const Account& account : accounts) {
        ScriptedClient client(loop, servers.conferencePort(), "1", account);
        ASSERT_TRUE(client.join()) << account.name;
    }
    servers.stopWeb();
    // Only index 0 may fail. Adam goes first, and his unanswered question must not take a slot: if
    // it did, bobo's answer would be pushed out and index 1 would be refused too. join() isn't
    // used because a refusal is expected here.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        ScriptedClient client(loop, servers.conferencePort(), "1", accounts[i]);
        client.connect();
        loop.until([&] { return !client.status().empty(); });
        EXPECT_EQ(client.connected(), i != 0) << accounts[i].name;
    }
}

} // namespace
} // namespace quillo::conference::test
