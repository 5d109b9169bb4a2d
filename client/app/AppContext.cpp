/*
 * Looks up named arguments by scanning the list from its start on each call, so the first match
 * wins.
 */
#include "app/Application.h"

namespace quillo {

std::optional<std::string> AppContext::option(std::string_view name) const
{
    std::string plain = "--" + std::string(name);
    std::string joined = plain + "=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A bare `--name` in last place has no value after it, so it is passed over and the result
        // can be null.
        if (arguments[i] == plain && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].rfind(joined, 0) == 0)
            return arguments[i].substr(joined.size());
    }
    return std::nullopt;
}

bool AppContext::flag(std::string_view name) const
{
    std::string plain = "--" + std::string(name);
    for (const auto& argument : arguments) {
        if (argument == plain || argument.rfind(plain + "=", 0) == 0)
            return true;
    }
    return false;
}

} // namespace quillo
