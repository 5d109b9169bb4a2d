/*
 * Checks and filters UTF-8 one code point at a time. nextCodePoint does the strict decoding; the
 * validity check, the text rules and the bidi filter loop over it and go on from the index it
 * moves. codePoints stands apart: it counts bytes without validating, so its result is a character
 * count just for text already known to be valid.
 */
#include "common/Text.h"

#include <cstddef>
#include <cstdint>

namespace quillo {

namespace {

// Decodes the code point at text[i]; advances i. Returns -1 when the bytes are not UTF-8.
std::int32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return static_cast<std::int32_t>(lead);
    }
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    // C0 and C1 are left out because they could only start overlong forms. For C3 A9 the lead
    // gives 3, and (3 << 6) | 0x29 is 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return -1;
    }
    if (i + length > text.size())
        return -1;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return -1;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Caught after decoding: E0 80 80 yields 0, an overlong form, and F4 90 80 80 yields 0x110000,
    // past the last code point.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
        || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return -1;
    i += length;
    return static_cast<std::int32_t>(codePoint);
}

bool isControl(std::int32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isBidiControl(std::int32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (nextCodePoint(text, i) < 0)
            return false;
    }
    return true;
}

bool isCleanText(std::string_view text, TextRule rule)
{
    for (std::size_t i = 0; i < text.size();) {
        // The index does not move when the result is -1, so the loop has to end there or it would
        // never finish.
        const std::int32_t c = nextCodePoint(text, i);
        if (c < 0)
            return false;
        if (isControl(c) && !(rule == TextRule::Message && (c == '\t' || c == '\n' || c == '\r')))
            return false;
        if (rule == TextRule::Line && isBidiControl(c))
            return false;
    }
    return true;
}

std::string withoutBidiControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The bytes from start to i are the sequence just read, copied as they are, so nothing is
        // re-encoded.
        const std::size_t start = i;
        const std::int32_t c = nextCodePoint(text, i);
        if (c < 0) {
            out.append(text.substr(start)); // not expected: the caller checked the text
            break;
        }
        if (!isBidiControl(c))
            out.append(text.substr(start, i - start));
    }
    return out;
}

} // namespace quillo
