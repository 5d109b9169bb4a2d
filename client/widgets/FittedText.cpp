#include "widgets/FittedText.h"

#include "display/TextField.h"
#include "display/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace quillo {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Marks that belong to the character before them: a cut before one would strip a letter of
// its accent or split a joined sequence.
bool joinsThePrevious(std::uint32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05C7)
        || (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED)
        || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) || (c >= 0x1AB0 && c <= 0x1AFF)
        || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D || (c >= 0x20D0 && c <= 0x20FF)
        || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0100 && c <= 0xE01EF);
}

bool regionalIndicator(std::uint32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a cut before text[at] would split what is drawn as one glyph: a letter and its marks,
// a sequence joined by a zero-width joiner, the two letters of a flag.
bool splitsAGlyph(std::string_view text, std::size_t at)
{
    if (at == 0 || at >= text.size())
        return false;
    const std::uint32_t next = utf8::decode(text, at);
    if (joinsThePrevious(next))
        return true;
    const std::size_t before = utf8::previousBoundary(text, at);
    if (utf8::decode(text, before) == 0x200D)
        return true;
    if (!regionalIndicator(next))
        return false;
    // Flags pair the indicators from the start of their run: an odd count before the cut
    // leaves half a flag.
    std::size_t run = 0;
    for (std::size_t p = at; p > 0;) {
        p = utf8::previousBoundary(text, p);
        if (!regionalIndicator(utf8::decode(text, p)))
            break;
        ++run;
    }
    return run % 2 == 1;
}

// A wrapped field fits when its lines stay within the box's height, a one-line field when its
// line stays within the width.
bool fits(const TextField& field)
{
    return field.wordWrap() ? field.textHeight() <= field.boxHeight() : field.textWidth() <= field.boxWidth();
}

} // namespace

void fitOneLine(TextField& field, std::string_view text, double fontSize, double minScale)
{
    fitOneLine(field, {}, text, {}, fontSize, minScale);
}

void fitOneLine(TextField& field, std::string_view before, std::string_view cuttable, std::string_view after, double fontSize,
    double minScale)
{
    const auto show = [&](std::string_view middle, std::string_view end) {
        std::string text;
        text.reserve(before.size() + middle.size() + end.size() + after.size());
        text.append(before).append(middle).append(end).append(after);
        field.setText(std::move(text));
    };
    field.setFontSize(fontSize);
    show(cuttable, {});
    if (fits(field))
        return;
    const double smallest = std::max(1.0, std::floor(fontSize * minScale));
    for (double size = fontSize - 1; size >= smallest; --size) {
        field.setFontSize(size);
        if (fits(field))
            return;
    }
    field.setFontSize(smallest);
    // The longest start of the cuttable part that fits with the ellipsis, cut only where a new
    // character begins on its own.
    std::size_t cut = cuttable.size();
    while (cut > 0) {
        cut = utf8::previousBoundary(cuttable, cut);
        while (cut > 0 && splitsAGlyph(cuttable, cut))
            cut = utf8::previousBoundary(cuttable, cut);
        show(cuttable.substr(0, cut), kEllipsis);
        if (fits(field))
            return;
    }
    show({}, kEllipsis);
}

} // namespace quillo
