/*
 * Connects a camera and a microphone to one MediaPublisher. The constructor casts each device to
 * its feed interface, derives the encoder settings, creates the publisher and then adds sinks that
 * push pictures and samples into it. The settings are read once, so metadata() keeps describing
 * the camera's mode at construction even after a later setMode().
 */
#include "media/DevicePublisher.h"

#include "media/MediaClock.h"

namespace quillo::media {

namespace {

StreamEncoder::Settings settingsFor(Camera* camera, VideoFeed* video, AudioFeed* audio)
{
    StreamEncoder::Settings settings;
    settings.video = camera && video;
    settings.audio = audio != nullptr;
    if (camera) {
        settings.videoSettings.width = camera->width();
        settings.videoSettings.height = camera->height();
        settings.videoSettings.fps = camera->fps();
        settings.videoSettings.quality = camera->quality();
        settings.videoSettings.bandwidth = camera->bandwidth();
    }
    return settings;
}

} // namespace

DevicePublisher::DevicePublisher(std::shared_ptr<Camera> camera, std::shared_ptr<Microphone> microphone, Post post,
    MediaPublisher::TagSink sink, std::shared_ptr<EchoCanceller> echo, ProblemLog::Writer log)
    : m_camera(std::move(camera))
    , m_microphone(std::move(microphone))
{
    // The cast gives null for a missing device and for one without a feed; settingsFor() then
    // turns that medium off, so neither pointer is used below while null.
    auto* video = dynamic_cast<VideoFeed*>(m_camera.get());
    auto* audio = dynamic_cast<AudioFeed*>(m_microphone.get());
    m_settings = settingsFor(m_camera.get(), video, audio);
    m_publisher = std::make_unique<MediaPublisher>(
        m_settings, nowUs(), std::move(post), std::move(sink), std::move(echo), std::move(log));
    // Adding a sink can start the camera at once, so the publisher has to exist first.
    MediaPublisher* publisher = m_publisher.get();
    if (m_settings.video)
        m_videoFeed
            = video->addFrameSink([publisher](const std::shared_ptr<const VideoFrame>& frame) { publisher->pushVideo(frame); });
    if (m_settings.audio)
        m_audioFeed = audio->addSampleSink(
            [publisher](const std::vector<std::int16_t>& samples, std::int64_t captureUs, const MicrophoneSettings& settings) {
                publisher->pushAudio(samples, captureUs, settings);
            });
}

DevicePublisher::~DevicePublisher()
{
    // The feeds end before the publisher they push into.
    m_videoFeed.reset();
    m_audioFeed.reset();
}

rtmp::AmfObject DevicePublisher::metadata() const
{
    return StreamEncoder::metadataFor(m_settings);
}

} // namespace quillo::media
