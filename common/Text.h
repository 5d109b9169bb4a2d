// Checks on text that comes from outside and is shown to other people.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo {

// The characters (code points) of UTF-8 text: the bytes that do not continue a sequence.
std::size_t codePoints(std::string_view text);

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

// What a text may hold besides printable characters.
enum class TextRule {
    Line, // a name, an id, a label: no control characters at all
    Message, // a message someone wrote: tab, line feed and carriage return too
};

// Valid UTF-8 without control characters (C0, DEL, C1: NUL, terminal escapes, …) beyond what
// `rule` allows; a Line holds no bidirectional embedding, override or isolate either (they make
// a name show reversed or out of place).
bool isCleanText(std::string_view text, TextRule rule = TextRule::Line);

// U+202A–U+202E and U+2066–U+2069 reorder the text around them as others see it: `text` (valid
// UTF-8) without them.
std::string withoutBidiControls(std::string_view text);

} // namespace quillo
