#pragma once
// The Qt application object of the integration tests (offscreen), and a bounded wait that
// keeps its event loop turning.

#include <chrono>
#include <functional>

namespace quillo::test {

// Makes the QGuiApplication on the offscreen platform once per process.
void ensureQtApplication();

// Runs the event loop until `done` holds or `timeout` passes; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the event loop for `duration`.
void runFor(std::chrono::milliseconds duration);

} // namespace quillo::test
