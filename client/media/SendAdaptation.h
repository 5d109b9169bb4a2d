#pragma once
// SendAdaptation: how much a publisher may send, from what its own connection has not yet
// delivered. No clock, socket or thread: the stream samples its backlog a few times a second and
// applies what this says.
//
// The backlog is what waits in the RTMP session and the transport plus what the peer has not
// yet acknowledged (the kernel's buffers and the network in between): in time, at the rate the
// peer has been acknowledging, it is how far behind now the partner's picture is. While it grows
// past a few hundred milliseconds the encoder steps down a ladder — the bit rate first, then the
// frame rate, then the picture size, and at the bottom no video at all — and while it stays
// small for a calm spell it steps back up one rung at a time; a backlog that shrinks is left to
// drain. Calm means the backlog empties at least once a second: a key frame's burst on a slow
// link is no queue. A rung that brought the backlog
// back soon after a step up makes the next probe wait twice as long.
//
// Bytes on their way for one round trip are no backlog to wait out: what the least of the last
// half minute shows (up to half a second) is taken as the path's own, and a calm spell is one
// that stays near it. Going down and dropping look at the whole backlog, so that a queue that
// never empties cannot pass for the path.
//
// Whatever the encoder does, media already made may not fit: past a larger bound video is
// dropped (and resumes at a key frame, asked for when the backlog has cleared), and past a larger
// one still audio too.

#include <cstdint>
#include <deque>
#include <vector>

namespace quillo::media {

// What the encoder is asked for at one rung.
struct VideoLevel {
    int bitsPerSecond { 0 }; // 0: the camera's own setting
    double frameRateScale { 1 };
    int sizeDivisor { 1 };
    bool video { true };

    bool operator==(const VideoLevel&) const = default;
};

class SendAdaptation {
public:
    struct Settings {
        double lowerAboveMs { 400 }; // a backlog past this, twice in a row, lowers the video
        double calmBelowMs { 150 }; // a backlog under this counts toward raising it again
        std::int64_t holdAfterChangeMs { 1500 }; // the encoder switches at a key frame: let it show
        std::int64_t calmBeforeRaiseMs { 4000 }; // the first probe up; doubles after a failed one
        std::int64_t longestCalmMs { 32000 };
        double dropVideoAboveMs { 700 };
        double resumeVideoBelowMs { 300 };
        double dropAudioAboveMs { 2000 };
        std::int64_t rateWindowMs { 2000 }; // over which the delivery rate is measured
        double minimumBytesPerSecond { 2000 }; // a link that delivers less counts as this slow
        std::int64_t pathWindowMs { 30000 }; // over which the path's own delay is the least seen
        double longestPathMs { 500 };
    };

    // One look at the connection. All byte counts are totals since the stream began, except
    // localBytes.
    struct Sample {
        std::int64_t nowMs { 0 };
        std::uint64_t localBytes { 0 }; // waiting in the session and the transport
        std::uint64_t sentBytes { 0 }; // handed to the network
        std::uint64_t acknowledgedBytes { 0 }; // the peer's count; 0 and !acknowledges before it says
        bool acknowledges { false };
        std::uint64_t videoBytes { 0 }; // of video messages sent
        std::uint64_t audioBytes { 0 };
    };

    enum class Change : std::uint8_t { None, Lowered, Raised };

    explicit SendAdaptation(int cameraBitsPerSecond = 0);
    SendAdaptation(int cameraBitsPerSecond, Settings settings);

    Change observe(const Sample& sample);

    int step() const { return m_step; }
    static int lowestStep();
    // The ladder's rung for the step; bit rates are shares of the stream's video rate at its best.
    VideoLevel level() const { return levelFor(m_step); }
    VideoLevel levelFor(int step) const;

    // The backlog at the last sample, in bytes and in time at the delivery rate; pathMs() is the
    // part of it that the path's round trip explains.
    std::uint64_t backlogBytes() const { return m_backlogBytes; }
    double backlogMs() const { return m_backlogMs; }
    double deliveryBytesPerSecond() const { return m_deliveryRate; }
    double pathMs() const { return m_pathMs; }

    // Whether a message offered now goes out.
    bool dropVideo() const { return m_droppingVideo; }
    bool dropAudio() const { return m_backlogMs > m_settings.dropAudioAboveMs; }
    // True once per drop spell, when the backlog has cleared: the encoder should make a key frame
    // now so that video resumes at once.
    bool takeKeyFrameRequest();

private:
    struct Point {
        std::int64_t ms;
        std::uint64_t delivered;
        std::uint64_t video;
        std::uint64_t audio;
    };
    double rateOf(std::uint64_t Point::*field) const;
    void changeTo(int step, std::int64_t nowMs);

    Settings m_settings;
    int m_cameraBitsPerSecond;
    int m_baseBitsPerSecond { 0 }; // the video rate at step 0, measured when first leaving it
    int m_step { 0 };
    std::deque<Point> m_history;
    std::deque<std::pair<std::int64_t, double>> m_pathLows;
    std::deque<std::pair<std::int64_t, double>>
        m_recentLows; // the same over the last second // (time, ms), rising: the window's least first
    double m_pathMs { 0 };
    std::uint64_t m_ackOffset { UINT64_MAX }; // least sent − acknowledged seen: the peer's counting offset
    std::uint64_t m_backlogBytes { 0 };
    std::uint64_t m_previousBacklogBytes { 0 };
    double m_backlogMs { 0 };
    double m_deliveryRate { 0 };
    int m_overCount { 0 };
    std::int64_t m_lastChangeMs { INT64_MIN / 2 };
    std::int64_t m_calmSinceMs { -1 };
    std::int64_t m_lastRaiseMs { INT64_MIN / 2 };
    std::int64_t m_calmNeededMs;
    bool m_droppingVideo { false };
    int m_droppingLooks { 0 };
    bool m_keyFrameWanted { false };
};

} // namespace quillo::media
