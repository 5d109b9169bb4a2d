// Tells the service manager how a server is doing, in its own datagram protocol: one datagram of
// "NAME=VALUE" lines to the socket named by $NOTIFY_SOCKET ("/path" or "@abstract"). Without
// that variable (started by hand, by a test, under another supervisor) every call does nothing.
//
//   quillo::systemdNotify("READY=1");           // once the listeners accept connections
//   quillo::systemdNotify("STOPPING=1");        // when a stop signal arrives
//   if (auto every = quillo::watchdogInterval()) // ping at half the interval the unit asks for
//       ... quillo::systemdNotify("WATCHDOG=1") from the event loop, so a stuck loop stops the pings
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quillo {

// Sends `state` to $NOTIFY_SOCKET. False when no socket is named or the datagram could not be
// sent (a service manager that is gone is not the server's failure: callers go on).
bool systemdNotify(std::string_view state);

// The interval at which the service manager expects "WATCHDOG=1": half of $WATCHDOG_USEC, or
// nullopt when no watchdog is asked for, the value is not a positive number, or $WATCHDOG_PID
// names another process.
std::optional<std::chrono::microseconds> watchdogInterval();

} // namespace quillo
