// A room's kept public chat: what the conference servers hand over (storeLines, signed with the
// secret both servers share), the pages and the search its members read, and the owner's switch
// and "clear history".
#pragma once

#include "web/Request.h"

namespace quillo::web {

// A page of history or of search hits holds at most this many lines.
inline constexpr std::size_t kChatPageLines = 50;
// A batch from a conference server holds at most this many lines.
inline constexpr std::size_t kMaxChatBatchLines = 100;
// The fields of one line in a batch, each with the line's index appended.
inline constexpr std::size_t kChatBatchFields = 10;
// A batch's form: kChatBatchFields per line, the token and the count.
inline constexpr form::Limits kChatBatchLimits { 64 * 1024, kChatBatchFields* kMaxChatBatchLines + 4, 64, 16 * 1024 };

class ChatHistoryEndpoints : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // token, roomid, before (a line id; none: the newest): the page before it, oldest first,
    // with `keep` (the room keeps its chat: 1 or 0) and `days` (how long).
    Reply history(Request& request);
    // token, roomid, words: the lines holding every word, newest first, with `marks` (the
    // matched words as "offset:length" byte ranges, comma-separated).
    Reply search(Request& request);
    // token, roomid, keep (1 or 0): the owner's switch.
    Reply keep(Request& request);
    // token, roomid: the owner forgets the room's kept chat.
    Reply clear(Request& request);
    // The service token and a counted list of lines (room, author, name, text, spracheFrom,
    // spracheFromKZ, spracheTo, spracheToKZ, key, time): "ok" with `stored`, or "denied".
    Reply storeLines(Request& request);

private:
    // The first line a reader may see: none older than the retention period.
    std::int64_t keepSince() const;
    // "ok" when the actor may read room `roomId`'s history, else the refusal.
    std::optional<Reply> refusal(const Request& request, std::int64_t roomId);
};

} // namespace quillo::web
