// Reading the values of clients' calls and connect parameters, strictly: a value of the wrong
// type or too long is refused (nullopt), never guessed at.
#pragma once

#include "common/Text.h"
#include "rtmp/Amf0.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace quillo::conference {

// A text: an AMF string, or a whole number (some clients send ids and room ids as numbers).
// Strings must be valid UTF-8 without control characters (a chat message may hold line breaks
// and tabs): whatever is read here is shown to other clients.
inline std::optional<std::string> readText(rtmp::AmfView value, std::size_t maxBytes, TextRule rule = TextRule::Line)
{
    if (value.isString()) {
        const std::string_view text = value.asString();
        if (text.size() > maxBytes || !isCleanText(text, rule))
            return std::nullopt;
        return std::string(text);
    }
    if (value.isNumber()) {
        const double n = value.asNumber();
        if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
            return std::to_string(static_cast<long long>(n));
    }
    return std::nullopt;
}

// A flag: an AMF boolean, or the texts "true" / "false".
inline std::optional<bool> readFlag(rtmp::AmfView value)
{
    if (value.isBoolean())
        return value.asBoolean();
    if (value.isString()) {
        if (value.asString() == "true")
            return true;
        if (value.asString() == "false")
            return false;
    }
    return std::nullopt;
}

} // namespace quillo::conference
