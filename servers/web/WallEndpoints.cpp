/*
 * Answers wall requests by reading form fields through the Request, calling the storage and
 * writing a form reply. Loading puts its queries in the callback given to cachedList(); adding and
 * deleting turn the storage's result into a status word. Both of those dereference context.actor
 * unchecked, so authorization must have set it first.
 */
#include "web/WallEndpoints.h"

#include <array>
#include <cstring>
#include <ctime>

namespace quillo::web {

namespace {

constexpr std::size_t kMaxWallMessages = 500;

} // namespace

std::string wallTimeText(std::int64_t unixSeconds)
{
    // localtime_r takes the C library's time-zone lock on every call, and a wall shows hundreds
    // of times: each thread keeps the texts of the seconds it converted last.
    struct Converted {
        // Marks an empty slot. Times below zero are neither stored nor matched, so no real time
        // can hit it.
        std::int64_t seconds { -1 };
        char text[20] {};
    };
    thread_local std::array<Converted, 512> recent;
    // The unsigned cast keeps the index in range for negative times. Seconds 1000 and 1512 both
    // land in slot 488, where the later one replaces the earlier.
    Converted& slot = recent[static_cast<std::uint64_t>(unixSeconds) % recent.size()];
    if (slot.seconds == unixSeconds && unixSeconds >= 0)
        return slot.text;
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    localtime_r(&t, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    // Kept only if it fits with its terminator: "2024-05-01 09:30" has 16 characters, so 17 bytes
    // are copied.
    if (unixSeconds >= 0 && length > 0 && length < sizeof slot.text) {
        slot.seconds = unixSeconds;
        std::memcpy(slot.text, text, length + 1);
    }
    return text;
}

Reply WallEndpoints::loadWall(Request& context)
{
    const std::int64_t roomId = context.id("roomID");
    const auto postingId = context.optionalId("nachrichtID");
    context.text("searchword", 100);
    // The slash keeps ids apart: room 7 with posting 1 gives "wall7/1", room 71 without a posting
    // gives "wall71/".
    const std::string key = "wall" + std::to_string(roomId) + "/" + (postingId ? std::to_string(*postingId) : std::string());
    return m_services.cachedList(context, key, 32 * 1024, [&](form::CountedListWriter& list) {
        auto add = [&list](const WallMessageView& message) {
            list.addNumber("nachrichtID", message.id);
            list.add("user", message.author);
            list.addNumber("roomID", message.roomId);
            list.add("roomname", message.roomname);
            list.add("roomowner", message.roomowner);
            list.add("nachricht", message.text);
            list.add("time", wallTimeText(message.created));
            list.add("messageart", message.comment ? "1" : "0");
            list.addNumber("totalcomments", message.totalComments);
            list.next();
        };
        if (postingId)
            m_services.storage.comments(roomId, *postingId, kMaxWallMessages, add);
        else
            m_services.storage.postings(roomId, kMaxWallMessages, add);
    });
}

Reply WallEndpoints::addWall(Request& context)
{
    // Required, but its value is dropped: the author stored below is the token's account, which
    // authorize() has already compared with this field.
    context.text("user", 40, TextKind::Name, true);
    const std::int64_t roomId = context.id("roomID");
    const auto postingId = context.optionalId("nachrichtID");
    auto text = context.text("nachricht", 4000, TextKind::Free, true);
    switch (m_services.storage.addWallMessage(roomId, postingId, context.actor->id, text, m_services.nowSeconds())) {
    case AddWallResult::Added:
        return statusReply("ok");
    case AddWallResult::NoSuchRoom:
        return statusReply("noroom");
    case AddWallResult::NoSuchPosting:
        return statusReply("nomessage");
    }
    return statusReply("error");
}

Reply WallEndpoints::deleteWall(Request& context)
{
    // The room may be left out here; the message id may not.
    const auto roomId = context.optionalId("roomID");
    const std::int64_t messageId = context.id("nachrichtID");
    switch (m_services.storage.deleteWallMessage(messageId, roomId, context.actor->id)) {
    case DeleteWallResult::Deleted:
        return statusReply("ok");
    case DeleteWallResult::NoSuchMessage:
        return statusReply("nomessage");
    case DeleteWallResult::NotAllowed:
        return statusReply("denied");
    }
    return statusReply("error");
}

} // namespace quillo::web
