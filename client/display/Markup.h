#pragma once
// The small text markup of text fields: <b>…</b> for bold, <font color="#rrggbb">…</font> for
// colour, <br> (or a newline) for a line break, and the entities &amp; &lt; &gt; &quot; &apos;.
// Anything else — other tags, stray '<', unknown entities, unbalanced closing tags — is shown
// as the literal text it is, never interpreted. Text that comes from users must be passed
// through escapeMarkup() before it is embedded in markup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct TextStyle {
    bool bold { false };
    std::uint32_t color { 0x000000 }; // 0xRRGGBB
    bool operator==(const TextStyle&) const = default;
};

// A stretch of text in one style; '\n' in `text` is a line break.
struct TextRun {
    std::string text;
    TextStyle style;
    bool operator==(const TextRun&) const = default;
};

// Parses markup into runs, starting from `base`. Total: every input gives runs; adjacent runs
// of the same style are merged. Nesting deeper than kMaxMarkupDepth is shown literally.
inline constexpr int kMaxMarkupDepth = 32;
std::vector<TextRun> parseMarkup(std::string_view markup, TextStyle base);

// Escapes & < > " ' so that the text shows exactly as given inside markup.
std::string escapeMarkup(std::string_view text);

// The plain text of some runs (line breaks as '\n').
std::string plainText(const std::vector<TextRun>& runs);

} // namespace quillo
