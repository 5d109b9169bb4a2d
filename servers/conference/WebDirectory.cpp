/*
 * Asks a web service over HTTP or HTTPS whether an account may enter a room, and polls it for
 * revoked accounts and changed room video switches. check answers from m_cache while an entry is
 * fresh; otherwise ask posts one question per account and room, and answered hands the result to
 * the callers gathered in m_pending. Requests pass through m_queue, which startNext empties within
 * maxInFlight. Once start has run, each poll round schedules the next, and its replies remove
 * cache entries. If the revocation poll goes unanswered for too long, check stops using the cache
 * and gives a default answer.
 */
#include "conference/WebDirectory.h"

#include "common/FormCodec.h"
#include "common/Token.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <type_traits>

namespace quillo::conference {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Caps the HTTP body as it is read and again when the form is decoded, so a reply cannot take
// unbounded memory.
constexpr std::size_t kMaxReplyBytes = 256 * 1024;

// One HTTP exchange: resolve, connect, (TLS handshake,) write, read, each step within the time-out.
template <class Stream> struct Exchange : std::enable_shared_from_this<Exchange<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    template <class... StreamArguments>
    Exchange(net::io_context& io, std::chrono::milliseconds limit, StreamArguments&&... arguments)
        : resolver(io)
        , stream(std::forward<StreamArguments>(arguments)...)
        , timeout(limit)
    {
        parser.body_limit(kMaxReplyBytes);
        parser.header_limit(16 * 1024);
    }

    void run(const std::string& host, const std::string& port)
    {
        // Set once and not renewed, so connect, handshake, write and read share one deadline, and
        // time spent resolving counts against it. With a limit of 5 s, resolving and connecting in
        // 3 s leave 2 s for the rest.
        beast::get_lowest_layer(stream).expires_after(timeout);
        if constexpr (kTls) {
            boost::system::error_code ec;
            // Parsed for the error alone: TLS server name indication carries host names, not
            // address literals, so it is sent when parsing fails.
            net::ip::make_address(host, ec);
            if (ec) // a name, not an address: say which certificate we want
                SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    static_cast<void*>(const_cast<char*>(host.c_str()))); // SSL_set_tlsext_host_name, without its C cast
            // A valid chain proves only that some trusted authority signed the certificate; this
            // check also ties it to the host that was asked for.
            stream.set_verify_callback(net::ssl::host_name_verification(host));
        }
        // Each handler holds the shared pointer, which keeps the exchange, its buffers and its
        // request alive until the last step has finished.
        resolver.async_resolve(
            host, port, [self = this->shared_from_this()](beast::error_code resolveError, tcp::resolver::results_type found) {
                if (resolveError)
                    return self->finish(std::nullopt);
                beast::get_lowest_layer(self->stream)
                    .async_connect(found, [self](beast::error_code connectError, const tcp::endpoint&) {
                        if (connectError)
                            return self->finish(std::nullopt);
                        if constexpr (kTls) {
                            self->stream.async_handshake(net::ssl::stream_base::client, [self](beast::error_code handshakeError) {
                                if (handshakeError) {
                                    spdlog::warn("web service TLS: {}", handshakeError.message());
                                    return self->finish(std::nullopt);
                                }
                                self->exchange();
                            });
                        } else {
                            self->exchange();
                        }
                    });
            });
    }

    void exchange()
    {
        http::async_write(stream, request, [self = this->shared_from_this()](beast::error_code writeError, std::size_t) {
            if (writeError)
                return self->finish(std::nullopt);
            http::async_read(self->stream, self->buffer, self->parser, [self](beast::error_code ec, std::size_t) {
                // A status other than 200 is handled like a broken connection: the caller gets
                // nullopt, and redirects are not followed.
                if (ec || self->parser.get().result() != http::status::ok)
                    return self->finish(std::nullopt);
                self->finish(std::move(self->parser.get().body()));
            });
        });
    }

    void finish(std::optional<std::string> body)
    {
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        // Emptying done before the call lets the reply run at most once and releases what the
        // callback had captured.
        if (auto reply = std::exchange(done, nullptr))
            reply(std::move(body));
    }

    tcp::resolver resolver;
    Stream stream;
    std::chrono::milliseconds timeout;
    http::request<http::string_body> request;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    std::function<void(std::optional<std::string>)> done;
};

using PlainExchange = Exchange<beast::tcp_stream>;
using TlsExchange = Exchange<beast::ssl_stream<beast::tcp_stream>>;

// Signs a poll: what it asks is for the conference servers alone.
std::string serviceToken(const std::vector<unsigned char>& secret)
{
    // Without a secret there is no token, and pollRoomChanges then leaves the field out.
    if (secret.empty())
        return {};
    // Uses the wall clock, not the steady clock, because the expiry must mean the same on the
    // machine that checks the token.
    const auto expiry
        = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::minutes(5);
    return makeToken(secret, kServiceTokenId, "quillo-conference", expiry);
}

std::string keyOf(const AdmissionRequest& request)
{
    // forget matches the part up to the slash and forgetRoom the part from it, so the layout must
    // change in all three places together. Account 42 in room main gives "42/main".
    return request.accountId + "/" + request.roomId;
}

} // namespace

// Turns a form-encoded reply into a verdict. It returns nullopt for a body that does not decode or
// a status it does not know, which answered treats as no answer at all, so such a reply is never
// cached.
std::optional<AdmissionAnswer> decodeAdmissionAnswer(std::string_view body)
{
    auto decoded = form::decode(body, form::Limits { kMaxReplyBytes, 64, 64, 32 * 1024 });
    if (!decoded.ok())
        return std::nullopt;
    auto field = [&](std::string_view name) { return std::string(form::find(decoded.fields, name).value_or("")); };
    const std::string status = field("status");
    AdmissionAnswer answer;
    using Verdict = AdmissionAnswer::Verdict;
    if (status == "ok") {
        answer.verdict = Verdict::Admitted;
        // Anything but the exact word "admin", a missing field included, gives the lesser role.
        answer.role = field("role") == "admin" ? "admin" : "user";
        answer.roomtype = field("roomtype");
        answer.roomname = field("roomname");
        answer.roomowner = field("roomowner");
        answer.roomdescription = field("roomdescription");
        answer.peerId = field("PeerID");
        answer.roomVideo = field("roomvideo") == "1";
        // A missing field counts as known; just an explicit "0" says that the service could not
        // tell.
        answer.bansKnown = field("bansknown") != "0";
        // Account ids separated by commas; anything else, or more than the service lists, and
        // the bans cannot be known.
        const std::string bans = field("bans");
        for (std::size_t at = 0; answer.bansKnown && at < bans.size();) {
            // min turns "no further comma" into the end of the text. For "12,345" the first round
            // takes "12" and sets at to 3; the second finds no comma, takes "345" up to 6, and at
            // becomes 7, which ends the loop. A trailing comma is accepted, an empty id between
            // commas is not.
            const std::size_t comma = std::min(bans.find(',', at), bans.size());
            const std::string_view id = std::string_view(bans).substr(at, comma - at);
            if (id.empty() || id.size() > 19 || !std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; })
                || answer.bans.size() >= kMaxBanRelations)
                answer.bansKnown = false;
            else
                answer.bans.emplace_back(id);
            at = comma + 1;
        }
        // Drops the ids read before the bad one, so that a partial list is not taken for the
        // whole.
        if (!answer.bansKnown)
            answer.bans.clear();
    } else if (status == "denied") {
        answer.verdict = Verdict::UnknownAccount;
    } else if (status == "noroom" || status == "invalid") {
        answer.verdict = Verdict::UnknownRoom;
    } else if (status == "banned") {
        answer.verdict = Verdict::Banned;
    } else {
        return std::nullopt;
    }
    return answer;
}

std::optional<RoomSwitches> decodeRoomSwitches(std::string_view body)
{
    auto decoded = form::decode(body, form::Limits { kMaxReplyBytes, 4096, 64, 64 });
    if (!decoded.ok() || form::find(decoded.fields, "status") != "ok")
        return std::nullopt;
    const std::string_view last = form::find(decoded.fields, "last").value_or("");
    RoomSwitches switches;
    auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), switches.last);
    // The whole text must be a number: "12x" fails because parsing stops at the x. Negative values
    // are refused too.
    if (last.empty() || ec != std::errc() || end != last.data() + last.size() || switches.last < 0)
        return std::nullopt;
    for (const auto& row : form::readCountedList(decoded.fields, { "room", "video" }, 1000)) {
        // A malformed row is skipped without rejecting the reply, and the caller still moves on to
        // its last number.
        if (!row[0] || row[0]->empty() || !row[1] || (*row[1] != "1" && *row[1] != "0"))
            continue;
        switches.rooms.emplace_back(std::string(*row[0]), *row[1] == "1");
    }
    return switches;
}

// Splits the base URL into scheme, host, port and path, and throws invalid_argument when a part is
// unusable. After the scheme, "web:8080/app" gives host "web", port "8080" and base path "/app/";
// without a port it is 443 for https and 80 for http.
WebDirectory::WebDirectory(net::io_context& io, WebDirectoryOptions options, Revoked revoked, Unsure unsure, quillo::Clock clock)
    : m_io(io)
    , m_options(std::move(options))
    , m_revoked(std::move(revoked))
    , m_unsure(std::move(unsure))
    , m_clock(std::move(clock))
    , m_pollTimer(io)
    , m_lastPollAnswered(m_clock.steady())
{
    std::string_view rest = m_options.baseUrl;
    m_tls = rest.starts_with("https://");
    if (!m_tls && !rest.starts_with("http://"))
        throw std::invalid_argument("the web service address must start with http:// or https://: " + m_options.baseUrl);
    if (m_tls && !m_options.tls)
        throw std::invalid_argument("no TLS trust for the web service at " + m_options.baseUrl);
    rest.remove_prefix(m_tls ? 8 : 7);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    m_basePath = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Request paths are appended directly, without a leading slash, so the base path has to end
    // with one.
    if (!m_basePath.ends_with('/'))
        m_basePath += '/';
    std::size_t colon = authority.rfind(':');
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument("bad web service address: " + m_options.baseUrl);
        m_host = std::string(authority.substr(1, close - 1));
        // An IPv6 address has colons of its own, so inside brackets they are ignored and just a
        // colon right after the closing bracket starts a port.
        colon = close + 1 < authority.size() && authority[close + 1] == ':' ? close + 1 : std::string_view::npos;
    } else {
        m_host = std::string(authority.substr(0, colon));
    }
    m_port = colon == std::string_view::npos ? (m_tls ? "443" : "80") : std::string(authority.substr(colon + 1));
    if (m_host.empty() || m_port.empty())
        throw std::invalid_argument("bad web service address: " + m_options.baseUrl);
}

WebDirectory::~WebDirectory()
{
    // Exchanges and timer handlers can outlive this object. Ending the lifetime makes their alive
    // check fail before they touch a member.
    m_lifetime.end();
    m_pollTimer.cancel();
}

void WebDirectory::start()
{
    m_polling = true;
    // Starts the revocation clock now, which gives the first poll a full revocationBound to be
    // answered before check begins to refuse.
    m_lastPollAnswered = m_clock.steady();
    poll();
}

void WebDirectory::post(std::string path, std::string body, Reply reply)
{
    // The request is stored as a closure and raises m_inFlight itself when it runs, so queued
    // requests do not count against the limit. The lifetime watch travels on into the exchange's
    // callback.
    m_queue.push_back([this, alive = m_lifetime.watch(), path = std::move(path), body = std::move(body),
                          reply = std::move(reply)]() mutable {
        ++m_inFlight;
        if (m_tls)
            send(std::make_shared<TlsExchange>(m_io, m_options.timeout, m_io, *m_options.tls), path, std::move(body),
                std::move(reply), alive);
        else
            send(std::make_shared<PlainExchange>(m_io, m_options.timeout, m_io), path, std::move(body), std::move(reply), alive);
    });
    startNext();
}

template <class ExchangeT>
void WebDirectory::send(
    std::shared_ptr<ExchangeT> exchange, const std::string& path, std::string body, Reply reply, Lifetime::Watch alive)
{
    {
        auto& request = exchange->request;
        request.method(http::verb::post);
        request.target(m_basePath + path);
        request.version(11);
        request.set(http::field::host, m_host + ":" + m_port);
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.set(http::field::connection, "close");
        request.body() = std::move(body);
        // Sets Content-Length from the body, so it must follow the assignment above.
        request.prepare_payload();
        exchange->done = [this, alive, reply = std::move(reply)](std::optional<std::string> got) {
            if (!alive.alive())
                return;
            // The slot is freed before the reply runs, so a request posted from within the reply
            // can use it at once; startNext then serves whatever still waits.
            --m_inFlight;
            reply(std::move(got));
            startNext();
        };
        exchange->run(m_host, m_port);
    }
}

void WebDirectory::startNext()
{
    // Sends in the order of posting. With maxInFlight at 2, a third request stays queued until one
    // of the first two ends.
    while (m_inFlight < m_options.maxInFlight && !m_queue.empty()) {
        auto next = std::move(m_queue.front());
        m_queue.pop_front();
        next();
    }
}

void WebDirectory::check(const AdmissionRequest& request, Done done)
{
    const std::string key = keyOf(request);
    const auto now = m_clock.steady();
    if (!revocationsKnown(now))
        return done(AdmissionAnswer {}); // the account may have been deleted meanwhile
    // On a cache hit done runs before check returns, so callers must be ready for an immediate
    // answer.
    if (auto cached = m_cache.find(key); cached != m_cache.end() && now - cached->second.when < m_options.fresh)
        return done(cached->second.answer);
    // Callers asking about the same account and room while a question is under way join its
    // waiting list, and one request answers them all.
    auto [pending, fresh] = m_pending.try_emplace(key);
    pending->second.waiting.push_back(std::move(done));
    if (!fresh)
        return;
    pending->second.request = request;
    ask(key);
}

void WebDirectory::ask(const std::string& key)
{
    const AdmissionRequest& request = m_pending.at(key).request;
    std::string body;
    form::appendEncoded(body, "token", request.token);
    form::appendEncoded(body, "roomid", request.roomId);
    post("api/conference/admit", std::move(body),
        [this, key](std::optional<std::string> reply) { answered(key, std::move(reply)); });
}

void WebDirectory::answered(const std::string& key, std::optional<std::string> body)
{
    auto pending = m_pending.find(key);
    if (pending == m_pending.end())
        return;
    const auto now = m_clock.steady();
    std::optional<AdmissionAnswer> answer = body ? decodeAdmissionAnswer(*body) : std::nullopt;
    if (answer) {
        // Refusals are remembered as well as admissions, since each decoded verdict counts as an
        // answer.
        remember(key, *answer, now);
    } else if (auto cached = m_cache.find(key);
               cached != m_cache.end() && now - cached->second.when < m_options.stale && revocationsKnown(now)) {
        spdlog::warn("web service did not answer; using its answer of {} s ago",
            std::chrono::duration_cast<std::chrono::seconds>(now - cached->second.when).count());
        answer = cached->second.answer;
    } else {
        spdlog::warn("web service did not answer an admission question; the client is refused for now");
        answer = AdmissionAnswer {};
    }
    // The list is moved out and the entry erased before the callbacks run, because one of them may
    // call check for the same key, which must then start a new question.
    const std::vector<Done> waiting = std::move(pending->second.waiting);
    m_pending.erase(pending);
    for (const Done& done : waiting)
        done(*answer);
}

void WebDirectory::poll()
{
    std::string body;
    form::appendEncoded(body, "after", std::to_string(m_lastRevocation));
    if (!m_options.secret.empty()) {
        const auto expiry
            = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::minutes(5);
        form::appendEncoded(body, "token", makeToken(m_options.secret, kServiceTokenId, "quillo-conference", expiry));
    }
    post("api/conference/revoked", std::move(body), [this](std::optional<std::string> reply) {
        if (reply) {
            auto decoded = form::decode(*reply, form::Limits { kMaxReplyBytes, 4096, 64, 64 });
            const std::string last(decoded.ok() ? form::find(decoded.fields, "last").value_or("") : "");
            std::int64_t sequence = 0;
            auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), sequence);
            // A sequence equal to the last one is a valid answer with nothing new. A smaller one
            // is ignored and does not count as an answer.
            if (decoded.ok() && form::find(decoded.fields, "status") == "ok" && ec == std::errc()
                && end == last.data() + last.size() && sequence >= m_lastRevocation) {
                for (const auto& row : form::readCountedList(decoded.fields, { "id" }, 1000)) {
                    if (row[0] && !row[0]->empty()) {
                        // Clears the cache before reporting, so a check made from the callback
                        // cannot find the revoked account's old answer.
                        forget(*row[0]);
                        m_revoked(*row[0]);
                    }
                }
                // Advanced after the rows are handled; a failed poll leaves it alone, so the next
                // one asks from the same point.
                m_lastRevocation = sequence;
                m_lastPollAnswered = m_clock.steady();
                if (std::exchange(m_toldUnsure, false))
                    spdlog::info("the web service answers the revocation poll again");
            }
        }
        const auto now = m_clock.steady();
        // The flag limits the warning and m_unsure to one call per outage; the next valid reply
        // resets it.
        if (!revocationsKnown(now) && !m_toldUnsure) {
            m_toldUnsure = true;
            spdlog::warn("no answer about deleted accounts for {} s: connections end and new ones are refused until the web "
                         "service answers",
                std::chrono::duration_cast<std::chrono::seconds>(now - m_lastPollAnswered).count());
            if (m_unsure)
                m_unsure();
        }
        if (m_switched)
            pollRoomChanges();
        else
            schedulePoll();
    });
}

void WebDirectory::pollRoomChanges()
{
    std::string body;
    // The first poll has no position to resume from, so the field is left out until a reply has
    // supplied one.
    if (m_lastRoomChange)
        form::appendEncoded(body, "after", std::to_string(*m_lastRoomChange));
    if (const std::string token = serviceToken(m_options.secret); !token.empty())
        form::appendEncoded(body, "token", token);
    post("api/conference/room-changes", std::move(body), [this](std::optional<std::string> reply) {
        const auto switches = reply ? decodeRoomSwitches(*reply) : std::nullopt;
        if (switches && switches->last >= m_lastRoomChange.value_or(0)) {
            for (const auto& [room, video] : switches->rooms) {
                // Cached answers carry the room's video switch, so they are dropped before the
                // change is reported.
                forgetRoom(room);
                m_switched(room, video);
            }
            m_lastRoomChange = switches->last;
        }
        // Runs after success and failure alike; without it polling would stop for good.
        schedulePoll();
    });
}

void WebDirectory::schedulePoll()
{
    if (!m_polling)
        return;
    m_pollTimer.expires_after(m_options.pollInterval);
    m_pollTimer.async_wait([this, alive = m_lifetime.watch()](const boost::system::error_code& ec) {
        // Cancelling reports an error, but a handler already queued can still arrive without one,
        // so the lifetime is checked too.
        if (!ec && alive.alive())
            poll();
    });
}

bool WebDirectory::revocationsKnown(std::chrono::steady_clock::time_point now) const
{
    // Before start nothing is polled and the cache is limited by age alone. With a bound of 120 s,
    // 119 s of silence still passes and 120 s does not.
    return !m_polling || now - m_lastPollAnswered < m_options.revocationBound;
}

void WebDirectory::remember(const std::string& key, const AdmissionAnswer& answer, std::chrono::steady_clock::time_point now)
{
    if (auto cached = m_cache.find(key); cached != m_cache.end()) {
        // Removing the old entry first moves a renewed key to the back of m_ages, which keeps that
        // list in order of answer time.
        m_ages.erase(cached->second.age);
        m_cache.erase(cached);
    }
    // Evicts the oldest answer, not the least used: with room for two, adding C after A and B
    // drops A. A maxCached of 0 still keeps one entry.
    while (!m_ages.empty() && m_cache.size() >= std::max<std::size_t>(1, m_options.maxCached)) {
        // The key is read from the front of m_ages, so the cache entry has to go before pop_front
        // destroys that string.
        m_cache.erase(m_ages.front());
        m_ages.pop_front();
    }
    m_ages.push_back(key);
    m_cache.emplace(key, Cached { answer, now, std::prev(m_ages.end()) });
}

void WebDirectory::forgetRoom(const std::string& roomId)
{
    // The slash keeps the match to whole room ids: "/7" fits "42/7" but not "42/17".
    const std::string suffix = "/" + roomId;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->first.ends_with(suffix)) {
            m_ages.erase(it->second.age);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

void WebDirectory::forget(const std::string& accountId)
{
    // Here too the slash ends the id, so account 4 does not clear the entries of account 42.
    const std::string prefix = accountId + "/";
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->first.starts_with(prefix)) {
            // The position in m_ages is stored in the cache entry, so it must be used before that
            // entry is erased.
            m_ages.erase(it->second.age);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quillo::conference
