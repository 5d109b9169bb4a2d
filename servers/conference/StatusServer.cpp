/*
 * Serves a health check and a metrics page over HTTP, and renders the metrics text. StatusServer
 * accepts sockets up to a limit and gives each to a StatusExchange, which reads one request,
 * answers it and shuts the socket down. An exchange is kept alive by its pending handlers alone;
 * its destructor calls back into ended(), which frees the slot and lets accepting go on. Server
 * callbacks first check a lifetime watch, because they can still run after the server is gone.
 * metricsText() stands apart and turns a set of figures into labelled samples.
 */
#include "conference/StatusServer.h"

#include "conference/cluster/RedisCluster.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quillo::conference {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Appends the help line, the type line and one sample in the Prometheus text format. A gauge of
// 0.25 on node a ends in {node="a"} 0.25 after its name. Doubled braces in the format string print
// single ones. Help text goes out unescaped, so it must hold no line break or backslash.
void series(
    std::string& out, std::string_view name, std::string_view type, std::string_view help, const std::string& node, double value)
{
    fmt::format_to(
        std::back_inserter(out), "# HELP {0} {1}\n# TYPE {0} {2}\n{0}{{node=\"{3}\"}} {4}\n", name, help, type, node, value);
}

// Node ids are flag values; the label keeps only what needs no escaping.
std::string labelSafe(const std::string& text)
{
    std::string out;
    // Each unsuitable character becomes one underscore, so a"b turns into a_b. Two ids that differ
    // just in such characters end up with the same label.
    for (char c : text)
        out += (c == '"' || c == '\\' || c == '\n') ? '_' : c;
    return out;
}

// One request and its answer. No one else keeps a pointer to it: each handler captures self, and
// when the last handler is gone the object ends.
class StatusExchange : public std::enable_shared_from_this<StatusExchange> {
public:
    StatusExchange(net::ip::tcp::socket socket, std::function<std::string()> metrics, std::function<void()> ended)
        : m_stream(std::move(socket))
        , m_metrics(std::move(metrics))
        , m_ended(std::move(ended))
    {
        // A request beyond either limit makes the read fail, and answer() turns that into a 400.
        // The read buffer has a cap of its own, above the header limit.
        m_parser.header_limit(8 * 1024);
        m_parser.body_limit(1024);
    }
    // The one place where the end is reported, so a timeout, a failed write and a full answer all
    // give the slot back exactly once. The socket is still open while this body runs, as members
    // are destroyed after it.
    ~StatusExchange()
    {
        if (m_ended)
            m_ended();
    }

    // Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object.
    void run()
    {
        // The deadline is set once and covers the read and the write together: a request that
        // takes four seconds to arrive leaves one second for the answer.
        m_stream.expires_after(std::chrono::seconds(5));
        http::async_read(
            m_stream, m_buffer, m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->answer(ec); });
    }

private:
    void answer(beast::error_code ec)
    {
        // The client left without a request, the time ran out or the operation was cancelled, so
        // there is no one to answer. Returning releases the last self and ends the exchange. Other
        // read errors get a 400 below.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted)
            return;
        auto& response = m_response;
        // 11 is Beast's notation for HTTP/1.1. Keep-alive is off because an exchange serves a
        // single request.
        response.version(11);
        response.keep_alive(false);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        if (ec) {
            response.result(http::status::bad_request);
            response.body() = "bad request\n";
        } else {
            const auto& request = m_parser.get();
            const std::string_view target(request.target().data(), request.target().size());
            // Without a question mark find() gives npos and substr() keeps the whole target;
            // /metrics?x=1 is cut to /metrics.
            const std::string_view path = target.substr(0, target.find('?'));
            if (request.method() != http::verb::get && request.method() != http::verb::head) {
                response.result(http::status::method_not_allowed);
                response.body() = "method not allowed\n";
            } else if (path == "/healthz") {
                // Checks nothing further: an answer shows that this loop still accepts and handles
                // requests, not that Redis or the rooms are well.
                response.result(http::status::ok);
                response.body() = "ok\n";
            } else if (path == "/metrics") {
                response.result(http::status::ok);
                response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
                // The text is built anew for each request, inside this handler, so a slow metrics
                // function holds up the loop it runs on.
                response.body() = m_metrics();
            } else {
                response.result(http::status::not_found);
                response.body() = "not found\n";
            }
        }
        // Derives Content-Length from the body, so it has to come after the last change to the
        // body.
        response.prepare_payload();
        http::async_write(m_stream, response, [self = shared_from_this()](beast::error_code, std::size_t) {
            // The write's outcome makes no difference, since the exchange is over either way. An
            // error from shutting down a socket that is already closed is dropped too.
            beast::error_code ignored;
            self->m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer { 16 * 1024 };
    http::request_parser<http::string_body> m_parser;
    // A member rather than a local, because the asynchronous write reads from it until its handler
    // runs.
    http::response<http::string_body> m_response;
    std::function<std::string()> m_metrics;
    std::function<void()> m_ended;
};

} // namespace

// Writes the samples in a fixed order, with the node label made safe once for all of them. The
// metric names are what scrapers and dashboards look up, so renaming one breaks its history there.
std::string metricsText(const StatusFigures& f)
{
    const ConferenceCounters& c = f.counters;
    const std::string node = labelSafe(f.node);
    std::string out;
    // Gauges may rise and fall, while counters are expected only to grow and carry names ending in
    // _total. Both helpers append to out by reference. Values pass through double, which holds
    // whole numbers exactly up to 2^53, or 9007199254740992.
    auto gauge
        = [&](std::string_view name, std::string_view help, double value) { series(out, name, "gauge", help, node, value); };
    auto total
        = [&](std::string_view name, std::string_view help, double value) { series(out, name, "counter", help, node, value); };
    gauge("quillo_conference_connections", "Open RTMP connections.", static_cast<double>(f.connections));
    gauge("quillo_conference_sessions", "Connections whose connect was accepted.", static_cast<double>(c.participants));
    gauge("quillo_conference_rooms", "Rooms with a participant on this node.", static_cast<double>(c.rooms));
    gauge("quillo_conference_publishers", "Live streams published.", static_cast<double>(c.publishers));
    gauge("quillo_conference_players", "Streams played.", static_cast<double>(c.players));
    gauge("quillo_conference_pulls", "Streams pulled from other nodes.", static_cast<double>(f.pulls));
    gauge("quillo_conference_fanout_backlog", "Members that queued presence and chat fan-outs have yet to reach.",
        static_cast<double>(c.fanoutBacklog));
    total("quillo_conference_connects_accepted_total", "Accepted connects.", static_cast<double>(c.connectsAccepted));
    total("quillo_conference_connects_rejected_total", "Rejected connects.", static_cast<double>(c.connectsRejected));
    total("quillo_conference_calls_total", "Client calls handled.", static_cast<double>(c.calls));
    total("quillo_conference_calls_refused_total", "Client calls refused.", static_cast<double>(c.callsRefused));
    total("quillo_conference_plays_refused_total", "Plays refused.", static_cast<double>(c.playsRefused));
    total("quillo_conference_publishes_refused_total", "Publishes refused.", static_cast<double>(c.publishesRefused));
    total("quillo_conference_video_publishes_refused_total", "Publishes refused because the room's video was full.",
        static_cast<double>(c.videoPublishesRefused));
    total("quillo_conference_video_plays_refused_total",
        "Plays in video rooms refused: not in the room, banned, or too many streams at once.",
        static_cast<double>(c.videoPlaysRefused));
    total("quillo_conference_video_plays_ended_total",
        "Plays ended because the publisher or the player left the room or the room's video was switched off.",
        static_cast<double>(c.videoPlaysEnded));
    total("quillo_conference_deliveries_total", "Callbacks sent to clients.", static_cast<double>(c.deliveries));
    total("quillo_conference_bytes_in_total", "Bytes received from clients.", static_cast<double>(f.bytesIn));
    total("quillo_conference_tls_refused_total",
        "Connections to the RTMPS listener that failed their TLS handshake (plain RTMP, old TLS, no trust, stalled).",
        static_cast<double>(f.tlsRefused));
    total("quillo_conference_media_bytes_out_total", "Media bytes sent to players.", static_cast<double>(c.mediaBytesOut));
    total("quillo_conference_video_frames_dropped_total", "Video frames not sent to players that fell behind.",
        static_cast<double>(f.videoFramesDropped));
    total("quillo_conference_audio_frames_dropped_total", "Audio frames not sent to players that fell behind.",
        static_cast<double>(f.audioFramesDropped));
    total("quillo_conference_players_cut_total", "Players cut for not keeping up with the audio.",
        static_cast<double>(f.playersCut));
    total("quillo_conference_abuse_disconnects_total", "Connections closed for floods or bad calls.",
        static_cast<double>(c.disconnectsForAbuse));
    // Without cluster figures these series are left out altogether instead of shown as zero, so a
    // node that has none differs from one that is merely idle.
    if (f.cluster) {
        const ClusterCounters& k = *f.cluster;
        // Samples are numbers, so the flag is written as 1 or 0.
        gauge("quillo_conference_redis_connected", "Whether Redis is reachable.", f.redisConnected ? 1 : 0);
        gauge("quillo_conference_redis_round_trip_seconds", "Round trip of the last heartbeat.", k.roundTripSeconds);
        total("quillo_conference_cluster_messages_out_total", "Callbacks published for other nodes.",
            static_cast<double>(k.messagesOut));
        total("quillo_conference_cluster_messages_in_total", "Channel messages from other nodes.",
            static_cast<double>(k.messagesIn));
        total("quillo_conference_cluster_messages_ignored_total", "Malformed or refused messages from the channels.",
            static_cast<double>(k.messagesIgnored));
        total("quillo_conference_cluster_nodes_reaped_total", "Stopped nodes taken out by this node.",
            static_cast<double>(k.nodesReaped));
        gauge("quillo_conference_cluster_outbox_depth", "Messages kept for sending again to nodes that lack them.",
            static_cast<double>(k.outboxDepth));
        total("quillo_conference_cluster_held_total", "Messages published while the link was not whole, sent when asked.",
            static_cast<double>(k.messagesHeld));
        total("quillo_conference_cluster_replays_sent_total", "Outbox entries sent again to a node that lacked them.",
            static_cast<double>(k.replaysSent));
        total("quillo_conference_cluster_replays_delivered_total", "Copies from other nodes that this node lacked.",
            static_cast<double>(k.replaysDelivered));
        total("quillo_conference_cluster_outbox_overflows_total",
            "Outbox entries let go before the link was whole again (they may not have reached every node).",
            static_cast<double>(k.overflows));
        total("quillo_conference_cluster_replays_short_total", "Asks for more than the outbox still held.",
            static_cast<double>(k.replaysShort));
        total("quillo_conference_cluster_duplicates_dropped_total", "Messages from other nodes delivered already.",
            static_cast<double>(k.duplicatesDropped));
        total("quillo_conference_cluster_far_ahead_dropped_total",
            "Messages numbered implausibly far ahead of what their node sent before.", static_cast<double>(k.farAheadDropped));
        total("quillo_conference_cluster_unknown_origins_dropped_total", "Messages from more nodes than are tracked.",
            static_cast<double>(k.unknownOriginsDropped));
        total("quillo_conference_cluster_syncs_timed_out_total", "Nodes that did not send again in time.",
            static_cast<double>(k.syncsTimedOut));
        total("quillo_conference_cluster_link_downs_total", "Times the link to the other nodes was down past the grace.",
            static_cast<double>(k.linkDowns));
    }
    return out;
}

// The limit is raised to at least one: with zero, accept() would return at its first check each
// time and nothing would be served.
StatusServer::StatusServer(net::io_context& io, std::function<std::string()> metrics, std::size_t maxExchanges)
    : m_io(io)
    , m_acceptor(io)
    , m_retry(io)
    , m_metrics(std::move(metrics))
    , m_maxExchanges(std::max<std::size_t>(1, maxExchanges))
{
}

StatusServer::~StatusServer()
{
    stop();
}

// Each step runs only if the one before it succeeded, and the first error is handed back.
// Accepting starts once the socket listens.
std::error_code StatusServer::listen(const net::ip::tcp::endpoint& endpoint)
{
    boost::system::error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    // Address reuse lets a restarted process bind the port while old connections still linger in
    // TIME_WAIT.
    if (!ec)
        m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    // Up to about 16 connections may wait in the kernel while all the exchange slots are taken.
    if (!ec)
        m_acceptor.listen(16, ec);
    if (ec)
        return ec;
    accept();
    return {};
}

// Useful after listening on port 0, when the system picks the port. If the acceptor is not open
// the lookup fails and yields an empty endpoint, so the result is 0.
std::uint16_t StatusServer::port() const
{
    boost::system::error_code ec;
    return m_acceptor.local_endpoint(ec).port();
}

void StatusServer::stop()
{
    // Handlers already waiting in the io_context cannot be taken back; they see the ended lifetime
    // and return before using this object. Exchanges under way are not interrupted and finish by
    // themselves.
    m_lifetime.end();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
}

// Keeps at most one accept pending and starts the next from its handler. It may be called at any
// time from the chain, the retry timer or ended(), because the first check turns surplus calls
// away. With a limit of 2 and two exchanges running it returns, and the chain rests until one of
// them ends.
void StatusServer::accept()
{
    if (m_accepting || m_exchanges >= m_maxExchanges || !m_acceptor.is_open())
        return; // ended() starts again once an exchange is over
    m_accepting = true;
    m_acceptor.async_accept([this, alive = m_lifetime.watch()](boost::system::error_code ec, net::ip::tcp::socket socket) {
        // Has to come before any use of a member, since the server may have been destroyed while
        // the accept was pending.
        if (!alive.alive())
            return;
        m_accepting = false;
        // The acceptor was closed, so the chain stops here.
        if (ec == net::error::operation_aborted)
            return;
        const int code = ec.value();
        if (ec && (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM)) {
            // Out of descriptors: the next try waits, instead of failing again at once, forever.
            m_retry.expires_after(std::chrono::milliseconds(100));
            // m_accepting is false during this wait, so an exchange that ends may resume accepting
            // sooner. The timer's call then finds an accept pending and does nothing. A cancelled
            // timer reports an error and is ignored.
            m_retry.async_wait([this, alive](const boost::system::error_code& wec) {
                if (!wec && alive.alive())
                    accept();
            });
            return;
        }
        if (!ec) {
            // Counted before the exchange exists, so that its destructor always has a matching
            // slot to give back.
            ++m_exchanges;
            // The exchange gets its own copy of the metrics function and may outlast the server,
            // so whatever that function refers to must live as long. After run() only the pending
            // read keeps the exchange alive.
            std::make_shared<StatusExchange>(std::move(socket), m_metrics, [this, alive] {
                if (alive.alive())
                    ended();
            })->run();
        }
        // Reached after a success and after errors that concern one connection, such as a client
        // that gave up early. The new exchange is already counted, so the limit holds.
        accept();
    });
}

void StatusServer::ended()
{
    // From an exchange's destructor: accepting again waits for a later turn.
    --m_exchanges;
    // The server may be destroyed before the posted turn comes, hence the second watch. If several
    // exchanges end together each posts a turn, and those that find an accept pending return at
    // once.
    net::post(m_io, [this, alive = m_lifetime.watch()] {
        if (alive.alive())
            accept();
    });
}

} // namespace quillo::conference
