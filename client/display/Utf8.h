#pragma once
// Small UTF-8 helpers for text fields. Malformed bytes count as one character each, so every
// byte string can be measured, edited and drawn.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::utf8 {

// Length in bytes of the character starting at `text[at]` (1 for a malformed byte).
std::size_t charLength(std::string_view text, std::size_t at);
// The code point at `text[at]` (U+FFFD for a malformed byte).
std::uint32_t decode(std::string_view text, std::size_t at);
std::size_t countChars(std::string_view text);
// Byte offset of the start of the character before `at` (0 at the start).
std::size_t previousBoundary(std::string_view text, std::size_t at);
// The nearest character boundary at or before `at`.
std::size_t floorBoundary(std::string_view text, std::size_t at);
void append(std::string& out, std::uint32_t codePoint);

} // namespace quillo::utf8
