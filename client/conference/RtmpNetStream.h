#pragma once
// RtmpNetStream: a live stream on an RtmpNetConnection. publish() and play() ask the server for a
// stream id first (createStream) and then publish or play under it; the server's NetStream.*
// reports arrive as StatusEvent::NET_STATUS on the stream, from the event loop.
//
// Publishing: once the server has said NetStream.Publish.Start, the attached camera and
// microphone feed the media engine's publisher, whose FLV tags go out as the stream's
// metadata, video and audio messages. Playing: the stream's audio, video and data messages feed
// the media engine's player; its newest picture is this stream's latestFrame(), its sound goes
// to the speaker (the connection's SoundOutput port) while receiveAudio is on, at volume().
//
// Without an open connection, publish() and play() report NetStream.Publish.Failed or
// NetStream.Play.Failed at once. A stream publishes or plays once; close() ends it for good.

#include "client/conference/ConferencePorts.h"
#include "platform/Conference.h"
#include "rtmp/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

namespace media {
class DevicePublisher;
class SendAdaptation;
class MediaPlayer;
struct FlvTag;
} // namespace media

class RtmpNetConnection;

class RtmpNetStream final : public NetStream, public std::enable_shared_from_this<RtmpNetStream> {
public:
    RtmpNetStream(std::weak_ptr<RtmpNetConnection> connection, ConferencePorts ports);
    ~RtmpNetStream() override;

    // ── NetStream ──
    void attachCamera(std::shared_ptr<Camera> camera) override;
    void attachAudio(std::shared_ptr<Microphone> microphone) override;
    void publish(const std::string& name, const std::string& type = "live") override;
    void play(const std::string& name) override;
    void receiveAudio(bool receive) override { m_receiveAudio = receive; }
    void setVolume(double volume) override;
    double volume() const override { return m_volume; }
    void close() override;
    std::shared_ptr<const VideoFrame> latestFrame() const override;

    std::optional<std::uint32_t> streamId() const { return m_streamId; }
    const std::string& name() const { return m_name; }
    bool publishing() const { return m_mode == Mode::Publish && m_streamId.has_value(); }
    // Media messages sent so far while publishing, and received while playing.
    std::uint64_t sentMediaMessages() const { return m_sentMedia; }
    std::uint64_t receivedMediaMessages() const { return m_receivedMedia; }
    // While publishing: the rung of the send ladder (0 = the camera's best) and media messages
    // held back because the link was behind.
    int sendStep() const;
    std::uint64_t droppedMediaMessages() const { return m_droppedMedia; }

private:
    friend class RtmpNetConnection;
    enum class Mode : std::uint8_t { Idle, Publish, Play };

    // From the connection.
    void onStatus(const std::string& code, const std::string& level, const Record& info);
    void onMedia(const rtmp::Message& message);
    void onKeyFrameRequest();

    void begin(Mode mode, const std::string& name, const std::string& type);
    void onStreamReady(std::uint32_t streamId);
    void fail(const std::string& code, const std::string& description);
    void release();
    void startPublisher();
    void sendTag(const media::FlvTag& tag);
    // A few times a second while publishing: the backlog decides what the encoder makes.
    void adapt();
    void playSound(const std::vector<std::int16_t>& samples);

    std::weak_ptr<RtmpNetConnection> m_connection;
    ConferencePorts m_ports;
    std::optional<std::uint32_t> m_streamId;
    bool m_closed { false };
    Mode m_mode { Mode::Idle };
    std::string m_name;
    std::string m_type;
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<Microphone> m_microphone;
    bool m_receiveAudio { true };
    double m_volume { 1.0 };
    std::unique_ptr<media::DevicePublisher> m_publisher;
    std::unique_ptr<media::MediaPlayer> m_player;
    std::unique_ptr<SoundOutput> m_speaker;
    bool m_publishStarted { false };
    std::unique_ptr<media::SendAdaptation> m_adaptation;
    std::unique_ptr<TickSource> m_adaptTick;
    bool m_videoWaitsForKey { false };
    std::uint64_t m_sentVideoBytes { 0 };
    std::uint64_t m_sentAudioBytes { 0 };
    std::uint64_t m_droppedMedia { 0 };
    std::uint64_t m_sentMedia { 0 };
    std::uint64_t m_receivedMedia { 0 };
};

} // namespace quillo
