#pragma once
// FormPoster: the web service's request shape — a form POST whose reply is itself form-encoded.
// Each post is independent (no queue, no de-duplication, no time-out); the reply arrives
// decoded into a record of texts (the first of repeated names wins), or the post fails: no
// reply, an HTTP error, or a body that is not a bounded form encoding. Destroying the poster
// drops every post still under way without a callback.

#include "model/EventDispatcher.h"
#include "model/Value.h"
#include "platform/Http.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <memory>
#include <string>

namespace quillo {

class FormPoster {
public:
    using ReplyHandler = std::function<void(const Record& reply)>;
    using FailureHandler = std::function<void()>;

    explicit FormPoster(Http& http)
        : m_http(http)
    {
    }
    FormPoster(const FormPoster&) = delete;
    FormPoster& operator=(const FormPoster&) = delete;

    void post(const std::string& url, const FormFields& fields, ReplyHandler onReply, FailureHandler onFailure = {});
    std::size_t inFlight() const { return m_pending.size(); }

    // The reply's fields as a record of texts, or nothing when the body is no form encoding
    // within the bounds below. Counted lists are read from the same record.
    static std::optional<Record> decodeReply(std::string_view body);

    // The entries of a counted list: `cant` entries (0 when it is absent or no number, at most
    // kMaxListEntries), each a record of the given fields (entry field ← base name) whose
    // values are the texts of base name + index, nothing where the reply lacks one.
    struct Column {
        std::string field;
        std::string baseName;
    };
    static constexpr std::size_t kMaxListEntries = 10000;
    static List countedList(const Record& reply, const std::vector<Column>& columns);

private:
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        Subscriptions subscriptions;
    };
    void finish(std::uint64_t id, bool transportOk, const ReplyHandler& onReply, const FailureHandler& onFailure);

    Http& m_http;
    std::map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_nextId { 1 };
};

} // namespace quillo
