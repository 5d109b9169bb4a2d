#include "media/SendAdaptation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillo::media {

namespace {

struct Rung {
    double share; // of the best video rate
    double frameRateScale;
    int sizeDivisor;
    bool video;
};

// Bit rate first, then frame rate, then size; the bottom sends sound only.
constexpr std::array<Rung, 8> kLadder { {
    { 1.0, 1, 1, true },
    { 0.7, 1, 1, true },
    { 0.5, 1, 1, true },
    { 0.35, 1, 1, true },
    { 0.28, 0.5, 1, true },
    { 0.18, 0.5, 2, true },
    { 0.1, 0.5, 2, true },
    { 0, 0.5, 2, false },
} };

constexpr int kLeastVideoBits = 24000; // below this H.264 at any size is mush
constexpr int kLeastBaseBits = 64000;
constexpr std::int64_t kFailedRaiseWithinMs = 10000;
constexpr std::int64_t kSettledAfterMs = 30000;
constexpr std::int64_t kWarmUpMs = 500; // a delivery rate needs this much history
constexpr std::int64_t kCalmLookMs = 1000; // a calm backlog empties once within this

} // namespace

SendAdaptation::SendAdaptation(int cameraBitsPerSecond)
    : SendAdaptation(cameraBitsPerSecond, Settings {})
{
}

SendAdaptation::SendAdaptation(int cameraBitsPerSecond, Settings settings)
    : m_settings(settings)
    , m_cameraBitsPerSecond(std::max(0, cameraBitsPerSecond))
    , m_calmNeededMs(settings.calmBeforeRaiseMs)
{
}

int SendAdaptation::lowestStep()
{
    return static_cast<int>(kLadder.size()) - 1;
}

VideoLevel SendAdaptation::levelFor(int step) const
{
    const Rung& rung = kLadder[static_cast<std::size_t>(std::clamp(step, 0, lowestStep()))];
    VideoLevel level;
    level.frameRateScale = rung.frameRateScale;
    level.sizeDivisor = rung.sizeDivisor;
    level.video = rung.video;
    if (step <= 0 || !rung.video)
        level.bitsPerSecond = step <= 0 ? m_cameraBitsPerSecond : 0;
    else
        level.bitsPerSecond = std::max(kLeastVideoBits, static_cast<int>(std::lround(rung.share * m_baseBitsPerSecond)));
    return level;
}

double SendAdaptation::rateOf(std::uint64_t Point::*field) const
{
    if (m_history.size() < 2)
        return 0;
    const Point& first = m_history.front();
    const Point& last = m_history.back();
    const double seconds = static_cast<double>(last.ms - first.ms) / 1000.0;
    if (seconds <= 0)
        return 0;
    return static_cast<double>(last.*field - first.*field) / seconds;
}

SendAdaptation::Change SendAdaptation::observe(const Sample& sample)
{
    // The peer counts its received bytes from a start of its own (with or without the
    // handshake): the least gap seen between sent and acknowledged is that offset plus nothing
    // in flight, so what passes it is the backlog.
    std::uint64_t unacknowledged = 0;
    if (sample.acknowledges) {
        const std::uint64_t gap = sample.sentBytes - std::min(sample.sentBytes, sample.acknowledgedBytes);
        m_ackOffset = std::min(m_ackOffset, gap);
        unacknowledged = gap - m_ackOffset;
    }
    m_backlogBytes = sample.localBytes + unacknowledged;

    const std::uint64_t delivered = sample.acknowledges ? sample.acknowledgedBytes : sample.sentBytes;
    if (!m_history.empty() && sample.nowMs < m_history.back().ms) {
        m_history.clear(); // a clock that went back: start the windows again
        m_pathLows.clear();
        m_recentLows.clear();
    }
    m_history.push_back({ sample.nowMs, delivered, sample.videoBytes, sample.audioBytes });
    while (m_history.size() > 2 && m_history[1].ms <= sample.nowMs - m_settings.rateWindowMs)
        m_history.pop_front();
    if (sample.nowMs - m_history.front().ms < kWarmUpMs)
        return Change::None;

    m_deliveryRate = rateOf(&Point::delivered);
    const double totalMs
        = static_cast<double>(m_backlogBytes) * 1000.0 / std::max(m_deliveryRate, m_settings.minimumBytesPerSecond);
    // The least over the window, kept as a rising sequence: each sample drops the larger ones
    // before it, and the front ages out.
    while (!m_pathLows.empty() && m_pathLows.back().second >= totalMs)
        m_pathLows.pop_back();
    m_pathLows.emplace_back(sample.nowMs, totalMs);
    while (m_pathLows.front().first < sample.nowMs - m_settings.pathWindowMs)
        m_pathLows.pop_front();
    m_pathMs = std::min(m_pathLows.front().second, m_settings.longestPathMs);
    m_backlogMs = totalMs;
    while (!m_recentLows.empty() && m_recentLows.back().second >= m_backlogMs)
        m_recentLows.pop_back();
    m_recentLows.emplace_back(sample.nowMs, m_backlogMs);
    while (m_recentLows.front().first <= sample.nowMs - kCalmLookMs)
        m_recentLows.pop_front();

    if (m_backlogMs > m_settings.dropVideoAboveMs) {
        m_droppingVideo = true;
    } else if (m_droppingVideo && m_backlogMs < m_settings.resumeVideoBelowMs) {
        m_droppingVideo = false;
        m_keyFrameWanted = true;
    }

    m_overCount = m_backlogMs > m_settings.lowerAboveMs ? m_overCount + 1 : 0;
    const bool held = sample.nowMs - m_lastChangeMs < m_settings.holdAfterChangeMs;
    // A backlog that shrinks is what a lower rung already does: it is let drain.
    const bool draining = m_backlogBytes < m_previousBacklogBytes;
    m_previousBacklogBytes = m_backlogBytes;
    // Video still dropped once the hold is over says the rung is too high, even while the drop
    // lets the backlog drain.
    m_droppingLooks = m_droppingVideo ? m_droppingLooks + 1 : 0;
    const bool stillDropping = m_droppingLooks >= 2;
    if (!held && m_step < lowestStep() && ((m_overCount >= 2 && !draining) || stillDropping)) {
        if (m_step == 0 && m_baseBitsPerSecond == 0) {
            const int measured = static_cast<int>(std::lround(rateOf(&Point::video) * 8));
            m_baseBitsPerSecond = std::max(kLeastBaseBits, m_cameraBitsPerSecond > 0 ? m_cameraBitsPerSecond : measured);
        }
        // Down at least one rung, and on to the first whose video and the sound fit in most of
        // what the link delivers.
        const double budgetBits = 0.85 * m_deliveryRate * 8 - rateOf(&Point::audio) * 8;
        int next = m_step + 1;
        while (next < lowestStep() && levelFor(next).bitsPerSecond > budgetBits)
            ++next;
        if (sample.nowMs - m_lastRaiseMs < kFailedRaiseWithinMs)
            m_calmNeededMs = std::min(m_settings.longestCalmMs, m_calmNeededMs * 2);
        else if (sample.nowMs - m_lastRaiseMs > kSettledAfterMs)
            m_calmNeededMs = m_settings.calmBeforeRaiseMs;
        changeTo(next, sample.nowMs);
        m_calmSinceMs = -1;
        return Change::Lowered;
    }

    if (m_recentLows.front().second >= m_pathMs + m_settings.calmBelowMs) {
        m_calmSinceMs = -1;
        return Change::None;
    }
    if (m_calmSinceMs < 0)
        m_calmSinceMs = sample.nowMs;
    if (m_step > 0 && sample.nowMs - m_calmSinceMs >= m_calmNeededMs && sample.nowMs - m_lastChangeMs >= m_calmNeededMs) {
        changeTo(m_step - 1, sample.nowMs);
        m_lastRaiseMs = sample.nowMs;
        m_calmSinceMs = -1;
        return Change::Raised;
    }
    return Change::None;
}

void SendAdaptation::changeTo(int step, std::int64_t nowMs)
{
    m_step = std::clamp(step, 0, lowestStep());
    m_lastChangeMs = nowMs;
    m_overCount = 0;
}

bool SendAdaptation::takeKeyFrameRequest()
{
    const bool wanted = m_keyFrameWanted;
    m_keyFrameWanted = false;
    return wanted;
}

} // namespace quillo::media
