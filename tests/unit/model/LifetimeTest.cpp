// Lifetime: watches and guarded callbacks end with their owner, and a copy is an owner of its own.

#include "common/Lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quillo {
namespace {

TEST(LifetimeTest, WatchesAndGuardsEndWithTheOwner)
{
    int runs = 0;
    Lifetime::Watch watch;
    std::function<void(int)> later;
    EXPECT_FALSE(watch.alive()); // a watch of nothing
    {
        std::optional<Lifetime> owner(std::in_place);
        watch = owner->watch();
        later = owner->guard([&runs](int step) { runs += step; });
        later(1);
        EXPECT_TRUE(watch);

        Lifetime copy = *owner; // a new owner, not a second name for the first
        auto copyWatch = copy.watch();
        owner.reset();
        EXPECT_TRUE(copyWatch.alive());
        EXPECT_FALSE(watch.alive());
    }
    later(10);
    EXPECT_EQ(runs, 1);
}

TEST(LifetimeTest, EndingEarlyEndsEveryWatch)
{
    Lifetime owner;
    auto before = owner.watch();
    owner.end();
    EXPECT_FALSE(before.alive());
    EXPECT_FALSE(owner.watch().alive());
}

} // namespace
} // namespace quillo
