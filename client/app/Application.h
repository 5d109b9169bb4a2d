#pragma once
// The seam between main() and the program: main parses the command line, makes the window,
// the stage and the timers, then hands them to makeApplication(), which builds the platform
// services and whatever the program shows and returns it; main keeps it alive until the event
// loop ends.

#include "app/CommandLine.h"
#include "display/Stage.h"
#include "model/Value.h"
#include "platform/Timers.h"

#include <memory>

namespace quillo {

struct Platform;
class SoundTrace;

struct AppContext {
    Stage& stage;
    Timers& timers;
    CommandLine options;
    // Every platform service, set by makeApplication; null for the widget demo.
    Platform* platform { nullptr };
    // What the program played, for the driver's ear; set by makeApplication, null for the demo.
    const SoundTrace* sounds { nullptr };
};

// Throws std::runtime_error when the program cannot start (a broken layout, an unwritable trace).
std::unique_ptr<Object> makeApplication(AppContext& context);

} // namespace quillo
