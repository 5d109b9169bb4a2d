/*
 * Carries tags from the event loop to a decoding worker and the results back through post. push
 * counts a tag in and the worker counts it out, and that backlog decides when to skip. The
 * worker's tasks use the decoder, while the posted closures use the sinks and the latest picture.
 */
#include "media/MediaPlayer.h"

#include "rtmp/Flv.h"

namespace quillo::media {

MediaPlayer::MediaPlayer(Post post, PictureSink pictures, SoundSink sound, ProblemLog::Writer log)
    : m_post(std::move(post))
    , m_delivery(std::make_shared<Delivery>(Delivery { std::move(pictures), std::move(sound), nullptr }))
    , m_state(std::make_unique<State>(std::move(log)))
    , m_worker(std::make_unique<MediaWorker>())
{
}

MediaPlayer::~MediaPlayer()
{
    // The worker is joined first because a running task still uses m_state and m_post.
    m_worker.reset();
    m_delivery->pictures = nullptr;
    m_delivery->sound = nullptr;
}

void MediaPlayer::push(FlvTag tag)
{
    if (tag.kind == FlvTag::Kind::Data)
        return;
    const bool sequenceHeader = tag.kind == FlvTag::Kind::Video && rtmp::flv::isAvcSequenceHeader(tag.body);
    if (m_queued.load() >= kMaxBacklog)
        m_skipToKey = true;
    // Sequence headers pass even while skipping, since the key frame that ends the skip may need
    // the new configuration.
    if (m_skipToKey && !sequenceHeader) {
        if (!StreamDecoder::isKeyFrame(tag)) {
            ++m_skipped;
            return;
        }
        m_skipToKey = false;
    }
    ++m_queued;
    m_worker->run([this, tag = std::move(tag)] {
        --m_queued;
        StreamDecoder::Output out = m_state->decoder.decode(tag);
        if (!out.picture && out.sound.empty())
            return;
        // The weak pointer turns a closure that runs after the player's end into a no-op.
        m_post([delivery = std::weak_ptr<Delivery>(m_delivery), out = std::move(out)]() mutable {
            auto target = delivery.lock();
            if (!target)
                return;
            // Copies of the sinks: either may end the player, and with it the bindings, while it runs.
            if (out.picture) {
                target->latest = out.picture;
                if (const PictureSink pictures = target->pictures)
                    pictures(std::move(out.picture));
            }
            if (!out.sound.empty())
                if (const SoundSink sound = target->sound)
                    sound(std::move(out.sound));
        });
    });
}

} // namespace quillo::media
