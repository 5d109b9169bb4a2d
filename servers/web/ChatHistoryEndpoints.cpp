/*
 * Serves the stored chat of a room: paged history, word search, the switch for keeping it,
 * clearing it, and taking in batches of new lines. history and search go through refusal() before
 * they read lines and write them with addLine; they and storeLines take the age limit from
 * keepSince(). keep and clear hand the actor's id to storage, whose false becomes "denied".
 * storeLines ignores the actor and relies on a service token among the fields.
 */
#include "web/ChatHistoryEndpoints.h"

#include "common/Token.h"
#include "web/SearchWords.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quillo::web {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
// Search words as typed: longer input is refused, not cut.
constexpr std::size_t kMaxSearchChars = 200;

// Leaves the entry open, so that search can add its marks; the caller ends it with next().
void addLine(form::CountedListWriter& list, const StoredChatLine& line)
{
    list.addNumber("id", line.id);
    list.add("user", line.author);
    list.add("msg", line.text);
    list.add("spracheFrom", line.spracheFrom);
    list.add("spracheFromKZ", line.spracheFromKZ);
    list.add("spracheTo", line.spracheTo);
    list.add("spracheToKZ", line.spracheToKZ);
    list.addNumber("time", line.created);
}

// The whole text must be a number that fits: "12" gives 12 and "-5" gives -5, while "", "12a",
// "+12" and an overflowing value give nullopt. Callers check the sign themselves.
std::optional<std::int64_t> integer(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

} // namespace

std::int64_t ChatHistoryEndpoints::keepSince() const
{
    // 0 days keeps nothing: no line is old enough to be shown.
    if (m_services.historyDays <= 0)
        return std::numeric_limits<std::int64_t>::max();
    // The oldest time still kept: with now = 1000000 and 7 days it is 1000000 - 604800 = 395200.
    return m_services.nowSeconds() - m_services.historyDays * kSecondsPerDay;
}

// An empty result means "go on". Both tests need the actor and the room id, so callers read the id
// first.
std::optional<Reply> ChatHistoryEndpoints::refusal(const Request& request, std::int64_t roomId)
{
    // Tests just whether there is an answer: an empty optional means no such room, while a room
    // with keeping switched off passes and can still be read.
    if (!m_services.storage.keepsChat(roomId))
        return statusReply("noroom");
    // Whoever the owner keeps out of the room does not read what is said in it either.
    if (m_services.storage.bannedByRoomOwner(roomId, request.actor->id))
        return statusReply("banned");
    return std::nullopt;
}

Reply ChatHistoryEndpoints::history(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    const std::optional<std::int64_t> before = context.optionalId("before");
    if (auto refused = refusal(context, roomId))
        return std::move(*refused);
    // Asked again for the value itself; value_or covers a room that disappeared since refusal()
    // looked.
    const bool keeps = m_services.storage.keepsChat(roomId).value_or(false);
    auto lines = m_services.storage.chatHistory(roomId, before, keepSince(), kChatPageLines);
    std::string body = status("ok");
    // "1" needs both the room's switch and a retention period above 0, so a client does not
    // announce keeping that the server has turned off.
    form::appendEncoded(body, "keep", keeps && m_services.historyDays > 0 ? "1" : "0");
    form::appendEncoded(body, "days", std::to_string(std::max<std::int64_t>(0, m_services.historyDays)));
    form::CountedListWriter list(body);
    // Oldest first, as the board shows them.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        addLine(list, *line);
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

Reply ChatHistoryEndpoints::search(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    const std::vector<std::string> words = searchWords(context.text("words", kMaxSearchChars));
    if (auto refused = refusal(context, roomId))
        return std::move(*refused);
    auto lines = m_services.storage.searchChat(roomId, words, keepSince(), kChatPageLines);
    std::string body = status("ok");
    form::CountedListWriter list(body);
    for (const StoredChatLine& line : lines) {
        addLine(list, line);
        // Hits as offset:length pairs, so two of them read like "0:5,12:3". A line without hits
        // still gets the field, empty, which keeps the entries alike.
        std::string marks;
        for (const auto& [offset, length] : markWords(line.text, words)) {
            if (!marks.empty())
                marks += ',';
            marks += std::to_string(offset) + ':' + std::to_string(length);
        }
        list.add("marks", marks);
        list.next();
    }
    list.finish();
    return formReply(std::move(body));
}

Reply ChatHistoryEndpoints::keep(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    const std::string_view keep = context.get("keep");
    // Other values are refused rather than read as "0", which would switch keeping off by mistake.
    if (keep != "0" && keep != "1")
        return statusReply("invalid");
    return statusReply(m_services.storage.setKeepChat(context.actor->id, roomId, keep == "1") ? "ok" : "denied");
}

Reply ChatHistoryEndpoints::clear(Request& context)
{
    const std::int64_t roomId = context.id("roomid");
    return statusReply(m_services.storage.clearChat(context.actor->id, roomId) ? "ok" : "denied");
}

Reply ChatHistoryEndpoints::storeLines(Request& context)
{
    // Only the conference servers hand lines over: they sign with the secret both servers share.
    const auto token = form::find(context.fields, "token");
    const auto claims = token
        ? verifyToken(m_services.tokenKey, *token, std::chrono::time_point_cast<std::chrono::seconds>(m_services.clock.wall()))
        : std::nullopt;
    // A valid signature is not enough: a token that carries another id is refused too.
    if (!claims || claims->id != kServiceTokenId)
        return statusReply("denied");
    // The order fixes the indexes used below, from row[0] for room to row[9] for time; moving a
    // column means changing them as well.
    static const std::vector<std::string> kColumns { "room", "author", "name", "text", "spracheFrom", "spracheFromKZ",
        "spracheTo", "spracheToKZ", "key", "time" };
    const auto rows = form::readCountedList(context.fields, kColumns, kMaxChatBatchLines);
    std::vector<NewChatLine> lines;
    lines.reserve(rows.size());
    std::size_t refused = 0;
    const bool keeping = m_services.historyDays > 0;
    for (const auto& row : rows) {
        const auto room = integer(row[0]);
        const auto author = integer(row[1]);
        const auto created = integer(row[9]);
        // The presence tests stand before the dereferences, and && stops at the first that fails.
        bool clean = room && author && created && *room > 0 && *author > 0;
        // The text columns, name to key, must be present and valid UTF-8; they may be empty except
        // for text and key, tested next.
        for (std::size_t i : { 2, 3, 4, 5, 6, 7, 8 })
            clean = clean && row[i] && isCleanUtf8(*row[i]);
        // clean is still true here only if the loop found these columns present, so they can be
        // dereferenced. A key of 128 bytes passes, one of 129 does not.
        clean = clean && !row[3]->empty() && !row[8]->empty() && row[8]->size() <= 128;
        // A bad row is counted and skipped; the rest of the batch goes on.
        if (!clean) {
            ++refused;
            continue;
        }
        // With no retention, good rows are dropped without counting as refused, so stored and
        // refused need not add up to the rows sent. storeChatLines is still called, with an empty
        // list.
        if (!keeping)
            continue;
        lines.push_back(NewChatLine { *room, *author, *row[2], *row[3], *row[4], *row[5], *row[6], *row[7], *row[8], *created });
    }
    // Every batch also forgets some of what is past the retention period.
    const std::size_t stored = m_services.storage.storeChatLines(lines, keepSince());
    std::string body = status("ok");
    form::appendEncoded(body, "stored", std::to_string(stored));
    form::appendEncoded(body, "refused", std::to_string(refused));
    return formReply(std::move(body));
}

} // namespace quillo::web
