// Streams across nodes: what this node publishes is registered with the cluster under the
// publisher's name, and a stream published on another node that players here may watch is
// pulled once from its node (StreamPulls), however many players it gets here, and let go when
// the last of them leaves. A pulled stream is published into the StreamRelay under the
// publisher's account id from an endpoint of its own, so that the players here get it as they
// get a stream published here. Who may play what stays the application's decision.
#pragma once

#include "conference/Peer.h"
#include "conference/StreamPulls.h"
#include "conference/StreamRelay.h"
#include "conference/cluster/Cluster.h"

#include "rtmp/Bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillo::conference {

class RemoteStreams {
public:
    // Between nodes only: a stream was published on the sending node (account id, user name),
    // so that players waiting for it elsewhere get it pulled.
    static constexpr std::string_view kStreamPublished = "quillo.streamPublished";

    // `newEndpoint` names a pulled stream's endpoint in the relay, among the connections' ids.
    // The relay and the cluster must outlive this object (or the cluster be replaced first).
    RemoteStreams(StreamRelay& relay, Cluster& cluster, std::function<ConnectionId()> newEndpoint);

    void setCluster(Cluster& cluster) { m_cluster = &cluster; }
    // Pulls nothing without one.
    void setPulls(StreamPulls* pulls) { m_pulls = pulls; }
    bool pulls() const { return m_pulls != nullptr; }

    // The account's stream is published here now: the cluster and the other nodes hear of it.
    void published(const std::string& accountId, const std::string& username);
    bool publishedHere(const std::string& accountId) const { return m_publishedHere.contains(accountId); }
    // Tells the cluster when the account's stream published here has ended.
    void checkUnpublished(const std::string& accountId);
    // The other nodes hear again of every stream published here; returns how many.
    std::size_t announceAgain();

    // Starts pulling stream `key` from `node` at `address`, unless it is already here.
    void pull(const std::string& key, const std::string& name, const std::string& node, const std::string& address);
    // Another node publishes now what players here may be waiting for.
    void remoteStreamPublished(const std::string& key, const std::string& name);
    // Lets go of pulls that nobody here plays any more.
    void releaseUnwatched();

    // What a pull brings, by the stream's key.
    void onPulledAudio(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body);
    void onPulledVideo(const std::string& key, std::uint32_t timestamp, const rtmp::SharedBytes& body);
    void onPulledMetaData(const std::string& key, const rtmp::SharedBytes& body);
    void onPulledPublisher(const std::string& key, bool publishing);
    void onPullEnded(const std::string& key);
    std::size_t pullCount() const { return m_pulled.size(); }

private:
    StreamRelay& m_relay;
    Cluster* m_cluster;
    StreamPulls* m_pulls = nullptr;
    std::function<ConnectionId()> m_newEndpoint;
    std::unordered_map<std::string, ConnectionId> m_pulled; // stream key -> its publisher endpoint here
    std::unordered_map<std::string, std::string> m_publishedHere; // account id -> user name
};

} // namespace quillo::conference
