#pragma once
// Runs the Qt event loop until `done` holds or `limit` passes; the tests' one way to wait.

#include "support/qt/QtWait.h"

#include <chrono>
#include <functional>

namespace quillo::test {

inline void ensureQtApplication()
{
    ensureQtApplication("conference_client_test");
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return runEventLoopUntil(done, limit, std::chrono::milliseconds(2));
}

} // namespace quillo::test
