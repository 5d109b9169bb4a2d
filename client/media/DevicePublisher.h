#pragma once
// DevicePublisher: what a published stream does with its attached camera and microphone. It
// takes the encoder settings from the camera (mode, quality, bandwidth), follows the devices'
// feeds while it lives and hands the FLV tags to the sink — the stream sends them as RTMP
// messages: Data tags as "@setDataFrame" metadata (metadata() gives the object), Video and Audio
// tags as video and audio messages with the tag's timestamp.
//
// A device that offers no feed (a test's fake) is published as absent.

#include "media/MediaFeeds.h"
#include "media/MediaPublisher.h"
#include "platform/Media.h"
#include "rtmp/Amf0.h"

#include <memory>

namespace quillo::media {

class DevicePublisher {
public:
    DevicePublisher(std::shared_ptr<Camera> camera, std::shared_ptr<Microphone> microphone, Post post,
        MediaPublisher::TagSink sink, std::shared_ptr<EchoCanceller> echo = EchoCanceller::shared(), ProblemLog::Writer log = {});
    ~DevicePublisher();
    DevicePublisher(const DevicePublisher&) = delete;
    DevicePublisher& operator=(const DevicePublisher&) = delete;

    bool hasVideo() const { return m_settings.video; }
    bool hasAudio() const { return m_settings.audio; }
    const StreamEncoder::Settings& settings() const { return m_settings; }
    // The stream's metadata, as the first Data tag carries it.
    rtmp::AmfObject metadata() const;
    const MediaPublisher& publisher() const { return *m_publisher; }
    void setLevel(const VideoLevel& level) { m_publisher->setLevel(level); }
    void requestKeyFrame() { m_publisher->requestKeyFrame(); }
    // The camera's own cap in bits per second (0: none, its quality decides).
    int cameraBitsPerSecond() const { return m_settings.video ? m_settings.videoSettings.bandwidth * 8 : 0; }

private:
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<Microphone> m_microphone;
    StreamEncoder::Settings m_settings;
    std::unique_ptr<MediaPublisher> m_publisher;
    FeedHandle m_videoFeed;
    FeedHandle m_audioFeed;
};

} // namespace quillo::media
