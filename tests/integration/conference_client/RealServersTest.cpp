// The conference connection against the real quillo-web and quillo-conference on loopback:
// clients made as the shell makes them (QuilloRoomJoin on the Qt platform, the callbacks bound
// on completion), users registered at the web service, whose tokens the conference checks.

#include "app/ProbeConference.h"
#include "common/SecretFile.h"
#include "client/conference/RtmpNetStream.h"
#include "model/QuilloEvent.h"
#include "platform/StatusEvent.h"
#include "qt/QtConference.h"
#include "qt/QtMediaDevices.h"
#include "shell/ConferenceCallbacks.h"
#include "shell/PresenceReport.h"
#include "shell/QuilloRoomJoin.h"
#include "support/servers/RoomServers.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::waitUntil;

// Both servers; the client learns the conference address from the configuration document.
class Deployment : public test::RoomServers {
public:
    // The base class is complete before this member is set, so the address can be asked for here.
    // The call is qualified because the member has the same name as the base function and hides
    // it.
    Deployment()
        : rtmpUrl(RoomServers::rtmpUrl())
    {
    }

    // A new account, as the registration screen makes it; its token comes with the reply.
    UserPtr registerUser(const std::string& name) { return registerPerson(name, "02:00:00:00:00:" + name.substr(0, 2)); }

    // The address without a room; the join adds the room part, as in "/room12".
    std::string rtmpUrl;
};

// The id becomes the last part of the connection's address, and the owner decides the role: "anna"
// is listed with role "true", anyone else with "false".
const RoomRecord kRoom {
    { "id", "12" },
    { "type", "0" },
    { "privacy", "0" },
    { "owner", "anna" },
    { "roomname", "Harbour" },
    { "description", "by the sea" },
};

// One client as the shell runs it: the room join, and the callbacks bound once it completes.
class Client {
public:
    // Building the join is what starts the connect; no test has to start it. The handlers are
    // added in the body, right after, and completion reaches them once the event loop turns. They
    // capture this, so a Client has to stay at one address, which is why enter() hands it out in a
    // unique_ptr.
    Client(Conference& conference, UserPtr who, const RoomRecord& room, const std::string& rtmpUrl)
        : user(std::move(who))
        , join(std::make_unique<QuilloRoomJoin>(conference, user, room, rtmpUrl))
    {
        // The callbacks are bound before the flag is set, so whoever sees complete can count on
        // calls from the server being heard.
        m_subscriptions += join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [this](const QuilloEvent& e) {
            callbacks.bind(e.data()["connection"].as<NetConnection>());
            complete = true;
        });
        // Collects a refused entry and a later loss of the connection alike. Tests compare the
        // whole list to show that each is told once.
        m_subscriptions += join->on<QuilloEvent>(
            QuilloEvent::NO_NET_CONNECTION, [this](const QuilloEvent& e) { lost.push_back(e.data()["coninfo"].toText()); });
        // Listens to every name the callbacks know, not just those a test expects, so that a test
        // can also prove that something was not delivered.
        for (std::string_view name : ConferenceCallbacks::names()) {
            m_subscriptions += callbacks.on<ConferenceCallbackEvent>(
                std::string(name), [this](const ConferenceCallbackEvent& e) { heard.push_back(e); });
        }
    }

    // Dereferences without a check, so it may be used only after the join has a connection, which
    // enter() has waited for.
    NetConnection& connection() { return *join->connection(); }
    std::vector<ConferenceCallbackEvent> heardNamed(const std::string& name) const
    {
        // Copies the matches, so the result is not disturbed when further calls are added to
        // heard.
        std::vector<ConferenceCallbackEvent> found;
        for (const auto& e : heard) {
            if (e.type() == name)
                found.push_back(e);
        }
        return found;
    }
    // The room's participant record, asked for and waited for.
    Record userList()
    {
        // Stays empty until the responder runs. If no answer comes, the expectation below records
        // the failure and the caller gets an empty record, on which the size checks fail in turn.
        std::optional<Value> reply;
        connection().call("getUserList", Responder { [&reply](const Value& v) { reply = v; }, {} }, {});
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        return reply ? reply->asRecord() : Record {};
    }

    // Declared ahead of join because join is built from it: the constructor has already moved its
    // parameter away by then, so the order of these two members matters.
    UserPtr user;
    std::unique_ptr<QuilloRoomJoin> join;
    ConferenceCallbacks callbacks;
    bool complete { false };
    std::vector<std::string> lost;
    std::vector<ConferenceCallbackEvent> heard;

private:
    // Last in the class and therefore destroyed first, while the members its handlers write to
    // still exist.
    Subscriptions m_subscriptions;
};

// The entry of the participant called `pseudo`, or nothing.
Value entryOf(const Record& list, const std::string& pseudo)
{
    // The record is keyed by something other than the name, so the entries are searched one by
    // one. The empty Value returned for no match is not a record, which is how callers tell the
    // difference.
    for (const auto& [key, entry] : list) {
        if (entry["pseudo"] == std::string_view(pseudo))
            return entry;
    }
    return {};
}

class RealServersTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureQtApplication(); }

    std::unique_ptr<Client> enter(const std::string& name, const RoomRecord& room = kRoom)
    {
        auto client = std::make_unique<Client>(conference, deployment.registerUser(name), room, deployment.rtmpUrl);
        // Ends on success or on failure, so a refused client is reported at once with its reason
        // and does not use up the whole wait. EXPECT is used because ASSERT cannot return from a
        // function that has a result.
        EXPECT_TRUE(waitUntil([&] { return client->complete || !client->lost.empty(); })) << name;
        EXPECT_TRUE(client->complete) << name << " could not enter: " << (client->lost.empty() ? "" : client->lost[0]);
        return client;
    }

    // Declared before the conference so that it is destroyed after it, and the clients, being
    // locals of the tests, are gone before either.
    Deployment deployment;
    QtConference conference { RtmpNetConnection::Options { .connectTimeoutMs = 5000 } };
};

TEST_F(RealServersTest, BothClientsAreListedWithTheirConnectParameters)
{
    ASSERT_FALSE(deployment.rtmpUrl.empty());
    auto anna = enter("anna");
    auto bob = enter("bobby");
    EXPECT_EQ(anna->connection().uri(), deployment.rtmpUrl + "/room12");

    const Record list = anna->userList();
    EXPECT_EQ(list.size(), 2u);
    const Value annaEntry = entryOf(list, "anna");
    const Value bobEntry = entryOf(list, "bobby");
    ASSERT_TRUE(annaEntry.isRecord());
    ASSERT_TRUE(bobEntry.isRecord());
    // The flags are expected as the text "true", not as booleans. The PeerID comes from
    // registerUser, which ends it with the first two letters of the name: "anna" gives
    // "02:00:00:00:00:an".
    const Record expectedAnna {
        { "id", anna->user->id },
        { "pseudo", "anna" },
        { "role", "true" },
        { "webcam", "true" },
        { "audio", "true" },
        { "onlineStatus", "true" },
        { "streamrotation", "true" },
        { "room", "12" },
        { "roomtype", "0" },
        { "roomname", "Harbour" },
        { "roomowner", "anna" },
        { "roomdescription", "by the sea" },
        { "PeerID", "02:00:00:00:00:an" },
    };
    // Goes through the expected fields only, so the entry may hold more, such as the appId, of
    // which just the type is checked.
    for (const auto& [field, value] : expectedAnna)
        EXPECT_EQ(annaEntry[field], value) << field;
    EXPECT_TRUE(annaEntry["appId"].isNumber());
    EXPECT_EQ(bobEntry["id"], Value(bob->user->id));
    EXPECT_EQ(bobEntry["role"], "false") << "bobby does not own the room";
    // Asked again over the other connection, to show that both clients see the same room and not
    // only the one that entered first.
    EXPECT_EQ(bob->userList().size(), 2u);
}

TEST_F(RealServersTest, APresenceReportReachesTheOthersBoundCallback)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    // Changed before the report is made, since the report takes its values from the user object.
    anna->user->onlineStatus = false;
    reportPresence(&anna->connection(), *anna->user, PresenceCall::ChangeProfilGlobal);
    ASSERT_TRUE(waitUntil([&] { return !bob->heardNamed("changeProfilGlobal").empty(); }));
    const auto report = bob->heardNamed("changeProfilGlobal").front();
    EXPECT_EQ(report.text(0), anna->user->id);
    EXPECT_EQ(report.text(1), "anna");
    EXPECT_FALSE(report.arg(4).toFlag()) << "anna is busy now";
    // The server must have updated its own list as well as passed the report on, or a client
    // entering later would see the old status. The list holds the flag as text, while the
    // callback's argument is read as a flag.
    EXPECT_EQ(entryOf(bob->userList(), "anna")["onlineStatus"], "false");
}

TEST_F(RealServersTest, APrivateMessageReachesOnlyItsReceiver)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    // A bystander in the same room, whose silence shows that the private message was not sent to
    // all.
    auto carl = enter("carla");
    anna->connection().call(
        "send_private", std::nullopt, { "anna", bob->user->id, "just for you", "ENGLISH", "en", "ENGLISH", "en" });
    // A public message after it: once carl has that, a misdirected private one would be there too.
    anna->connection().call("send_public", std::nullopt, { "anna", "for all", "ENGLISH", "en", "ENGLISH", "en" });
    // Anna is waited for too, because the sender also gets her own public message. After that, the
    // absence of a private one on either side is a real result and not just an early look.
    ASSERT_TRUE(waitUntil([&] {
        return !bob->heardNamed("receivePrivateMsg").empty() && !carl->heardNamed("receivePublicMsg").empty()
            && !anna->heardNamed("receivePublicMsg").empty();
    }));
    const auto message = bob->heardNamed("receivePrivateMsg").front();
    EXPECT_EQ(message.text(0), "anna");
    EXPECT_EQ(message.text(1), "just for you");
    EXPECT_TRUE(carl->heardNamed("receivePrivateMsg").empty());
    EXPECT_TRUE(anna->heardNamed("receivePrivateMsg").empty());
}

TEST_F(RealServersTest, KillingOneConnectionTellsTheOther)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    // Copied now, because bob and his user are out of reach after the reset.
    const std::string bobId = bob->user->id;
    bob.reset(); // the connection goes with its last owner: the socket is cut, no goodbye
    ASSERT_TRUE(waitUntil([&] { return !anna->heardNamed("removeuser").empty(); }));
    const auto removed = anna->heardNamed("removeuser").front();
    EXPECT_EQ(removed.text(0), bobId);
    EXPECT_EQ(removed.text(1), "bobby");
    // The departed client must be gone from the server's list too, not merely announced.
    EXPECT_EQ(anna->userList().size(), 1u);
}

TEST_F(RealServersTest, StoppingTheServerEndsEveryConnectionWithTheClosure)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    deployment.conference->stop();
    ASSERT_TRUE(waitUntil([&] { return !anna->lost.empty() && !bob->lost.empty(); }));
    // Gives a second report time to arrive, so that the comparisons below prove exactly one
    // closure for each client.
    spinFor(50ms);
    EXPECT_EQ(anna->lost, std::vector<std::string> { "NetConnection.Connect.Closed" });
    EXPECT_EQ(bob->lost, std::vector<std::string> { "NetConnection.Connect.Closed" });
    EXPECT_FALSE(anna->connection().connected());
}

TEST_F(RealServersTest, AConnectWithAForgedTokenIsRejected)
{
    const UserPtr anna = deployment.registerUser("anna");
    const UserPtr bob = deployment.registerUser("bobby");
    struct Case {
        const char* what;
        // Works on a copy of anna's user, so the id and name stay hers and only the token is
        // altered.
        std::function<void(QuilloUser&)> forge;
    };
    // The first case replaces the last character with one that differs whatever it was: 'A'
    // becomes 'B', anything else 'A'. It needs a token that is not empty. The second token is
    // genuine but belongs to bobby, so the server has to compare the token's owner with the user
    // who presents it.
    const Case cases[] = {
        { "a changed signature", [](QuilloUser& u) { u.token.back() = u.token.back() == 'A' ? 'B' : 'A'; } },
        { "someone else's token", [&bob](QuilloUser& u) { u.token = bob->token; } },
        { "no token", [](QuilloUser& u) { u.token.clear(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that the changes do not add up.
        auto forged = std::make_shared<QuilloUser>(*anna);
        c.forge(*forged);
        Client client(conference, forged, kRoom, deployment.rtmpUrl);
        // Completion ends the wait as well, so a token that was wrongly accepted shows up as such
        // and not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return !client.lost.empty() || client.complete; }));
        EXPECT_FALSE(client.complete);
        EXPECT_EQ(client.lost, std::vector<std::string> { "NetConnection.Connect.Rejected" });
    }
}

TEST_F(RealServersTest, ACallsStreamsCarryPicturesAndSoundFromOneClientToTheOther)
{
    auto anna = enter("anna");
    auto bob = enter("bobby");
    // The server relays a stream only between the two ends of a call it has seen set up.
    anna->connection().call("request_private_call", std::nullopt, { "anna", bob->user->id });
    // The two clients speak over separate connections, between which no order holds. Each step
    // therefore waits until the other side has heard the previous one.
    ASSERT_TRUE(waitUntil([&] { return !bob->heardNamed("receivePrivate_request_call").empty(); }));
    bob->connection().call("private_call_acsepted", std::nullopt, { "bobby", anna->user->id });
    ASSERT_TRUE(waitUntil([&] { return !anna->heardNamed("receivePrivate_call_acsepted").empty(); }));
    anna->connection().call("start_private_call", std::nullopt, { "anna", bob->user->id });
    ASSERT_TRUE(waitUntil([&] { return !bob->heardNamed("receivePrivate_call_start").empty(); }));

    // Synthetic devices let the test run on a machine with no camera or microphone.
    QtMediaDevices devices({ .camera = "synthetic", .microphone = "synthetic" });
    auto camera = devices.camera();
    ASSERT_TRUE(camera);
    camera->setMode(320, 240, 12); // the room's capture size travels with the stream
    auto published = anna->connection().createStream();
    published->attachCamera(camera);
    published->attachAudio(devices.microphone());
    std::vector<std::string> publishCodes;
    auto s1 = published->on<StatusEvent>(
        StatusEvent::NET_STATUS, [&publishCodes](const StatusEvent& e) { publishCodes.push_back(e.code()); });
    published->publish("anna", "live");
    // Playing starts only once the server has confirmed the publish, so the stream exists when bob
    // asks for it.
    ASSERT_TRUE(waitUntil([&] { return !publishCodes.empty(); }));
    EXPECT_EQ(publishCodes.front(), "NetStream.Publish.Start");

    auto played = bob->connection().createStream();
    std::vector<std::string> playCodes;
    auto s2
        = played->on<StatusEvent>(StatusEvent::NET_STATUS, [&playCodes](const StatusEvent& e) { playCodes.push_back(e.code()); });
    played->receiveAudio(true);
    played->play("anna");
    // Pictures decoded at the far end, from the synthetic camera's frames.
    ASSERT_TRUE(waitUntil([&] { return played->latestFrame() != nullptr; }, 20s))
        << "play reports: " << (playCodes.empty() ? "none" : playCodes.back());
    EXPECT_NE(std::find(playCodes.begin(), playCodes.end(), "NetStream.Play.Start"), playCodes.end());
    // The size set on the sending camera is found again in the decoded picture; the receiver was
    // never told it directly.
    EXPECT_EQ(played->latestFrame()->width, 320);
    EXPECT_EQ(played->latestFrame()->height, 240);
    // The message counters are reached through the concrete stream class. The cast gives null for
    // any other kind of stream, and the assertion below stops the test before that is used.
    auto* sent = dynamic_cast<RtmpNetStream*>(published.get());
    auto* received = dynamic_cast<RtmpNetStream*>(played.get());
    ASSERT_TRUE(sent && received);
    EXPECT_GT(sent->sentMediaMessages(), 2u);
    EXPECT_GT(received->receivedMediaMessages(), 2u);

    published->close();
    played->close();
    // Closing lets go of the last picture at once, so a viewer is not left showing a frozen frame.
    EXPECT_EQ(played->latestFrame(), nullptr);
}

TEST_F(RealServersTest, TheProbeListsTheRoomOrSaysWhyItCannot)
{
    // Somebody else has to be in the room: the probe enters as anna and is counted too, which
    // makes the two participants looked for below.
    auto bob = enter("bobby");
    deployment.registerUser("anna");
    ProbeOptions options;
    // Only the web service's address is given; no conference address is set among the options.
    options.service = deployment.web->url();
    options.user = "anna";
    options.password = "pw-anna";
    options.roomId = "12";
    options.timeoutMs = 5000;

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(probeConference(options, out, err), ProbeListed) << err.str();
    EXPECT_NE(out.str().find("participants: 2"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("pseudo=bobby"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("q1."), std::string::npos) << "the token is never printed";

    // The web service refuses the sign-in, so the probe ends with a different result from that of
    // a failed conference connect.
    options.password = "wrong";
    EXPECT_EQ(probeConference(options, out, err), ProbeServiceFailed);

    options.password = "pw-anna";
    // Only the conference is stopped. The web service still accepts the sign-in, so the failure
    // can come only from the connect.
    deployment.conference->stop();
    // A fresh stream, so the search below cannot match text left by the earlier runs.
    std::ostringstream failed;
    EXPECT_EQ(probeConference(options, out, failed), ProbeConnectFailed);
    EXPECT_NE(failed.str().find("NetConnection.Connect.Failed"), std::string::npos) << failed.str();
}

} // namespace
} // namespace quillo
