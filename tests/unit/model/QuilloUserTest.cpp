/*
 * Checks the values a user record takes when only id and name are given, and that each constructor
 * argument checked lands in its own field.
 */
#include "model/QuilloUser.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(QuilloUser, MadeFromIdAndNameTakesTheDefaults)
{
    QuilloUser user("42", "anna");
    EXPECT_EQ(user.id, "42");
    EXPECT_EQ(user.username, "anna");
    EXPECT_EQ(user.role, "user");
    EXPECT_EQ(user.javaid, 0);
    EXPECT_TRUE(user.audioActive);
    EXPECT_TRUE(user.videoActive);
    EXPECT_TRUE(user.onlineStatus);
    EXPECT_TRUE(user.streamrotation);
    // These six text fields default to "1", not to an empty string as the token does.
    for (const std::string* field :
        { &user.room, &user.roomtype, &user.roomname, &user.roomowner, &user.roomdescription, &user.PeerID })
        EXPECT_EQ(*field, "1");
    EXPECT_EQ(user.token, "");
}

TEST(QuilloUser, ArgumentOrderDiffersFromFieldOrder)
{
    // Every text differs and neighbouring flags alternate, so two swapped neighbours would show up
    // as a wrong field below.
    QuilloUser user("7", "bob", "admin", 9, false, true, false, true, "room", "type", "name", "owner", "description", "peer");
    EXPECT_EQ(user.role, "admin");
    EXPECT_EQ(user.javaid, 9);
    EXPECT_FALSE(user.audioActive);
    EXPECT_TRUE(user.videoActive);
    EXPECT_FALSE(user.onlineStatus);
    EXPECT_EQ(user.room, "room");
    EXPECT_EQ(user.roomtype, "type");
    EXPECT_EQ(user.roomname, "name");
    EXPECT_EQ(user.roomowner, "owner");
    EXPECT_EQ(user.roomdescription, "description");
    EXPECT_EQ(user.PeerID, "peer");
}

} // namespace
} // namespace quillo
