/*
 * Pins down the order in which listeners run and what happens when they add, remove, nest or
 * destroy during a dispatch. Most cases sit in a table: each sets up listeners that write to a
 * shared log, one parameterised test dispatches "ping" twice, and the log is compared after each
 * round. The second round shows whether changes made during the first one lasted. A listener lives
 * only as long as its Subscription, so each case stores these in a vector. The remaining tests
 * cover lifetime, moving and listeners typed by event class.
 */
#include "model/EventDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo {
namespace {

using Log = std::vector<std::string>;

// One scenario: what the listeners do while "ping" is dispatched once, and who ran.
struct Scenario {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(EventDispatcher&, Log&, std::vector<Subscription>&)> setUp;
    Log expectedFirst; // the log after the first dispatch
    Log expectedSecond; // the log of a second dispatch (nothing set up again)
};

class DispatchScenario : public testing::TestWithParam<Scenario> { };

TEST_P(DispatchScenario, RunsListenersAsDocumented)
{
    const Scenario& scenario = GetParam();
    EventDispatcher dispatcher;
    Log log;
    // Declared last and so destroyed first: the listeners go while the dispatcher and the log they
    // refer to still exist.
    std::vector<Subscription> subscriptions;
    scenario.setUp(dispatcher, log, subscriptions);

    dispatcher.dispatchEvent(Event("ping"));
    EXPECT_EQ(log, scenario.expectedFirst);

    log.clear();
    dispatcher.dispatchEvent(Event("ping"));
    EXPECT_EQ(log, scenario.expectedSecond);
}

// The log is captured by reference and must outlive the listener; the name is copied. Keep the
// result, because dropping it removes the listener at once.
Subscription logger(EventDispatcher& dispatcher, Log& log, std::string name, std::string type = "ping")
{
    return dispatcher.addEventListener(std::move(type), [&log, name](const Event&) { log.push_back(name); });
}

const Scenario scenarios[] = {
    { "SubscriptionOrder",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            subs.push_back(logger(d, log, "a"));
            subs.push_back(logger(d, log, "b"));
            subs.push_back(logger(d, log, "c"));
            subs.push_back(logger(d, log, "other", "pong"));
        },
        { "a", "b", "c" }, { "a", "b", "c" } },
    { "NoListenerNoEffect",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) { subs.push_back(logger(d, log, "x", "pong")); }, {},
        {} },
    { "AddDuringDispatchNotCalled",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            // Room reserved up front keeps a push_back inside the running listener from moving the
            // stored subscriptions.
            subs.reserve(8);
            subs.push_back(d.addEventListener("ping", [&d, &log, &subs](const Event&) {
                log.push_back("a");
                // True in the first round only, when the vector holds just this listener. "late"
                // is therefore added once, misses the running dispatch and is called in the
                // second.
                if (subs.size() == 1)
                    subs.push_back(logger(d, log, "late"));
            }));
        },
        { "a" }, { "a", "late" } },
    { "AddOfNewTypeDuringDispatch",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            // Both rounds add 20 listeners to the initial two, 42 in all, so the vector never
            // grows past its reserve.
            subs.reserve(64);
            subs.push_back(d.addEventListener("ping", [&d, &log, &subs](const Event&) {
                log.push_back("a");
                // Many new types may move the table that the running dispatch walks.
                for (int i = 0; i < 20; ++i)
                    subs.push_back(logger(d, log, "t", "type" + std::to_string(i)));
            }));
            subs.push_back(logger(d, log, "b"));
        },
        { "a", "b" }, { "a", "b" } },
    { "RemoveLaterDuringDispatchNotCalled",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            subs.reserve(4);
            subs.push_back(d.addEventListener("ping", [&log, &subs](const Event&) {
                log.push_back("a");
                // Removes "b" before its turn; "c" must still run, so the removal may not make the
                // walk skip a listener.
                subs[1].reset();
            }));
            subs.push_back(logger(d, log, "b"));
            subs.push_back(logger(d, log, "c"));
        },
        { "a", "c" }, { "a", "c" } },
    { "RemoveSelfDuringDispatch",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            subs.reserve(4);
            subs.push_back(d.addEventListener("ping", [&log, &subs](const Event&) {
                log.push_back("a");
                // The running listener removes itself; "b" is still reached in this round and is
                // alone in the next.
                subs[0].reset();
            }));
            subs.push_back(logger(d, log, "b"));
        },
        { "a", "b" }, { "b" } },
    { "NestedDispatchOrder",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            subs.push_back(d.addEventListener("ping", [&d, &log](const Event&) {
                log.push_back("ping-a");
                // The inner dispatch finishes before this call returns, so "pong-a" is logged
                // ahead of "ping-b".
                d.dispatchEvent(Event("pong"));
                log.push_back("ping-a-after");
            }));
            subs.push_back(logger(d, log, "ping-b"));
            subs.push_back(logger(d, log, "pong-a", "pong"));
        },
        { "ping-a", "pong-a", "ping-a-after", "ping-b" }, { "ping-a", "pong-a", "ping-a-after", "ping-b" } },
    { "RemoveDuringNestedDispatchOfSameType",
        [](EventDispatcher& d, Log& log, std::vector<Subscription>& subs) {
            subs.reserve(4);
            // Shared ownership keeps the counter alive after the set-up function has returned.
            auto depth = std::make_shared<int>(0);
            subs.push_back(d.addEventListener("ping", [&d, &log, &subs, depth](const Event&) {
                log.push_back("a" + std::to_string(*depth));
                if (*depth == 0) {
                    ++*depth;
                    // Traced: the outer call logs a0, the inner one logs a1 and removes "b", so
                    // neither walk reaches it. The depth is then 0 again, and the second round
                    // repeats a0, a1.
                    d.dispatchEvent(Event("ping"));
                    --*depth;
                } else {
                    subs[1].reset();
                }
            }));
            subs.push_back(logger(d, log, "b"));
        },
        { "a0", "a1" }, { "a0", "a1" } },
};

INSTANTIATE_TEST_SUITE_P(EventDispatcher, DispatchScenario, testing::ValuesIn(scenarios),
    [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

TEST(EventDispatcher, DestroyDispatcherInsideHandler)
{
    // Held by pointer so that the handler can destroy the dispatcher in the middle of its own
    // dispatch; "b" must then not run.
    auto dispatcher = std::make_unique<EventDispatcher>();
    Log log;
    Subscription first = dispatcher->addEventListener("ping", [&](const Event&) {
        log.push_back("a");
        dispatcher.reset();
    });
    Subscription second = logger(*dispatcher, log, "b");
    dispatcher->dispatchEvent(Event("ping"));
    EXPECT_EQ(log, Log { "a" });
    EXPECT_FALSE(first.active());
    first.reset(); // safe after the dispatcher died
}

TEST(EventDispatcher, SubscriptionOutlivesDispatcher)
{
    Subscription subscription;
    {
        EventDispatcher dispatcher;
        subscription = dispatcher.addEventListener("ping", [](const Event&) {});
        EXPECT_TRUE(subscription.active());
        EXPECT_TRUE(dispatcher.hasEventListener("ping"));
    }
    // The subscription is still to be destroyed after its dispatcher, so it must notice that the
    // dispatcher is gone.
    EXPECT_FALSE(subscription.active());
}

TEST(EventDispatcher, MovedSubscriptionKeepsListener)
{
    EventDispatcher dispatcher;
    int calls = 0;
    std::optional<Subscription> holder;
    {
        Subscription local = dispatcher.addEventListener("ping", [&](const Event&) { ++calls; });
        holder.emplace(std::move(local));
    }
    // The moved-from local has been destroyed by now; the listener must survive that and end only
    // with the holder.
    dispatcher.dispatchEvent(Event("ping"));
    EXPECT_EQ(calls, 1);
    holder.reset();
    dispatcher.dispatchEvent(Event("ping"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dispatcher.hasEventListener("ping"));
}

TEST(EventDispatcher, TypedListenerSeesOnlyItsClass)
{
    struct Tagged : Event {
        Tagged()
            : Event("ping")
        {
        }
        int tag { 7 };
    };
    EventDispatcher dispatcher;
    int seen = 0;
    // Both events are of type "ping", but only the Tagged one may reach this listener, so the sum
    // is 7.
    Subscription typed = dispatcher.on<Tagged>("ping", [&](const Tagged& event) { seen += event.tag; });
    dispatcher.dispatchEvent(Event("ping"));
    dispatcher.dispatchEvent(Tagged());
    EXPECT_EQ(seen, 7);
}

} // namespace
} // namespace quillo
