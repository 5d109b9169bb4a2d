#pragma once
// The seam between main() and the program: main makes the window, the stage and the platform
// services, then hands them to makeApplication(), which builds whatever the program shows and
// returns it; main keeps it alive until the event loop ends.

#include "display/Stage.h"
#include "model/Value.h"
#include "platform/Timers.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct Platform;

struct AppContext {
    Stage& stage;
    Timers& timers;
    // The whole command line after the program name, so that the application reads the
    // options main does not know itself (--service URL, --roomid N, …).
    std::vector<std::string> arguments;
    // Every platform service, once main provides them all; null until then.
    Platform* platform { nullptr };

    // The value of "--name VALUE" or "--name=VALUE", if present.
    std::optional<std::string> option(std::string_view name) const;
    // Whether "--name" is present.
    bool flag(std::string_view name) const;
};

std::unique_ptr<Object> makeApplication(AppContext& context);

} // namespace quillo
