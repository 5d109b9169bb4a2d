#pragma once
// ChatLine: one line of a conversation as the board shows it — who wrote it and what — and the
// one place that turns lines into the message areas' markup. Names and texts come from other
// users: they are made displayable (valid UTF-8, no control characters, bounded) and escaped,
// so that markup in a message shows literally.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo {

struct ChatLine {
    std::string from;
    std::string text;
};

// The conference server carries at most this many bytes of message text; longer texts are
// never sent and are cut when shown.
inline constexpr std::size_t kMaxChatMessageBytes = 4096;
// Names are at most this long on the server.
inline constexpr std::size_t kMaxChatNameBytes = 256;

// `raw` as it can be shown on one line: malformed UTF-8 and control characters become U+FFFD
// (tabs and line breaks a blank), and a text longer than `maxBytes` is cut at a character
// boundary and ends in "…".
std::string chatDisplayText(std::string_view raw, std::size_t maxBytes);

// The sender's name and ": " in bold, then the message in #333333.
std::string chatLineMarkup(const ChatLine& line);
// A remark of the board's own in a message area (a message that could not be sent).
std::string chatNoteMarkup(std::string_view note);
// The line that marks where a room's conversation begins after a jump: "you entered " and the
// room's name, in #2e6b9e.
std::string chatEntryMarkup(std::string_view roomname);
// A remark of the board's own about the room, in the entry's colour ("this room keeps its chat
// for 30 days").
std::string chatInfoMarkup(std::string_view info);
// A search hit: the time and the sender's name, then the line with the byte ranges `marks`
// (offset, length into `line.text`, in order, not overlapping) in bold.
std::string chatFoundMarkup(
    std::string_view time, const ChatLine& line, const std::vector<std::pair<std::size_t, std::size_t>>& marks);

// A received message's translation, shown under it: the note ("translated from SPANISH") and
// ": " in #2e6b9e, then the translation in #333333.
std::string chatTranslationMarkup(std::string_view note, std::string_view translation);

} // namespace quillo
