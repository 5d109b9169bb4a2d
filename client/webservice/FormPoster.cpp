#include "webservice/FormPoster.h"

#include "common/FormCodec.h"

#include <limits>
#include <unordered_set>

namespace quillo {

namespace {

// Replies carry lists of rooms, postings and users: larger than requests, still bounded.
constexpr form::Limits kReplyLimits { 4 << 20, 200000, 256, 64 * 1024 };

} // namespace

void FormPoster::post(const std::string& url, const FormFields& fields, ReplyHandler onReply, FailureHandler onFailure)
{
    std::uint64_t id = m_nextId++;
    Pending pending;
    pending.request = m_http.postForm(url, fields);
    pending.subscriptions += pending.request->addEventListener(
        HttpRequest::COMPLETE, [this, id, onReply, onFailure](const Event&) { finish(id, true, onReply, onFailure); });
    pending.subscriptions += pending.request->addEventListener(
        HttpRequest::IO_ERROR, [this, id, onReply, onFailure](const Event&) { finish(id, false, onReply, onFailure); });
    m_pending.emplace(id, std::move(pending));
}

void FormPoster::finish(std::uint64_t id, bool transportOk, const ReplyHandler& onReply, const FailureHandler& onFailure)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    std::shared_ptr<HttpRequest> request = std::move(it->second.request);
    // Erasing ends the subscriptions; the dispatcher keeps the running listener alive.
    m_pending.erase(it);

    std::optional<Record> reply;
    if (transportOk)
        reply = decodeReply(request->body());
    // The handlers are copies: they may destroy this poster's owner.
    if (reply) {
        if (auto handler = onReply)
            handler(*reply);
    } else if (auto handler = onFailure) {
        handler();
    }
}

std::optional<Record> FormPoster::decodeReply(std::string_view body)
{
    form::DecodeResult decoded = form::decode(body, kReplyLimits);
    if (!decoded.ok())
        return std::nullopt;
    // The first of repeated names wins; checked by hash, as replies run to many thousand fields.
    Record record;
    std::unordered_set<std::string> seen;
    seen.reserve(decoded.fields.size());
    for (auto& field : decoded.fields) {
        if (seen.insert(field.name).second)
            record.append(std::move(field.name), Value(std::move(field.value)));
    }
    return record;
}

List FormPoster::countedList(const Record& reply, const std::vector<Column>& columns)
{
    // One pass over the reply with the shared reader, whatever the length of the list.
    form::Fields fields;
    fields.reserve(reply.size());
    for (const auto& [name, value] : reply) {
        if (value.isText())
            fields.push_back({ name, value.asText() });
    }
    // A count beyond any number is no count at all.
    constexpr std::size_t kBeyond = std::numeric_limits<std::size_t>::max();
    if (form::countedListSize(fields, kBeyond) == kBeyond)
        return {};
    std::vector<std::string> baseNames;
    baseNames.reserve(columns.size());
    for (const auto& column : columns)
        baseNames.push_back(column.baseName);

    List entries;
    for (auto& row : form::readCountedList(fields, baseNames, kMaxListEntries)) {
        Record entry;
        for (std::size_t c = 0; c < columns.size(); ++c)
            entry.append(columns[c].field, row[c] ? Value(std::move(*row[c])) : Value());
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

} // namespace quillo
