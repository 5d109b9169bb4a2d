/*
 * Runs QtTimers on a real Qt event loop. The tests cover how a tick source repeats and ends,
 * including inside its own tick and after its QtTimers is gone, then a Timer built on top, and the
 * clock. Ticks arrive only while `waitFor` or a direct processEvents call runs the loop.
 */
#include "OffscreenApp.h"

#include "qt/QtTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace quillo {
namespace {

template <typename F> void waitFor(F done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QtTimers, TicksRepeatUntilTheSourceIsDestroyed)
{
    test::offscreenApp();
    QtTimers timers;
    int ticks = 0;
    auto source = timers.every(5, [&] { ++ticks; });
    waitFor([&] { return ticks >= 3; });
    EXPECT_GE(ticks, 3);
    source.reset();
    int after = ticks;
    // Fifty milliseconds are ten periods of the destroyed source, time enough for a stray tick to
    // show.
    QDeadlineTimer settle(50);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, after);
}

TEST(QtTimers, SourceDestroyedInsideItsOwnTickIsSafe)
{
    test::offscreenApp();
    QtTimers timers;
    int ticks = 0;
    std::unique_ptr<TickSource> source;
    source = timers.every(0, [&] {
        ++ticks;
        // Destroys the source whose callback is running, so the callback touches nothing
        // afterwards.
        source.reset();
    });
    waitFor([&] { return source == nullptr; });
    // One more turn of the loop gives a second tick the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1);
}

TEST(QtTimers, TimerOnTopCountsAndCompletes)
{
    test::offscreenApp();
    QtTimers timers;
    Timer timer(timers, 1, 3);
    int ticks = 0;
    bool complete = false;
    auto onTick = timer.addEventListener(Timer::TIMER, [&](const Event&) { ++ticks; });
    auto onComplete = timer.addEventListener(Timer::TIMER_COMPLETE, [&](const Event&) { complete = true; });
    timer.start();
    waitFor([&] { return complete; });
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.running());
}

TEST(QtTimers, ClockIsMonotonic)
{
    test::offscreenApp();
    QtTimers timers;
    double first = timers.now();
    double second = timers.now();
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
}

TEST(QtTimers, SourceOutlivingTheTimersIsSafe)
{
    test::offscreenApp();
    // Declared outside the block so that it is destroyed after `timers`.
    std::unique_ptr<TickSource> source;
    {
        QtTimers timers;
        source = timers.every(10, [] {});
    }
    source.reset();
    SUCCEED();
}

} // namespace
} // namespace quillo
