/*
 * Steps through UTF-8 with charLength() as the one judge of where a character ends; decoding,
 * counting and boundary search build on it and so agree on malformed input. Inside the text it
 * returns at least 1, which makes the loops here end. Boundaries are found by walking from the
 * start, so their cost grows with the offset.
 */
#include "display/Utf8.h"

namespace quillo::utf8 {

namespace {

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

std::size_t charLength(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return 0;
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts its lead as one malformed byte.
    if (at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(static_cast<unsigned char>(text[at + i])))
            return 1;
    }
    return length;
}

std::uint32_t decode(std::string_view text, std::size_t at)
{
    std::size_t length = charLength(text, at);
    if (length == 0)
        return 0;
    auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead < 0x80 ? lead : 0xFFFD;
    // The mask keeps the lead's payload bits. For E2 80 A2 the length is 3 and the mask 0x0F: 2,
    // then 0x80, then 0x2022.
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return cp;
}

std::size_t countChars(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += charLength(text, at))
        ++count;
    return count;
}

std::size_t floorBoundary(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    std::size_t boundary = 0;
    for (std::size_t pos = 0; pos <= at; pos += charLength(text, pos))
        boundary = pos;
    return boundary;
}

std::size_t previousBoundary(std::string_view text, std::size_t at)
{
    if (at == 0)
        return 0;
    // One byte back lies inside the previous character, whose start floorBoundary() finds. With
    // empty text the subtraction wraps to the largest value, which comes back as size 0.
    return floorBoundary(text, std::min(at, text.size()) - 1);
}

void append(std::string& out, std::uint32_t cp)
{
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace quillo::utf8
