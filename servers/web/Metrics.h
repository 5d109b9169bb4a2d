// Request counters by endpoint and HTTP status and a latency histogram per endpoint, rendered
// in the Prometheus text format. Lock-free: every figure is an atomic counter. Every series
// carries the label node="…", so that the figures of several nodes behind one balancer stay apart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "web/Endpoints.h"

namespace quillo::web {

class Metrics {
public:
    static constexpr std::size_t kSlots = static_cast<std::size_t>(Endpoint::Count) + 1; // + unknown paths
    static constexpr std::array<unsigned, 11> kCodes { 200, 400, 403, 404, 405, 413, 415, 429, 500, 503, 0 };
    static constexpr std::array<double, 13> kBuckets { 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
        0.25, 1.0, 5.0 };

    explicit Metrics(std::string_view node = {}) { setNode(node); }
    // Before serving: the node's name in every series.
    void setNode(std::string_view node);

    // `endpoint` is nullopt for paths that name no endpoint.
    void record(std::optional<Endpoint> endpoint, unsigned httpStatus, double seconds);
    void connectionOpened() { m_openConnections.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { m_openConnections.fetch_sub(1, std::memory_order_relaxed); }
    // Before serving: where the translation load is read (requests in the pipelines, and the
    // slots there are). Called on every render, so it must be cheap and thread-safe.
    void setTranslationLoad(std::function<std::pair<std::size_t, std::size_t>()> load) { m_translationLoad = std::move(load); }
    std::string render() const;

private:
    struct PerEndpoint {
        std::array<std::atomic<std::uint64_t>, kCodes.size()> byCode {};
        std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets {};
        std::atomic<std::uint64_t> microseconds { 0 };
    };
    std::string m_nodeLabel; // node="…", escaped
    std::array<PerEndpoint, kSlots> m_endpoints;
    std::atomic<std::int64_t> m_openConnections { 0 };
    std::function<std::pair<std::size_t, std::size_t>()> m_translationLoad;
};

} // namespace quillo::web
