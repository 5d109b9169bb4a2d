#pragma once
// MediaPlayer: a played stream's media pipeline. FLV tags pushed from the event loop are
// decoded on a worker thread; pictures and sound come back through `post` to the sinks, and
// the newest picture stays available for the video surface. A receiver of RTMP audio and video
// messages that pushes their bodies here makes the played stream.
//
// No buffering: when decoding falls far behind, queued packets are skipped up to the next key
// frame, and sound with them.

#include "display/VideoSource.h"
#include "media/FlvTag.h"
#include "media/MediaWorker.h"
#include "media/ProblemLog.h"
#include "media/StreamDecoder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quillo::media {

class MediaPlayer {
public:
    using PictureSink = std::function<void(std::shared_ptr<const VideoFrame> picture)>;
    using SoundSink = std::function<void(std::vector<std::int16_t> samples)>;

    // Tags waiting for the decoder beyond which the player skips ahead.
    static constexpr int kMaxBacklog = 48;

    MediaPlayer(Post post, PictureSink pictures, SoundSink sound, ProblemLog::Writer log = {});
    // Stops: no sink is called afterwards, even for what is already posted.
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void push(FlvTag tag);

    // The newest picture delivered so far (on the event loop), or nothing.
    std::shared_ptr<const VideoFrame> latestFrame() const { return m_delivery->latest; }
    std::int64_t workerCpuTimeUs() const { return m_worker->cpuTimeUs(); }
    int skippedTags() const { return m_skipped; }

private:
    struct Delivery {
        PictureSink pictures;
        SoundSink sound;
        std::shared_ptr<const VideoFrame> latest;
    };
    struct State {
        explicit State(ProblemLog::Writer writer)
            : log(std::move(writer))
            , decoder(log)
        {
        }
        ProblemLog log;
        StreamDecoder decoder;
    };

    Post m_post;
    std::shared_ptr<Delivery> m_delivery;
    std::unique_ptr<State> m_state;
    std::atomic<int> m_queued { 0 };
    bool m_skipToKey { false };
    int m_skipped { 0 };
    std::unique_ptr<MediaWorker> m_worker;
};

} // namespace quillo::media
