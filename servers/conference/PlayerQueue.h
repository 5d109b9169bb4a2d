// The media one player has yet to be sent, bounded in time rather than bytes.
//
// A call must stay a conversation: on a link slower than the stream, a player should see a
// picture that is a little worse, never one from half a minute ago. So what waits for a player is
// measured by the media time it spans (the newest queued timestamp minus the oldest), and:
//   - past videoDelay, every queued video frame is dropped and new ones are skipped until the
//     player has caught up (the span is back at resumeDelay or below) and a key frame comes: frames
//     that refer to a lost one would not decode;
//   - audio is kept longer (a voice that breaks up is worse than a still picture): past
//     audioDelay the oldest audio is dropped, down to audioDelay;
//   - a player that cannot keep up even with audio alone (it stays past audioDelay for cutAfter
//     of media time), or whose queue passes maxBytes (timestamps that do not move), is to be cut.
// Codec sequence headers and metadata are never dropped: a player that catches up can decode.
//
// Timestamps are a publisher's word, and audio and video interleave a little out of order. The
// queue keeps a clock of its own: it moves when a timestamp passes the highest seen so far; a
// smaller one is interleaving and moves nothing; a timestamp more than maxStep away from the
// highest either way (a new publisher starting from 0, a leap far ahead) is a jump: the count goes
// on from there without moving the clock, so a wild timestamp fakes no backlog. maxBytes bounds
// what timestamps that never move would let pile up.
//
// Sans-I/O: the owner pushes what the relay hands it and pops while its connection takes more.
#pragma once

#include "rtmp/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace quillo::conference {

struct PlayerQueueLimits {
    std::uint32_t videoDelayMs = 500;
    std::uint32_t resumeDelayMs = 250;
    std::uint32_t audioDelayMs = 1500;
    std::uint32_t cutAfterMs = 10'000;
    std::uint32_t maxStepMs = 1000;
    std::size_t maxBytes = 2 * 1024 * 1024;
};

class PlayerQueue {
public:
    enum class Kind : std::uint8_t { Audio, Video, Data };
    struct Item {
        Kind kind = Kind::Data;
        std::uint32_t timestamp = 0;
        rtmp::SharedBytes body;
        bool keyframe = false;
        bool header = false; // codec sequence header: never dropped
    };
    // What push() asks of the owner.
    enum class Verdict : std::uint8_t { Keep, Cut };

    explicit PlayerQueue(PlayerQueueLimits limits = {})
        : m_limits(limits)
    {
    }

    // Classifies an FLV audio or video body (headers, key frames).
    static Item audio(std::uint32_t timestamp, rtmp::SharedBytes body);
    static Item video(std::uint32_t timestamp, rtmp::SharedBytes body);
    static Item data(std::uint32_t timestamp, rtmp::SharedBytes body);

    // Cut: the player is behind beyond the bounds and is to be ended (cutReason() says why).
    Verdict push(Item item);
    std::optional<Item> pop();
    // Everything queued goes (the player stops playing).
    void clear();

    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    std::size_t bytes() const { return m_bytes; }
    // Media time between the oldest queued frame and the newest message.
    std::uint32_t spanMs() const;
    bool skippingVideo() const { return m_skipVideo; }
    // Caught up after dropping video: the next key frame resumes the picture (and one made now
    // would do so at once).
    bool waitingForKeyFrame() const { return m_skipVideo && spanMs() <= m_limits.resumeDelayMs; }
    // Frames dropped since the last take (each frame counts, not each episode).
    std::uint64_t takeVideoDropped() { return std::exchange(m_videoDropped, 0); }
    std::uint64_t takeAudioDropped() { return std::exchange(m_audioDropped, 0); }
    // Why the last Cut was asked for.
    const char* cutReason() const { return m_cutReason; }

private:
    struct Queued {
        Item item;
        std::uint64_t at; // media time on this queue's own clock
    };
    void dropQueuedVideo();
    void dropOldAudio();
    void noteCaughtUp();
    void advance(std::uint32_t timestamp);

    PlayerQueueLimits m_limits;
    std::deque<Queued> m_items;
    std::size_t m_bytes = 0;
    std::uint64_t m_clock = 0; // sum of the clamped steps
    std::optional<std::uint32_t> m_highest; // the highest media timestamp seen
    bool m_skipVideo = false;
    std::optional<std::uint64_t> m_behindAudioSince; // on m_clock
    std::uint64_t m_videoDropped = 0;
    std::uint64_t m_audioDropped = 0;
    const char* m_cutReason = "";
};

} // namespace quillo::conference
