#include "webservice/FormPoster.h"

#include "common/FormCodec.h"

#include <charconv>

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
    pending.subscriptions += pending.request->addEventListener(HttpRequest::COMPLETE,
        [this, id, onReply, onFailure](const Event&) { finish(id, true, onReply, onFailure); });
    pending.subscriptions += pending.request->addEventListener(HttpRequest::IO_ERROR,
        [this, id, onReply, onFailure](const Event&) { finish(id, false, onReply, onFailure); });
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
    Record record;
    for (auto& field : decoded.fields) {
        if (!record.has(field.name))
            record.set(std::move(field.name), Value(std::move(field.value)));
    }
    return record;
}

List FormPoster::countedList(const Record& reply, const std::vector<Column>& columns)
{
    std::size_t count = 0;
    const std::string& cant = reply["cant"].asText();
    auto [end, error] = std::from_chars(cant.data(), cant.data() + cant.size(), count);
    if (cant.empty() || error != std::errc() || end != cant.data() + cant.size())
        count = 0;
    count = std::min(count, kMaxListEntries);

    List entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string index = std::to_string(i);
        Record entry;
        for (const auto& column : columns)
            entry.set(column.field, reply[column.baseName + index]);
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

} // namespace quillo
