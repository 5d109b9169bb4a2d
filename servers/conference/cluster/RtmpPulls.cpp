/*
 * Holds one RTMP client connection for each stream pulled from another node and hands what arrives
 * to the application. start() checks the address, registers a Pull under the stream's key and
 * connects; once the connect is accepted the Pull creates a stream and plays it. A pull ends
 * through stop(), which detaches it so that nothing more is reported, or through its connection's
 * close callback, which leads to ended() and onPullEnded().
 */
#include "conference/cluster/RtmpPulls.h"

#include "conference/ConferenceApp.h"
#include "conference/cluster/NodeToken.h"

#include "rtmp/Flv.h"
#include "rtmp/asio/AsioTransport.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <charconv>

namespace quillo::conference {

namespace net = boost::asio;

struct RtmpPulls::Pull final : rtmp::ClientSessionListener {
    RtmpPulls* owner = nullptr; // null once stopped
    std::string key;
    std::string name;
    std::shared_ptr<rtmp::asio::ClientConnection> connection;

    void onConnectionStatus(const rtmp::StatusInfo& status) override
    {
        if (status.code != "NetConnection.Connect.Success") {
            if (owner)
                spdlog::warn("pull stream={}: {} {}", key, status.code, status.description);
            return; // the connection ends, and with it the pull
        }
        auto& session = connection->session();
        // The answer may come after stop() cleared `owner` or after the connection was let go, so
        // both are looked at again.
        session.createStream([this](std::optional<std::uint32_t> id) {
            if (id && owner && connection) {
                connection->session().setBufferLength(*id, 100);
                connection->session().play(*id, name, -1);
            }
        });
    }
    void onStreamStatus(std::uint32_t, const rtmp::StatusInfo& status) override
    {
        // The publisher leaving or returning does not end the pull: the connection stays and the
        // application gets false or true.
        if (owner && (status.code == "NetStream.Play.UnpublishNotify" || status.code == "NetStream.Play.PublishNotify"))
            return owner->m_app.onPulledPublisher(key, status.code == "NetStream.Play.PublishNotify");
        if (status.code == "NetStream.Play.Failed" || status.code == "NetStream.Play.Stop") {
            if (owner)
                spdlog::warn("pull stream={}: {} {}", key, status.code, status.description);
            // Closing is enough here: the close callback does the reporting.
            connection->close();
        }
    }
    void onAudio(const rtmp::Message& message) override
    {
        if (owner)
            owner->m_app.onPulledAudio(key, message.timestamp, message.payload);
    }
    void onVideo(const rtmp::Message& message) override
    {
        if (owner)
            owner->m_app.onPulledVideo(key, message.timestamp, message.payload);
    }
    void onData(const rtmp::Message&, const rtmp::AmfDocument& values) override
    {
        if (!owner)
            return;
        if (auto body = rtmp::flv::metaDataForPlayers(values))
            owner->m_app.onPulledMetaData(key, rtmp::makeShared(std::move(*body)));
    }
};

RtmpPulls::RtmpPulls(net::io_context& io, ConferenceApp& app, std::string nodeId, const std::vector<unsigned char>& secret,
    std::shared_ptr<net::ssl::context> tls)
    : m_io(io)
    , m_app(app)
    , m_nodeId(std::move(nodeId))
    , m_key(secret)
    , m_tls(std::move(tls))
{
}

RtmpPulls::~RtmpPulls()
{
    // The owner is cleared before the abort, so a close callback that runs during it or later does
    // not reach into this object.
    for (auto& [key, pull] : m_pulls) {
        pull->owner = nullptr;
        if (pull->connection)
            pull->connection->abort();
    }
}

void RtmpPulls::start(const std::string& key, const std::string& name, const std::string& node, const std::string& origin)
{
    if (m_pulls.contains(key))
        return;
    constexpr std::string_view secure = "rtmps://";
    const bool tls = std::string_view(origin).starts_with(secure);
    const std::string address = tls ? origin.substr(secure.size()) : origin;
    // The last colon splits off the port, since an IPv6 host has colons of its own.
    const auto colon = address.rfind(':');
    unsigned port = 0;
    // Without a colon this points at the end, and from_chars fails on the empty range.
    const char* portText = address.data() + (colon == std::string::npos ? address.size() : colon + 1);
    const auto [end, ec] = std::from_chars(portText, address.data() + address.size(), port);
    auto pull = std::make_shared<Pull>();
    pull->owner = this;
    pull->key = key;
    pull->name = name;
    // "1935x" fails because parsing stops at the x, before the end; 70000 parses but is above
    // 65535.
    const bool bad = colon == std::string::npos || colon == 0 || ec != std::errc() || end != address.data() + address.size()
        || port == 0 || port > 65535;
    if (bad || (tls && !m_tls)) {
        spdlog::warn("pull stream={}: {} \"{}\"", key, bad ? "bad origin address" : "no TLS trust for the origin", origin);
        // Reported on the next turn, never inside the application's own call.
        net::post(m_io, [this, key] { m_app.onPullEnded(key); });
        return;
    }
    std::string host = address.substr(0, colon);
    // The connection takes an IPv6 host without brackets; tcUrl keeps them.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    rtmp::ConnectParams params;
    params.app = "relay";
    params.tcUrl = std::string(tls ? "rtmps://" : "rtmp://") + address + "/relay";
    params.arguments = { rtmp::AmfValue(makeNodeToken(m_key, m_nodeId, node, name, now)) };
    // Registered before connecting, because ended() ignores a pull that is not in the map.
    m_pulls.emplace(key, pull);
    spdlog::info("pull stream={} from node={} {}", key, node, origin);
    // The connection gets the Pull by reference as its listener. The callback's shared pointer
    // keeps it alive after the map has dropped it, and `io` is captured by itself because this
    // object may be gone by then.
    pull->connection = rtmp::asio::connectClient(
        m_io, host, static_cast<std::uint16_t>(port), rtmp::ClientSettings {}, *pull, std::move(params), {},
        [pull, io = &m_io](rtmp::asio::ClientConnection&, rtmp::asio::CloseReason reason, const std::error_code& cec) {
            if (pull->owner) {
                spdlog::info("pull stream={} ended: {}{}", pull->key, rtmp::asio::toString(reason),
                    reason == rtmp::asio::CloseReason::TlsFailed ? " (" + cec.message() + ")" : std::string());
                pull->owner->ended(pull->key, *pull);
            }
            // The connection is let go of after its own callback has returned.
            net::post(*io, [pull] { pull->connection.reset(); });
        },
        tls ? m_tls : nullptr);
}

void RtmpPulls::stop(const std::string& key)
{
    auto it = m_pulls.find(key);
    if (it == m_pulls.end())
        return;
    // Taken out of the map before closing, so the key is free for a new start() while the old
    // connection still drains.
    std::shared_ptr<Pull> pull = std::move(it->second);
    m_pulls.erase(it);
    pull->owner = nullptr;
    if (pull->connection)
        pull->connection->close();
}

void RtmpPulls::ended(const std::string& key, const Pull& pull)
{
    // The object is compared, not just the key: a late end must not remove a newer pull of the
    // same stream.
    auto it = m_pulls.find(key);
    if (it == m_pulls.end() || it->second.get() != &pull)
        return;
    // Erased first, so the application may start the same key again from inside onPullEnded().
    // `key` is the Pull's own string, which the close callback still holds, and not the map's.
    m_pulls.erase(it);
    m_app.onPullEnded(key);
}

} // namespace quillo::conference
