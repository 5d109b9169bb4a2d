/*
 * Holds one player's media and sheds it when the player falls behind. push() advances the queue's
 * clock by the item's timestamp, then skips, queues or drops according to how far that clock is
 * ahead of the oldest queued frame; pop() takes from the front and so shortens the distance.
 * Dropping video sets a skip flag, which push() clears at a key frame once the backlog is short.
 * After a Cut the items stay queued until the owner clears them.
 */
#include "conference/PlayerQueue.h"

#include "rtmp/Flv.h"

#include <algorithm>

namespace quillo::conference {

PlayerQueue::Item PlayerQueue::audio(std::uint32_t timestamp, rtmp::SharedBytes body)
{
    const bool header = rtmp::flv::isAacSequenceHeader(*body);
    return { Kind::Audio, timestamp, std::move(body), false, header };
}

PlayerQueue::Item PlayerQueue::video(std::uint32_t timestamp, rtmp::SharedBytes body)
{
    // An FLV sequence header carries the key frame type too, so it is ruled out first: it holds no
    // picture to resume from.
    const bool header = rtmp::flv::isAvcSequenceHeader(*body);
    const bool key = !header && rtmp::flv::isKeyframe(*body);
    return { Kind::Video, timestamp, std::move(body), key, header };
}

PlayerQueue::Item PlayerQueue::data(std::uint32_t timestamp, rtmp::SharedBytes body)
{
    // The header flag keeps metadata out of spanMs(): waiting at the front, it would otherwise
    // pass for media backlog.
    return { Kind::Data, timestamp, std::move(body), false, true };
}

std::uint32_t PlayerQueue::spanMs() const
{
    // Headers and metadata are no media time of their own: the oldest frame counts.
    for (const Queued& q : m_items) {
        if (!q.item.header)
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(m_clock - q.at, UINT32_MAX));
    }
    return 0;
}

void PlayerQueue::advance(std::uint32_t timestamp)
{
    if (!m_highest) {
        m_highest = timestamp;
        return;
    }
    // Modulo 2^32: RTMP timestamps wrap.
    const auto step = static_cast<std::int32_t>(timestamp - *m_highest);
    // Widened before negating, as the smallest int32 has no positive counterpart. With maxStepMs
    // 1000, going from 4294967290 to 10 is a step of 16; from 5000 to 0 is a jump.
    const std::int64_t size = step < 0 ? -static_cast<std::int64_t>(step) : step;
    if (size > m_limits.maxStepMs)
        m_highest = timestamp; // a jump: the count goes on from here
    else if (step > 0) {
        m_clock += static_cast<std::uint32_t>(step);
        m_highest = timestamp;
    }
}

PlayerQueue::Verdict PlayerQueue::push(Item item)
{
    const std::size_t size = item.body ? item.body->size() : 0;
    const bool droppableVideo = item.kind == Kind::Video && !item.header;
    if (item.kind != Kind::Data)
        advance(item.timestamp);
    noteCaughtUp();

    if (droppableVideo && m_skipVideo) {
        if (!item.keyframe || spanMs() > m_limits.resumeDelayMs) {
            ++m_videoDropped;
            return Verdict::Keep;
        }
        m_skipVideo = false;
    }
    if (m_bytes + size > m_limits.maxBytes) {
        dropQueuedVideo();
        // Even a key frame that has just ended the skipping is refused here; dropQueuedVideo() has
        // set the flag again.
        if (droppableVideo) {
            ++m_videoDropped;
            return Verdict::Keep;
        }
        if (m_bytes + size > m_limits.maxBytes) {
            m_cutReason = "more queued than the byte bound";
            return Verdict::Cut;
        }
    }

    m_items.push_back({ std::move(item), m_clock });
    m_bytes += size;

    if (spanMs() > m_limits.videoDelayMs)
        dropQueuedVideo();
    if (spanMs() > m_limits.audioDelayMs) {
        dropOldAudio();
        // dropOldAudio() shortens the span, but this mark goes only when noteCaughtUp() finds
        // resumeDelayMs or less. By default, a mark set at clock 20000 leads to a Cut at the first
        // push from 30000 on that is again past audioDelayMs.
        if (!m_behindAudioSince)
            m_behindAudioSince = m_clock;
        if (m_clock - *m_behindAudioSince >= m_limits.cutAfterMs) {
            m_cutReason = "cannot keep up with the audio";
            return Verdict::Cut;
        }
    }
    return Verdict::Keep;
}

std::optional<PlayerQueue::Item> PlayerQueue::pop()
{
    if (m_items.empty())
        return std::nullopt;
    Item item = std::move(m_items.front().item);
    m_items.pop_front();
    m_bytes -= item.body ? item.body->size() : 0;
    noteCaughtUp();
    return item;
}

void PlayerQueue::clear()
{
    m_items.clear();
    m_bytes = 0;
    m_behindAudioSince.reset();
}

void PlayerQueue::dropQueuedVideo()
{
    const auto dropped = std::erase_if(m_items, [](const Queued& q) { return q.item.kind == Kind::Video && !q.item.header; });
    m_videoDropped += dropped;
    m_bytes = 0;
    for (const Queued& q : m_items)
        m_bytes += q.item.body ? q.item.body->size() : 0;
    m_skipVideo = true;
}

void PlayerQueue::dropOldAudio()
{
    auto it = m_items.begin();
    while (spanMs() > m_limits.audioDelayMs && it != m_items.end()) {
        if (it->item.kind == Kind::Audio && !it->item.header) {
            m_bytes -= it->item.body ? it->item.body->size() : 0;
            it = m_items.erase(it);
            ++m_audioDropped;
        } else {
            ++it;
        }
    }
}

void PlayerQueue::noteCaughtUp()
{
    if (spanMs() <= m_limits.resumeDelayMs)
        m_behindAudioSince.reset();
}

} // namespace quillo::conference
