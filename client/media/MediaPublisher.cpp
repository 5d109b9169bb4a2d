/*
 * Each push becomes a task on one worker thread, which owns the encoder; the tags it yields travel
 * back through m_post to the sink. The constructor queues the encoder's creation before anything
 * else, and since tasks run in order, later ones use m_state without checking it.
 */
#include "media/MediaPublisher.h"

namespace quillo::media {

MediaPublisher::State::State(
    const StreamEncoder::Settings& settings, std::int64_t startUs, std::shared_ptr<EchoCanceller> echo, ProblemLog::Writer writer)
    : log(std::move(writer))
    , encoder(settings, startUs, std::move(echo), log)
{
}

MediaPublisher::MediaPublisher(const StreamEncoder::Settings& settings, std::int64_t startUs, Post post, TagSink sink,
    std::shared_ptr<EchoCanceller> echo, ProblemLog::Writer log)
    : m_post(std::move(post))
    , m_delivery(std::make_shared<Delivery>(Delivery { std::move(sink) }))
    , m_worker(std::make_unique<MediaWorker>())
{
    // Opening libx264 takes a few milliseconds: the worker does it, like every encoder call.
    m_worker->run([this, settings, startUs, echo = std::move(echo), log = std::move(log)]() mutable {
        m_state = std::make_unique<State>(settings, startUs, std::move(echo), std::move(log));
        deliver(m_state->encoder.header());
    });
}

MediaPublisher::~MediaPublisher()
{
    // Joined first, so no task can still use m_state or post tags while the members are destroyed.
    m_worker.reset();
    // When the sink itself destroys the publisher, the running binding still holds the Delivery,
    // so the weak pointer alone would not stop the remaining tags; the cleared sink does.
    m_delivery->sink = nullptr;
}

void MediaPublisher::deliver(std::vector<FlvTag> tags)
{
    if (tags.empty())
        return;
    m_post([delivery = std::weak_ptr<Delivery>(m_delivery), tags = std::move(tags)]() mutable {
        auto target = delivery.lock();
        for (FlvTag& tag : tags) {
            if (!target || !target->sink)
                return;
            // A copy: the sink may end the publisher, and with it this binding, while it runs.
            const TagSink sink = target->sink;
            sink(std::move(tag));
        }
    });
}

void MediaPublisher::pushVideo(std::shared_ptr<const VideoFrame> frame)
{
    if (!frame)
        return;
    ++m_queuedPictures;
    m_worker->run([this, frame = std::move(frame)] {
        // With three pictures queued and no more arriving, the counter falls to 2, 1 and 0 as the
        // tasks run: the first two are dropped, the third is encoded.
        if (--m_queuedPictures > 0) { // a newer picture is already waiting
            ++m_dropped;
            return;
        }
        deliver(m_state->encoder.video(*frame));
    });
}

void MediaPublisher::setLevel(const VideoLevel& level)
{
    m_worker->run([this, level] { m_state->encoder.setLevel(level); });
}

void MediaPublisher::requestKeyFrame()
{
    m_worker->run([this] { m_state->encoder.requestKeyFrame(); });
}

void MediaPublisher::pushAudio(std::vector<std::int16_t> samples, std::int64_t captureUs, const MicrophoneSettings& settings)
{
    m_worker->run([this, samples = std::move(samples), captureUs, settings] {
        deliver(m_state->encoder.audio(samples, captureUs, settings));
    });
}

} // namespace quillo::media
