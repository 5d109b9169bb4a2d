/*
 * Turns names and texts into markup strings for the message areas and keeps no state. Each builder
 * passes its caller's text through chatDisplayText, which replaces what cannot be shown and bounds
 * the length, then through escapeMarkup, and only then puts its own tags around it. The order
 * matters: a cut made after escaping could split an escape and would count the added bytes against
 * the limit.
 */
#include "room/ChatLine.h"

#include "display/Markup.h"
#include "display/Utf8.h"

#include <algorithm>

namespace quillo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // "…"

// Whether the sequence of `length` bytes decoding to `cp` is a character a text may hold:
// not overlong, no surrogate, within Unicode.
bool wellFormed(std::uint32_t cp, std::size_t length)
{
    // Indexed by the sequence length, so `length` must not exceed 4. Two bytes that decode to 0x2F
    // lie below 0x80 and are refused as overlong.
    static constexpr std::uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (length > 1 && cp < kSmallest[length])
        return false;
    return !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

} // namespace

std::string chatDisplayText(std::string_view raw, std::size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(raw.size(), maxBytes) + kEllipsis.size());
    for (std::size_t at = 0; at < raw.size();) {
        std::size_t length = utf8::charLength(raw, at);
        std::uint32_t cp = utf8::decode(raw, at);
        std::string_view piece = raw.substr(at, length);
        if (cp == '\t' || cp == '\n' || cp == '\r')
            piece = " ";
        else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFFFD || !wellFormed(cp, length))
            piece = kReplacement;
        // Tested before appending, so a character goes in whole or not at all. The ellipsis comes
        // on top of the limit: "abcde" with maxBytes 4 gives "abcd" plus its three bytes, 7 in
        // all.
        if (out.size() + piece.size() > maxBytes) {
            out += kEllipsis;
            break;
        }
        out += piece;
        at += length;
    }
    return out;
}

std::string chatLineMarkup(const ChatLine& line)
{
    return "<b>" + escapeMarkup(chatDisplayText(line.from, kMaxChatNameBytes)) + ": </b><font color=\"#333333\">"
        + escapeMarkup(chatDisplayText(line.text, kMaxChatMessageBytes)) + "</font>";
}

std::string chatNoteMarkup(std::string_view note)
{
    return "<font color=\"#b00020\">" + escapeMarkup(chatDisplayText(note, kMaxChatMessageBytes)) + "</font>";
}

std::string chatEntryMarkup(std::string_view roomname)
{
    return "<font color=\"#2e6b9e\">you entered " + escapeMarkup(chatDisplayText(roomname, kMaxChatMessageBytes)) + "</font>";
}

std::string chatInfoMarkup(std::string_view info)
{
    return "<font color=\"#2e6b9e\">" + escapeMarkup(chatDisplayText(info, kMaxChatMessageBytes)) + "</font>";
}

std::string chatFoundMarkup(
    std::string_view time, const ChatLine& line, const std::vector<std::pair<std::size_t, std::size_t>>& marks)
{
    std::string out;
    if (!time.empty())
        out = "<font color=\"#2e6b9e\">" + escapeMarkup(chatDisplayText(time, kMaxChatNameBytes)) + "</font> ";
    out += "<b>" + escapeMarkup(chatDisplayText(line.from, kMaxChatNameBytes)) + ": </b><font color=\"#333333\">";
    // The marks count bytes of the raw text, so it is split raw and each piece is cleaned
    // afterwards; cleaning first could shift the offsets, as one replaced byte becomes three.
    const std::string_view text = std::string_view(line.text).substr(0, kMaxChatMessageBytes);
    std::size_t at = 0;
    for (const auto& [offset, length] : marks) {
        // A mark that overlaps the previous one or starts beyond the cut ends the bolding;
        // everything from `at` on is then written plain.
        if (offset < at || offset >= text.size())
            break;
        // In "hello world" (11 bytes) the mark (6, 10) is clipped to end at 11, which leaves
        // "hello " plain and "world" bold.
        const std::size_t end = std::min(text.size(), offset + length);
        out += escapeMarkup(chatDisplayText(text.substr(at, offset - at), kMaxChatMessageBytes));
        out += "<b>" + escapeMarkup(chatDisplayText(text.substr(offset, end - offset), kMaxChatMessageBytes)) + "</b>";
        at = end;
    }
    out += escapeMarkup(chatDisplayText(text.substr(at), kMaxChatMessageBytes));
    return out + "</font>";
}

std::string chatTranslationMarkup(std::string_view note, std::string_view translation)
{
    return "<font color=\"#2e6b9e\">" + escapeMarkup(chatDisplayText(note, kMaxChatNameBytes))
        + ": </font><font color=\"#333333\">" + escapeMarkup(chatDisplayText(translation, kMaxChatMessageBytes)) + "</font>";
}

} // namespace quillo
