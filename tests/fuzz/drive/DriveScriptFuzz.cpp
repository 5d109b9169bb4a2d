// Any bytes as a drive script: the parser returns steps or an error naming a line, never
// crashes, and what it returns keeps its promises.
#include "app/DriveScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quillo::ParsedDriveScript parsed = quillo::parseDriveScript(text);
    if (!parsed.script) {
        if (parsed.error.message.empty() || parsed.error.line < 0)
            std::abort();
        return 0;
    }
    int lastLine = 0;
    for (const quillo::DriveStep& step : parsed.script->steps) {
        if (step.line <= lastLine || step.command.empty() || step.ms < 0 || step.ms > quillo::DriveScript::kMaxWaitMs)
            std::abort();
        if (step.command == "resize" && (step.width < 1 || step.height < 1))
            std::abort();
        lastLine = step.line;
    }
    if (parsed.script->steps.size() > quillo::DriveScript::kMaxSteps)
        std::abort();
    return 0;
}
