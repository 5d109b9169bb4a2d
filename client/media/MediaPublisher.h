#pragma once
// MediaPublisher: a published stream's media pipeline. Pictures and sound pushed from the event
// loop are encoded on a worker thread; the FLV tags come back through `post` to the sink, in
// order (metadata and sequence header first). A sink that sends them as RTMP audio, video and
// data messages makes the published stream.
//
// No buffering: while the encoder is behind, a picture that a newer one has overtaken in the
// queue is dropped rather than sent late.

#include "media/FlvTag.h"
#include "media/MediaWorker.h"
#include "media/ProblemLog.h"
#include "media/StreamEncoder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quillo::media {

class MediaPublisher {
public:
    using TagSink = std::function<void(FlvTag tag)>;

    // startUs: time zero of the stream's timestamps on the capture clock (MediaClock).
    MediaPublisher(const StreamEncoder::Settings& settings, std::int64_t startUs, Post post, TagSink sink,
        std::shared_ptr<EchoCanceller> echo = nullptr, ProblemLog::Writer log = {});
    // Stops: nothing reaches the sink afterwards, even what is already posted.
    ~MediaPublisher();
    MediaPublisher(const MediaPublisher&) = delete;
    MediaPublisher& operator=(const MediaPublisher&) = delete;

    void pushVideo(std::shared_ptr<const VideoFrame> frame);
    void pushAudio(std::vector<std::int16_t> samples, std::int64_t captureUs, const MicrophoneSettings& settings);

    // What the link allows (see StreamEncoder::setLevel), from the next picture on.
    void setLevel(const VideoLevel& level);
    // The next picture becomes a key frame: a player that lost pictures gets one at once.
    void requestKeyFrame();

    // Pictures dropped so far because a newer one was already waiting.
    int droppedPictures() const { return m_dropped.load(); }
    std::int64_t workerCpuTimeUs() const { return m_worker->cpuTimeUs(); }

private:
    struct State {
        State(const StreamEncoder::Settings& settings, std::int64_t startUs, std::shared_ptr<EchoCanceller> echo,
            ProblemLog::Writer log);
        ProblemLog log;
        StreamEncoder encoder;
    };
    // The sink lives on the event loop; posted deliveries reach it only while this lives.
    struct Delivery {
        TagSink sink;
    };

    void deliver(std::vector<FlvTag> tags);

    Post m_post;
    std::shared_ptr<Delivery> m_delivery;
    std::unique_ptr<State> m_state; // made and used on the worker only
    std::atomic<int> m_queuedPictures { 0 };
    std::atomic<int> m_dropped { 0 };
    std::unique_ptr<MediaWorker> m_worker; // last: joined first, while the rest still lives
};

} // namespace quillo::media
