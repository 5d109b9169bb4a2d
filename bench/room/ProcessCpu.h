// The CPU this process uses while its Qt event loop runs: what the room benches measure a client
// (or two, in one process) by, next to the bare loop measured the same way.
#pragma once

#include "support/qt/QtWait.h"

#include <chrono>

#include <sys/resource.h>

namespace quillo::bench {

inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Percent of one core this process used while the event loop ran for `window`.
inline double cpuPercentWhileSpinning(std::chrono::milliseconds window)
{
    const double before = processCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    test::spinFor(window);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return 100 * (processCpuSeconds() - before) / wall;
}

} // namespace quillo::bench
