// The web service as the conference server asks it, over HTTP on the server's own io_context:
//
//   - admission (the Admission port): POST api/conference/admit with the client's token and the
//     room id. Answers are cached per account and room for `fresh`; when the web service does not
//     answer (refused, timed out, 5xx), an answer up to `stale` old is used instead, else the
//     verdict is Unreachable and the application refuses the client (nothing is cached for it, so
//     the next try asks again). The cache holds at most maxCached answers: the least recently
//     stored goes first, so a flood of questions about made-up rooms pushes out old answers one
//     by one and never empties the cache.
//   - revocations: every `pollInterval`, POST api/conference/revoked with the last sequence number
//     seen and a short-lived service token made with the shared secret; each account deleted since is handed to `revoked` (and dropped from the cache), so an
//     open connection of a deleted account ends within pollInterval plus one request's timeout.
//     When no poll has succeeded for `revocationBound`, nobody can say which accounts were deleted:
//     `unsure` is called (the application then ends every connection), stale answers are no longer
//     used, and until a poll succeeds again every admission is Unreachable. So a deleted account
//     stays connected at most revocationBound plus one poll interval and one request time-out.
//   - room switches: in the same poll, POST api/conference/room-changes with the last sequence
//     number seen; each room whose video was switched since is handed to `switched` (and its
//     cached answers are dropped, so that the next admission says what the room is now).
//
// At most maxInFlight requests run at once; identical admission questions share one request.
#pragma once

#include "common/Lifetime.h"
#include "conference/Admission.h"

#include "common/Clock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

// The web service's replies, decoded: bounded and total (nullopt for anything that is not such
// a reply). An admission answer's ban relations are at most kMaxBanRelations account ids.
inline constexpr std::size_t kMaxBanRelations = 1000;
std::optional<AdmissionAnswer> decodeAdmissionAnswer(std::string_view body);
struct RoomSwitches {
    std::int64_t last = 0; // the sequence number to ask after next time
    std::vector<std::pair<std::string, bool>> rooms; // room id, video on, in order
};
std::optional<RoomSwitches> decodeRoomSwitches(std::string_view body);

struct WebDirectoryOptions {
    std::string baseUrl; // "http://host:port/" or "https://host:port/" (the service's base address)
    // For https://: the trust the service's certificate is checked against.
    std::shared_ptr<boost::asio::ssl::context> tls;
    std::chrono::milliseconds timeout { 2000 };
    std::chrono::milliseconds fresh { 10'000 };
    std::chrono::milliseconds stale { 600'000 };
    std::chrono::milliseconds pollInterval { 2000 };
    std::chrono::milliseconds revocationBound { 60'000 };
    std::size_t maxInFlight = 32;
    // The token secret shared with the web service: the revocation poll is signed with it.
    std::vector<unsigned char> secret;
    std::size_t maxCached = 100'000;
};

class WebDirectory final : public Admission {
public:
    using Revoked = std::function<void(const std::string& accountId)>;
    using Unsure = std::function<void()>;
    using Switched = std::function<void(const std::string& roomId, bool video)>;

    // Throws std::invalid_argument when baseUrl is not an http:// address. `clock` ages the
    // cached answers and the revocation bound (the time-outs and the poll run on the
    // io_context's own timers).
    WebDirectory(
        boost::asio::io_context& io, WebDirectoryOptions options, Revoked revoked, Unsure unsure = {}, quillo::Clock clock = {});
    ~WebDirectory() override;

    // Starts polling for revocations.
    void start();
    // Where the rooms' video switches go (set before start).
    void setSwitched(Switched switched) { m_switched = std::move(switched); }
    void check(const AdmissionRequest& request, Done done) override;
    std::size_t cachedCount() const { return m_cache.size(); }

private:
    struct Cached {
        AdmissionAnswer answer;
        std::chrono::steady_clock::time_point when;
        std::list<std::string>::iterator age; // its place in m_ages
    };
    struct Pending {
        AdmissionRequest request;
        std::vector<Done> waiting;
    };
    using Reply = std::function<void(std::optional<std::string> body)>;

    void post(std::string path, std::string body, Reply reply);
    template <class ExchangeT>
    void send(std::shared_ptr<ExchangeT> exchange, const std::string& path, std::string body, Reply reply, Lifetime::Watch alive);
    void startNext();
    void ask(const std::string& key);
    void answered(const std::string& key, std::optional<std::string> body);
    void poll();
    void schedulePoll();
    void forget(const std::string& accountId);
    void forgetRoom(const std::string& roomId);
    void pollRoomChanges();
    void remember(const std::string& key, const AdmissionAnswer& answer, std::chrono::steady_clock::time_point now);
    bool revocationsKnown(std::chrono::steady_clock::time_point now) const;

    boost::asio::io_context& m_io;
    WebDirectoryOptions m_options;
    Revoked m_revoked;
    Unsure m_unsure;
    quillo::Clock m_clock;
    std::string m_host;
    std::string m_port;
    bool m_tls = false;
    std::string m_basePath;
    boost::asio::steady_timer m_pollTimer;
    std::int64_t m_lastRevocation = 0;
    Switched m_switched;
    std::optional<std::int64_t> m_lastRoomChange; // none: not asked yet (the first poll learns it)
    bool m_polling = false;
    std::chrono::steady_clock::time_point m_lastPollAnswered;
    bool m_toldUnsure = false;
    std::size_t m_inFlight = 0;
    std::deque<std::function<void()>> m_queue;
    // Keyed by "<account id>/<room id>".
    std::unordered_map<std::string, Cached> m_cache;
    std::list<std::string> m_ages; // cache keys, the oldest answer first
    std::unordered_map<std::string, Pending> m_pending;
    Lifetime m_lifetime; // ends first in the destructor: no reply or poll reaches it after
};

} // namespace quillo::conference
