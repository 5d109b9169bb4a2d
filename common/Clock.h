// Where the servers read the time: the steady clock for time-outs, rates, expiries and liveness,
// the wall clock for what is stored or shown. Components take a Clock by value and call it; the
// default reads the system's clocks, and a test hands in one it moves by hand
// (tests/support/servers/ManualTime.h) instead of sleeping.
#pragma once

#include <chrono>
#include <functional>

namespace quillo {

struct Clock {
    std::function<std::chrono::steady_clock::time_point()> steady { [] { return std::chrono::steady_clock::now(); } };
    std::function<std::chrono::system_clock::time_point()> wall { [] { return std::chrono::system_clock::now(); } };
};

} // namespace quillo
