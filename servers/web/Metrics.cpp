/*
 * Counts finished requests and writes the totals out as Prometheus text. record() picks a slot by
 * endpoint and adds to three atomics there: a status code counter, a latency bucket and a time
 * sum. render() reads the same slots without stopping writers, so a scrape during traffic may
 * catch a request in one figure and not yet in another. Both prefix each series with the label
 * text that setNode() builds once.
 */
#include "web/Metrics.h"

#include <fmt/format.h>

namespace quillo::web {

// The label is a plain string that render() reads without a lock, so it must not change while a
// render may run.
void Metrics::setNode(std::string_view node)
{
    // Label values escape backslash, double quote and line feed.
    m_nodeLabel = "node=\"";
    for (const char c : node) {
        // The character itself is still appended below, so a"b becomes a\"b.
        if (c == '\\' || c == '"')
            m_nodeLabel += '\\';
        if (c == '\n')
            m_nodeLabel += "\\n";
        else
            m_nodeLabel += c;
    }
    m_nodeLabel += '"';
}

void Metrics::record(std::optional<Endpoint> endpoint, unsigned httpStatus, double seconds)
{
    // The last slot collects requests that match no endpoint.
    auto& slot = m_endpoints[endpoint ? static_cast<std::size_t>(*endpoint) : kSlots - 1];
    // Starts at the final entry, 0, which render() prints as "other"; a status missing from
    // kCodes, such as 302, stays there.
    std::size_t code = kCodes.size() - 1;
    for (std::size_t i = 0; i + 1 < kCodes.size(); ++i) {
        if (kCodes[i] == httpStatus)
            code = i;
    }
    slot.byCode[code].fetch_add(1, std::memory_order_relaxed);
    std::size_t bucket = 0;
    // Upper bounds are inclusive: 0.003 s lands in the 0.005 bucket, and anything above 5 s in the
    // extra last one.
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket])
        ++bucket;
    slot.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // Kept as whole microseconds, so the fraction is cut off; render() divides back to seconds.
    slot.microseconds.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

std::string Metrics::render() const
{
    auto label = [](std::size_t e) { return e < kSlots - 1 ? web::kEndpoints[e].label : std::string_view("unknown"); };
    std::string out;
    out += "# HELP quillo_web_requests_total HTTP requests by endpoint and status code.\n"
           "# TYPE quillo_web_requests_total counter\n";
    for (std::size_t e = 0; e < kSlots; ++e) {
        for (std::size_t c = 0; c < kCodes.size(); ++c) {
            auto count = m_endpoints[e].byCode[c].load(std::memory_order_relaxed);
            // Combinations not seen yet are left out, which keeps the output short.
            if (count == 0)
                continue;
            out += fmt::format("quillo_web_requests_total{{{},endpoint=\"{}\",code=\"{}\"}} {}\n", m_nodeLabel, label(e),
                kCodes[c] ? std::to_string(kCodes[c]) : std::string("other"), count);
        }
    }
    out += "# HELP quillo_web_request_duration_seconds Time from a complete request to its reply.\n"
           "# TYPE quillo_web_request_duration_seconds histogram\n";
    for (std::size_t e = 0; e < kSlots; ++e) {
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= kBuckets.size(); ++b)
            cumulative += m_endpoints[e].buckets[b].load(std::memory_order_relaxed);
        if (cumulative == 0)
            continue;
        // Stored buckets are disjoint, but Prometheus expects each le bucket to include all
        // smaller ones, hence the running sum.
        std::uint64_t running = 0;
        for (std::size_t b = 0; b < kBuckets.size(); ++b) {
            running += m_endpoints[e].buckets[b].load(std::memory_order_relaxed);
            out += fmt::format("quillo_web_request_duration_seconds_bucket{{{},endpoint=\"{}\",le=\"{}\"}} {}\n", m_nodeLabel,
                label(e), kBuckets[b], running);
        }
        out += fmt::format("quillo_web_request_duration_seconds_bucket{{{},endpoint=\"{}\",le=\"+Inf\"}} {}\n", m_nodeLabel,
            label(e), cumulative);
        out += fmt::format("quillo_web_request_duration_seconds_sum{{{},endpoint=\"{}\"}} {}\n", m_nodeLabel, label(e),
            static_cast<double>(m_endpoints[e].microseconds.load(std::memory_order_relaxed)) / 1e6);
        out += fmt::format(
            "quillo_web_request_duration_seconds_count{{{},endpoint=\"{}\"}} {}\n", m_nodeLabel, label(e), cumulative);
    }
    out += "# HELP quillo_web_open_connections Open client connections.\n# TYPE quillo_web_open_connections gauge\n";
    // In the format string, doubled braces print one literal brace and the inner pair takes the
    // label.
    out += fmt::format("quillo_web_open_connections{{{}}} {}\n", m_nodeLabel, m_openConnections.load(std::memory_order_relaxed));
    if (m_translationLoad) {
        const auto [translating, slots] = m_translationLoad();
        out += "# HELP quillo_web_translations_in_progress Chat translations in the Apertium pipelines now.\n"
               "# TYPE quillo_web_translations_in_progress gauge\n";
        out += fmt::format("quillo_web_translations_in_progress{{{}}} {}\n", m_nodeLabel, translating);
        out += "# HELP quillo_web_translation_slots Chat translations the pipelines take at once (beyond: busy).\n"
               "# TYPE quillo_web_translation_slots gauge\n";
        out += fmt::format("quillo_web_translation_slots{{{}}} {}\n", m_nodeLabel, slots);
    }
    return out;
}

} // namespace quillo::web
