// Reading the values of clients' calls and connect parameters, strictly: a value of the wrong
// type or too long is refused (nullopt), never guessed at.
#pragma once

#include "common/Text.h"
#include "rtmp/Amf0.h"

#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::conference {

// What a client sent (rtmp::AmfView, read in place) and what another node relays to be sent on
// (rtmp::AmfValue) are read by the same rules.
template <class V>
concept AmfScalar = requires(const V& v)
{
    {
        v.isString()
        } -> std::same_as<bool>;
    {
        v.asString()
        } -> std::convertible_to<std::string_view>;
    {
        v.isNumber()
        } -> std::same_as<bool>;
    {
        v.asNumber()
        } -> std::same_as<double>;
    {
        v.isBoolean()
        } -> std::same_as<bool>;
    {
        v.asBoolean()
        } -> std::same_as<bool>;
};

// A text: an AMF string, or a whole number (some clients send ids and room ids as numbers).
// Strings must be valid UTF-8 without control characters (a chat message may hold line breaks
// and tabs): whatever is read here is shown to other clients.
template <AmfScalar V> std::optional<std::string> readText(const V& value, std::size_t maxBytes, TextRule rule = TextRule::Line)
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
template <AmfScalar V> std::optional<bool> readFlag(const V& value)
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
