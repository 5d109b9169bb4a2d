// Who may watch whose camera: the rule as one table (room kinds × membership × bans × call
// partners), then the application holding it as people publish, play, leave and the room is
// switched off.
#include "AppFixture.h"

#include "conference/RoomVideo.h"

#include <gtest/gtest.h>

#include <map>

namespace quillo::conference::test {
namespace {

TEST(RoomVideoRuleTest, EveryCombinationOfRoomMembershipBansAndPartners)
{
    const BanRelations none;
    const BanRelations bansBob { { "2" }, true };
    const BanRelations bansAnna { { "1" }, true };
    const BanRelations unknown { {}, false };
    struct Case {
        const char* what;
        const char* playerRoom;
        const char* publisherRoom;
        const BanRelations* playerBans;
        const BanRelations* publisherBans; // nullptr: held by another node
        bool videoRoom;
        bool partners;
        PlayRule expected;
    };
    const Case cases[] = {
        { "plain room, same room, strangers", "5", "5", &none, &none, false, false, PlayRule::NotVideoRoom },
        { "plain room, call partners", "5", "5", &none, &none, false, true, PlayRule::CallPartner },
        { "plain room, partners in two rooms", "5", "6", &none, &none, false, true, PlayRule::CallPartner },
        { "video room, same room", "5", "5", &none, &none, true, false, PlayRule::RoomMember },
        { "video room, publisher elsewhere", "5", "6", &none, &none, true, false, PlayRule::NotInRoom },
        { "video room, publisher in no room", "5", "", &none, &none, true, false, PlayRule::NotInRoom },
        { "video room, player banned the publisher", "5", "5", &bansBob, &none, true, false, PlayRule::Banned },
        { "video room, publisher banned the player", "5", "5", &none, &bansAnna, true, false, PlayRule::Banned },
        { "video room, ban known only from the player's side", "5", "5", &bansBob, nullptr, true, false, PlayRule::Banned },
        { "video room, remote publisher, player's list clean", "5", "5", &none, nullptr, true, false, PlayRule::RoomMember },
        { "video room, player's list unknown, publisher's clean", "5", "5", &unknown, &none, true, false, PlayRule::RoomMember },
        { "video room, both lists unknown", "5", "5", &unknown, &unknown, true, false, PlayRule::Banned },
        { "video room, player's list unknown, remote publisher", "5", "5", &unknown, nullptr, true, false, PlayRule::Banned },
        { "video room, banned pair in a call", "5", "5", &bansBob, &bansAnna, true, true, PlayRule::CallPartner },
        { "video room, partners in two rooms", "5", "6", &none, &none, true, true, PlayRule::CallPartner },
    };
    for (const Case& c : cases) {
        const VideoSeat player { "1", c.playerRoom, c.playerBans };
        const VideoSeat publisher { "2", c.publisherRoom, c.publisherBans };
        EXPECT_EQ(playRule(player, publisher, c.videoRoom, c.partners), c.expected) << c.what;
        EXPECT_EQ(allowsPlay(c.expected), c.expected == PlayRule::CallPartner || c.expected == PlayRule::RoomMember) << c.what;
    }
    const VideoSeat self { "1", "5", &unknown };
    EXPECT_EQ(playRule(self, self, false, false), PlayRule::Own);
}

// The web service as the conference asks it: each room's setting and each account's ban
// relations, answered at once.
class RoomsAdmission final : public Admission {
public:
    void check(const AdmissionRequest& request, Done done) override
    {
        AdmissionAnswer answer;
        answer.verdict = AdmissionAnswer::Verdict::Admitted;
        answer.role = "user";
        answer.roomVideo = video[request.roomId];
        answer.bans = bans[request.accountId];
        done(answer);
    }
    std::map<std::string, bool> video;
    std::map<std::string, std::vector<std::string>> bans;
};

class VideoRoomTest : public AppFixture {
protected:
    VideoRoomTest() { app.setAdmission(&admission); }
    ~VideoRoomTest() override { app.setAdmission(nullptr); }

    Client& member(int i, const std::string& room = "5") { return join(std::to_string(i), "user" + std::to_string(i), room); }
    bool publish(Client& client)
    {
        const auto before = client.peer->publishAccepted.size();
        app.onPublish(client.connection, { 1, client.name, "live" });
        return client.peer->publishAccepted.size() > before;
    }
    // Plays `of` on a new stream id; true when accepted.
    bool play(Client& player, const Client& of)
    {
        const std::uint32_t stream = nextStream++;
        app.onPlay(player.connection, { stream, of.name });
        const auto& accepted = player.peer->playAccepted;
        return std::find(accepted.begin(), accepted.end(), stream) != accepted.end();
    }
    static std::size_t stops(const Client& client)
    {
        return static_cast<std::size_t>(std::count_if(
            client.peer->events.begin(), client.peer->events.end(), [](const auto& e) { return e.kind == "stop"; }));
    }

    RoomsAdmission admission;
    std::uint32_t nextStream = 10;
};

TEST_F(VideoRoomTest, MembersWatchEachOtherOnlyInAVideoRoomAndNotAcrossABan)
{
    admission.video["5"] = true;
    admission.bans["3"] = { "4" };
    admission.bans["4"] = { "3" };
    Client& a = member(1);
    Client& b = member(2);
    Client& c = member(3);
    Client& d = member(4);
    Client& outsider = member(9, "6");
    for (Client* p : { &a, &b, &c, &d, &outsider })
        ASSERT_TRUE(publish(*p)) << p->name;
    EXPECT_TRUE(play(a, b));
    EXPECT_TRUE(play(c, a));
    EXPECT_FALSE(play(c, d)) << "c banned d";
    EXPECT_FALSE(play(d, c)) << "and d sees that from its side too";
    EXPECT_FALSE(play(outsider, a)) << "a member of another room";
    EXPECT_FALSE(play(a, outsider));
    EXPECT_EQ(app.counters().videoPlaysRefused, 3u) << "the outsider's own room is no video room";
    EXPECT_EQ(app.counters().playsRefused, 4u);

    // Publishing under another member's name stays refused in a video room.
    const auto refused = b.peer->publishRejected.size();
    app.onPublish(b.connection, { 2, a.name, "live" });
    EXPECT_EQ(b.peer->publishRejected.size(), refused + 1);
}

TEST_F(VideoRoomTest, ATenthPublisherIsRefusedAndASeatFreedIsTakenAgain)
{
    admission.video["5"] = true;
    std::vector<Client*> members;
    for (int i = 1; i <= 10; ++i)
        members.push_back(&member(i));
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(publish(*members[static_cast<std::size_t>(i)])) << i;
    EXPECT_FALSE(publish(*members[9]));
    EXPECT_EQ(members[9]->peer->publishRejected.size(), 1u);
    EXPECT_EQ(app.counters().videoPublishesRefused, 1u);
    Client& again = join("1", "user1", "5");
    EXPECT_TRUE(publish(again)) << "the account holds a seat: its new connection takes its stream over";

    app.onDeleteStream(members[3]->connection, 1);
    EXPECT_TRUE(publish(*members[9])) << "the seat given back";
    // In a plain room there is no such limit.
    for (int i = 20; i < 32; ++i)
        EXPECT_TRUE(publish(member(i, "7"))) << i;
}

TEST_F(VideoRoomTest, APlayerPlaysAtMostEightStreams)
{
    admission.video["5"] = true;
    Client& player = member(1);
    std::vector<Client*> publishers;
    for (int i = 2; i <= 10; ++i) {
        publishers.push_back(&member(i));
        ASSERT_TRUE(publish(*publishers.back()));
    }
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(play(player, *publishers[i])) << i;
    EXPECT_FALSE(play(player, *publishers[8]));
    EXPECT_EQ(app.counters().videoPlaysRefused, 1u);
    app.onDeleteStream(player.connection, 10);
    EXPECT_TRUE(play(player, *publishers[8])) << "one play stopped, another may start";
}

TEST_F(VideoRoomTest, AMemberWhoLeavesStopsEveryPlayOfAndByThem)
{
    admission.video["5"] = true;
    Client& a = member(1);
    Client& b = member(2);
    Client& c = member(3);
    for (Client* p : { &a, &b, &c })
        ASSERT_TRUE(publish(*p));
    ASSERT_TRUE(play(a, b));
    ASSERT_TRUE(play(a, c));
    ASSERT_TRUE(play(b, a));
    ASSERT_TRUE(play(c, a));
    ASSERT_TRUE(play(b, c));

    app.detach(a.connection);
    EXPECT_EQ(stops(b), 1u) << "b's play of a ends";
    EXPECT_EQ(stops(c), 1u);
    EXPECT_EQ(app.counters().videoPlaysEnded, 2u);
    EXPECT_EQ(app.counters().players, 1u) << "b still plays c; a's own plays ended with its connection";
    EXPECT_FALSE(play(b, a)) << "a is gone";
}

TEST_F(VideoRoomTest, SwitchingTheRoomOffEndsThePlaysThatOnlyTheRoomAllowed)
{
    admission.video["5"] = true;
    Client& a = member(1);
    Client& b = member(2);
    Client& c = member(3);
    for (Client* p : { &a, &b, &c })
        ASSERT_TRUE(publish(*p));
    // a and b are also in a call: their plays keep their own rule.
    call(a, "request_private_call", { a.name, b.id });
    call(b, "private_call_acsepted", { b.name, a.id });
    ASSERT_TRUE(play(a, b));
    ASSERT_TRUE(play(b, a));
    ASSERT_TRUE(play(c, a));
    ASSERT_TRUE(play(c, b));
    ASSERT_TRUE(play(a, c));

    app.roomVideoSwitched("5", false);
    EXPECT_EQ(stops(c), 2u);
    EXPECT_EQ(stops(a), 1u) << "a's play of c ends, its partner's stays";
    EXPECT_EQ(stops(b), 0u);
    EXPECT_EQ(app.counters().players, 2u);
    EXPECT_FALSE(play(c, a));
    EXPECT_FALSE(app.isVideoRoom("5"));

    app.roomVideoSwitched("5", true);
    EXPECT_TRUE(play(c, a)) << "switched on again";
    // A later admission's word on the room counts too.
    admission.video["5"] = false;
    member(4);
    EXPECT_EQ(stops(c), 3u);
}

} // namespace
} // namespace quillo::conference::test
