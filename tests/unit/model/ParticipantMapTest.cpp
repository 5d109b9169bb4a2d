// The participant map keeps the server's order and each key's record object across refreshes.
#include "model/ParticipantMap.h"

#include <gtest/gtest.h>

namespace quillo {

TEST(ParticipantMap, KnownKeyKeepsItsPlaceAndNewKeysGoLast)
{
    ParticipantMap map;
    auto anna = std::make_shared<QuilloUser>("2", "anna");
    map.put("u1", anna);
    map.put("u2", std::make_shared<QuilloUser>("3", "bobby"));
    auto anna2 = std::make_shared<QuilloUser>("2", "anna");
    map.put("u1", anna2);
    map.put("u3", std::make_shared<QuilloUser>("4", "carla"));
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.entries()[0].key, "u1");
    EXPECT_EQ(map.entries()[0].user, anna2);
    EXPECT_EQ(map.entries()[2].key, "u3");
}

TEST(ParticipantMap, LookupsFindTheFirstMatchOrNothing)
{
    ParticipantMap map;
    auto first = std::make_shared<QuilloUser>("2", "anna");
    map.put("u1", first);
    map.put("u9", std::make_shared<QuilloUser>("2", "anna")); // the same account on a second device
    EXPECT_EQ(map.at("u1"), first);
    EXPECT_EQ(map.byName("anna"), first);
    EXPECT_EQ(map.byId("2"), first);
    EXPECT_EQ(map.at("u2"), nullptr);
    EXPECT_EQ(map.byName("ann"), nullptr);
    EXPECT_EQ(map.byId(""), nullptr);
    map.put("u5", nullptr); // a hole never matches a lookup
    EXPECT_EQ(map.byName(""), nullptr);
}

TEST(ParticipantMap, EraseReportsWhetherTheKeyWasThere)
{
    ParticipantMap map;
    map.put("u1", std::make_shared<QuilloUser>("2", "anna"));
    EXPECT_FALSE(map.erase("u2"));
    EXPECT_TRUE(map.erase("u1"));
    EXPECT_TRUE(map.empty());
}

} // namespace quillo
