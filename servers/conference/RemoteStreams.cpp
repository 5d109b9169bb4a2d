/*
 * Ties the local relay to the cluster in both directions. Streams published here are registered by
 * user name and announced to the other nodes; streams from elsewhere are fed into the relay
 * through an endpoint made for each pull, always with stream id 1. The map of pulled keys decides
 * whether a pull is current: the onPulled methods look up the endpoint there and ignore a key that
 * is gone. checkUnpublished() and releaseUnwatched() act on the relay's present state, so they
 * belong after a change to it.
 */
#include "conference/RemoteStreams.h"

#include "conference/LogThrottle.h"

#include <spdlog/spdlog.h>

#include <array>
#include <vector>

namespace quillo::conference {

RemoteStreams::RemoteStreams(StreamRelay& relay, Cluster& cluster, std::function<ConnectionId()> newEndpoint)
    : m_relay(relay)
    , m_cluster(&cluster)
    , m_newEndpoint(std::move(newEndpoint))
{
}

void RemoteStreams::published(const std::string& accountId, const std::string& username)
{
    m_publishedHere.insert_or_assign(accountId, username);
    m_cluster->published(accountId, username);
    const std::array<rtmp::AmfValue, 2> published { accountId, username };
    m_cluster->toEveryone(kStreamPublished, published);
}

void RemoteStreams::checkUnpublished(const std::string& accountId)
{
    // Without effect while the relay still has the stream, so call it after the relay has ended
    // it.
    auto it = m_publishedHere.find(accountId);
    if (it == m_publishedHere.end() || m_relay.isPublished(accountId))
        return;
    m_cluster->unpublished(it->second);
    m_publishedHere.erase(it);
}

std::size_t RemoteStreams::announceAgain()
{
    // Only the announcement is repeated; the registration made in published() is not renewed.
    for (const auto& [accountId, username] : m_publishedHere) {
        const std::array<rtmp::AmfValue, 2> published { accountId, username };
        m_cluster->toEveryone(kStreamPublished, published);
    }
    return m_publishedHere.size();
}

void RemoteStreams::pull(const std::string& key, const std::string& name, const std::string& node, const std::string& address)
{
    if (m_pulled.contains(key) || m_relay.isPublished(key) || !m_pulls)
        return;
    const ConnectionId origin = m_newEndpoint();
    // Recorded before the pull starts, so that whatever it delivers finds its endpoint, even
    // during start().
    m_pulled.emplace(key, origin);
    m_relay.publish(key, { origin, 1, nullptr });
    m_pulls->start(key, name, node, address);
}

void RemoteStreams::remoteStreamPublished(const std::string& key, const std::string& name)
{
    if (m_relay.playerCount(key) == 0 || m_relay.isPublished(key) || m_pulled.contains(key))
        return; // nobody here waits for it
    m_cluster->findStream(name, [this, key, name](std::optional<Cluster::StreamSource> source) {
        // The players may have left before the answer comes, and the name may belong to another
        // account or to a stream on this node. pull() itself checks again that the key is not
        // pulled or published by then.
        if (source && source->account == key && source->node != m_cluster->nodeId() && m_relay.playerCount(key) > 0)
            pull(key, name, source->node, source->address);
    });
}

void RemoteStreams::releaseUnwatched()
{
    // Keys are collected first, because erasing from the map inside the loop over it would
    // invalidate the loop's iterator.
    std::vector<std::string> unwatched;
    for (const auto& [key, origin] : m_pulled) {
        if (m_relay.playerCount(key) == 0)
            unwatched.push_back(key);
    }
    for (const std::string& key : unwatched) {
        const ConnectionId origin = m_pulled.at(key);
        // Forgotten before the relay and the pull are told, so that late media or an onPullEnded()
        // for this key finds nothing.
        m_pulled.erase(key);
        m_relay.endStream(origin, 1);
        if (m_pulls)
            m_pulls->stop(key);
        spdlog::info("pull released stream={}", logSafe(key));
    }
}

void RemoteStreams::onPulledAudio(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    if (auto it = m_pulled.find(key); it != m_pulled.end())
        m_relay.onAudio(it->second, 1, timestamp, body);
}

void RemoteStreams::onPulledVideo(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body)
{
    if (auto it = m_pulled.find(key); it != m_pulled.end())
        m_relay.onVideo(it->second, 1, timestamp, body);
}

void RemoteStreams::onPulledMetaData(const std::string& key, const rtmp::SharedBytes& body)
{
    if (auto it = m_pulled.find(key); it != m_pulled.end())
        m_relay.onMetaData(it->second, 1, body);
}

void RemoteStreams::onPulledPublisher(const std::string& key, bool publishing)
{
    auto it = m_pulled.find(key);
    if (it == m_pulled.end())
        return;
    // The map entry stays while the remote publisher is away: when it returns, the stream is
    // published again from the same endpoint, without a new pull.
    if (!publishing)
        m_relay.endStream(it->second, 1);
    else if (!m_relay.isPublished(key))
        m_relay.publish(key, { it->second, 1, nullptr });
}

void RemoteStreams::onPullEnded(const std::string& key)
{
    auto it = m_pulled.find(key);
    if (it == m_pulled.end())
        return;
    const ConnectionId origin = it->second;
    m_pulled.erase(it);
    m_relay.endStream(origin, 1);
    // Unlike a publisher's pause, the end of the pull stops every player of the stream.
    m_relay.stopPlayersIf(key, [](ConnectionId) { return true; });
    spdlog::info("pull ended stream={}", logSafe(key));
}

} // namespace quillo::conference
