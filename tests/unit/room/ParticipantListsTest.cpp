// The lists on their own: what a room reply changes (joins, leaves, a user listed again under a
// new key) and what is no list at all.
#include "room/ParticipantLists.h"

#include "UserControllerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::test {
namespace {

// Maps users to their names in the order given, so a row can spell out the expected joins as plain
// strings. Each pointer is dereferenced unchecked, so the vector must hold no empty entry.
std::vector<std::string> names(const std::vector<UserPtr>& users)
{
    std::vector<std::string> out;
    for (const auto& user : users)
        out.push_back(user->username);
    return out;
}

TEST(ParticipantLists, WhatARoomReplyChanges)
{
    struct Case {
        const char* name;
        Value before;
        Value reply;
        bool list;
        bool changed;
        std::vector<std::string> joined;
        std::vector<std::string> left;
        int total;
    };
    // The record key (u1) and the user's id (2) are separate things: a user can come back under
    // another key with the same id and name.
    const Record two { { "u1", entry("2", "anna") }, { "u2", entry("3", "bert") } };
    // Joins go by key, leaves by name. When bert moves from u2 to u9 he counts as joined, yet not
    // as left, because his name is still in the reply. When both of his keys vanish he is reported
    // once. An empty Record is a valid reply that empties the room, while an empty List or a
    // string is rejected.
    const Case cases[] = {
        { "the first reply", Record {}, two, true, true, { "anna", "bert" }, {}, 2 },
        { "the same keys", two, two, true, false, {}, {}, 2 },
        { "bert leaves", two, Record { { "u1", entry("2", "anna") } }, true, true, {}, { "bert" }, 1 },
        { "bert again under a new key", two, Record { { "u1", entry("2", "anna") }, { "u9", entry("3", "bert") } }, true, true,
            { "bert" }, {}, 2 },
        { "bert twice, both gone",
            Record { { "u1", entry("2", "anna") }, { "u2", entry("3", "bert") }, { "u3", entry("3", "bert") } },
            Record { { "u1", entry("2", "anna") } }, true, true, {}, { "bert" }, 1 },
        { "an entry without a name", Record {}, Record { { "u1", entry("2", "anna") }, { "u2", Record { { "id", "5" } } } }, true,
            true, { "anna" }, {}, 1 },
        { "everyone leaves", two, Record {}, true, true, {}, { "anna", "bert" }, 0 },
        { "no list", two, List {}, false, false, {}, {}, 2 },
        { "no list either", two, "getUserList", false, false, {}, {}, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        ParticipantLists lists(
            fake.clock, [](const Value&) {}, [](const Value&) {});
        (void)lists.applyRoomReply(c.before);
        const auto change = lists.applyRoomReply(c.reply);
        ASSERT_EQ(change.has_value(), c.list);
        // Checked before the early exit, so a rejected reply is also shown to leave the two
        // earlier users in place.
        EXPECT_EQ(static_cast<int>(lists.room()->size()), c.total);
        if (!change)
            continue;
        EXPECT_EQ(change->changed, c.changed);
        EXPECT_EQ(names(change->joined), c.joined);
        EXPECT_EQ(change->left, c.left);
        if (c.total > 0)
            EXPECT_EQ(change->room["totalRoomUser"], Value(c.total));
    }
}

TEST(ParticipantLists, TheServersListIsReplacedAndLeavesWithTheRoom)
{
    FakePlatform fake;
    ParticipantLists lists(
        fake.clock, [](const Value&) {}, [](const Value&) {});
    ASSERT_TRUE(lists.applyAllReply(Record { { "u1", entry("2", "anna") }, { "u2", entry("3", "bert") } }));
    // Holding the old record keeps its memory in use, so a fresh record cannot get the same
    // address and fool the comparison below.
    const UserPtr bert = lists.all()->at("u2");
    ASSERT_TRUE(lists.applyAllReply(Record { { "u1", entry("2", "anna") }, { "u2", entry("3", "bert") } }));
    EXPECT_NE(lists.all()->at("u2"), bert) << "fresh records at each reply";
    EXPECT_FALSE(lists.applyAllReply(List {}));
    EXPECT_EQ(lists.all()->size(), 2u);
    // A user who leaves the room leaves the server's list too.
    (void)lists.applyRoomReply(Record { { "u1", entry("2", "anna") }, { "u2", entry("3", "bert") } });
    (void)lists.applyRoomReply(Record { { "u1", entry("2", "anna") } });
    // The lookup of the dropped key gives an empty pointer.
    EXPECT_FALSE(lists.all()->at("u2"));
}

} // namespace
} // namespace quillo::test
