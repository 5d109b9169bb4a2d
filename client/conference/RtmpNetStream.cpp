/*
 * Carries one live stream in either direction between local devices and an RTMP session that the
 * connection owns. publish() and play() both go through begin(), which asks the connection for a
 * stream id; onStreamReady() then sends the actual command. When publishing, the server's start
 * report creates the publisher, whose tags pass through sendTag() to the session while a periodic
 * adapt() feeds link measurements back to the encoder. When playing, messages enter through
 * onMedia() and come back from the player as pictures and samples. Callbacks hold the stream
 * weakly, and release() undoes everything for both close() and the destructor.
 */
#include "client/conference/RtmpNetStream.h"

#include "client/conference/RtmpNetConnection.h"

#include "media/DevicePublisher.h"
#include "media/MediaPlayer.h"
#include "media/SendAdaptation.h"
#include "rtmp/Flv.h"
#include "platform/StatusEvent.h"

#include <algorithm>
#include <chrono>

namespace quillo {

namespace {

constexpr double kAdaptEveryMs = 200;

// Taken from the steady clock, so changes to the system time cannot disturb the intervals; only
// differences between two readings mean anything.
std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

RtmpNetStream::RtmpNetStream(std::weak_ptr<RtmpNetConnection> connection, ConferencePorts ports)
    : m_connection(std::move(connection))
    , m_ports(std::move(ports))
{
}

RtmpNetStream::~RtmpNetStream()
{
    // After close() this finds no stream id and empty pointers, so nothing is sent to the server
    // twice.
    release();
}

void RtmpNetStream::attachCamera(std::shared_ptr<Camera> camera)
{
    m_camera = std::move(camera);
    // Before the server's start report the device is only stored; onStatus() starts the publisher
    // with whatever is attached by then.
    if (m_publishStarted)
        startPublisher(); // the stream goes on with the new devices
}

void RtmpNetStream::attachAudio(std::shared_ptr<Microphone> microphone)
{
    m_microphone = std::move(microphone);
    if (m_publishStarted)
        startPublisher();
}

void RtmpNetStream::setVolume(double volume)
{
    // Out-of-range values are pulled to the nearest end, so 1.7 becomes 1.0 and -0.2 becomes 0.0.
    // The value is kept even without a speaker, and playSound() applies it when it creates one.
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_speaker)
        m_speaker->setVolume(m_volume);
}

std::shared_ptr<const VideoFrame> RtmpNetStream::latestFrame() const
{
    // Null while publishing, before the stream id has arrived for playing, and after close().
    return m_player ? m_player->latestFrame() : nullptr;
}

void RtmpNetStream::publish(const std::string& name, const std::string& type)
{
    begin(Mode::Publish, name, type);
}

void RtmpNetStream::play(const std::string& name)
{
    begin(Mode::Play, name, {});
}

void RtmpNetStream::begin(Mode mode, const std::string& name, const std::string& type)
{
    if (m_closed || m_mode != Mode::Idle)
        return; // a stream publishes or plays once; a new one is made for the next
    auto connection = m_connection.lock();
    // Checked before m_mode changes, so a try without an open connection leaves the stream idle
    // and it may be tried again.
    if (!connection || !connection->connected()) {
        fail(mode == Mode::Publish ? "NetStream.Publish.Failed" : "NetStream.Play.Failed", "no open connection");
        return;
    }
    // Set before the id is requested, so a second publish() or play() during the wait is ignored.
    m_mode = mode;
    m_name = name;
    m_type = type.empty() ? std::string("live") : type;
    std::weak_ptr<RtmpNetStream> weak = weak_from_this();
    connection->openStream(shared_from_this(), [weak](std::uint32_t streamId) {
        if (auto self = weak.lock())
            self->onStreamReady(streamId);
    });
}

void RtmpNetStream::onStreamReady(std::uint32_t streamId)
{
    auto connection = m_connection.lock();
    if (!connection || !connection->session())
        return;
    if (m_closed) {
        // Closed while the id was on its way: give it back, the server has few to spare.
        connection->session()->deleteStream(streamId);
        connection->forgetStream(streamId);
        connection->writeOutput();
        return;
    }
    m_streamId = streamId;
    if (m_mode == Mode::Publish) {
        connection->session()->publish(streamId, m_name, m_type);
    } else {
        std::weak_ptr<RtmpNetStream> weak = weak_from_this();
        // Created before the play command goes out, because onMedia() discards messages while
        // there is no player.
        m_player = std::make_unique<media::MediaPlayer>(
            m_ports.post,
            [weak](const std::shared_ptr<const VideoFrame>&) {
                // The player holds it as the latest already: tell whoever shows this stream.
                if (auto self = weak.lock())
                    self->announcePicture();
            },
            [weak](std::vector<std::int16_t> samples) {
                if (auto self = weak.lock())
                    self->playSound(samples);
            });
        connection->session()->play(streamId, m_name, -1); // live only
        connection->session()->setBufferLength(streamId, 100);
    }
    connection->writeOutput();
}

void RtmpNetStream::onStatus(const std::string& code, const std::string& level, const Record& info)
{
    // The flag keeps a repeated start report from tearing down and rebuilding a running publisher;
    // the event is still dispatched each time.
    if (m_mode == Mode::Publish && code == "NetStream.Publish.Start" && !m_publishStarted) {
        m_publishStarted = true;
        startPublisher();
    }
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, info));
}

void RtmpNetStream::startPublisher()
{
    // The old tick and publisher go before new ones are made, so two publishers never feed the
    // stream together. With neither device attached it stops there, and the stream stays published
    // without media.
    m_adaptTick.reset();
    m_publisher.reset();
    if (!m_camera && !m_microphone)
        return;
    std::weak_ptr<RtmpNetStream> weak = weak_from_this();
    m_publisher = std::make_unique<media::DevicePublisher>(m_camera, m_microphone, m_ports.post, [weak](media::FlvTag tag) {
        if (auto self = weak.lock())
            self->sendTag(tag);
    });
    // New devices start at their best; the ladder finds the link again within seconds.
    m_adaptation = std::make_unique<media::SendAdaptation>(m_publisher->cameraBitsPerSecond());
    m_videoWaitsForKey = false;
    // Without a timers port adapt() never runs, and the publisher keeps the level it started with.
    if (m_ports.timers)
        m_adaptTick = m_ports.timers->every(kAdaptEveryMs, [weak] {
            if (auto self = weak.lock())
                self->adapt();
        });
}

int RtmpNetStream::sendStep() const
{
    // release() leaves m_adaptation in place, so the last step remains readable after close().
    return m_adaptation ? m_adaptation->step() : 0;
}

void RtmpNetStream::adapt()
{
    auto connection = m_connection.lock();
    if (!m_publisher || !m_adaptation || !connection || !connection->connected())
        return;
    // The backlog covers the whole connection, including other streams on it, while the video and
    // audio byte counts below are this stream's running totals, not amounts per tick.
    const RtmpNetConnection::Backlog backlog = connection->backlog();
    media::SendAdaptation::Sample sample;
    sample.nowMs = monotonicMs();
    sample.localBytes = backlog.localBytes;
    sample.sentBytes = backlog.sentBytes;
    sample.acknowledgedBytes = backlog.acknowledgedBytes;
    sample.acknowledges = backlog.acknowledges;
    sample.videoBytes = m_sentVideoBytes;
    sample.audioBytes = m_sentAudioBytes;
    if (m_adaptation->observe(sample) != media::SendAdaptation::Change::None)
        m_publisher->setLevel(m_adaptation->level());
    if (m_adaptation->takeKeyFrameRequest())
        m_publisher->requestKeyFrame();
}

void RtmpNetStream::onKeyFrameRequest()
{
    if (m_publisher)
        m_publisher->requestKeyFrame();
}

void RtmpNetStream::sendTag(const media::FlvTag& tag)
{
    auto connection = m_connection.lock();
    if (m_closed || !m_streamId || !m_publisher || !connection || !connection->connected())
        return;
    rtmp::ClientSession& session = *connection->session();
    bool sent = false;
    switch (tag.kind) {
    case media::FlvTag::Kind::Data:
        // The tag's own body is not used; the metadata is taken from the publisher.
        sent = session.sendMetaData(*m_streamId, m_publisher->metadata());
        break;
    case media::FlvTag::Kind::Video: {
        // Pictures go first when the link is behind; once dropped, video waits for a key frame
        // (a picture made against a lost one is garbage). Sequence headers always go.
        const rtmp::ByteSpan body(tag.body);
        const bool header = rtmp::flv::isAvcSequenceHeader(body);
        // The high four bits of an FLV video body's first byte give the frame type, and 1 is a key
        // frame: 0x17 gives 1, while 0x27 gives 2, a picture that depends on earlier ones. An
        // empty body counts as no key.
        const bool key = !body.empty() && (static_cast<std::uint8_t>(body[0]) >> 4) == 1;
        // One dropped picture starts the wait, so later dependent pictures are dropped even after
        // dropVideo() turns false. A key frame ends the wait only if dropVideo() is false when it
        // comes; otherwise it is dropped too.
        if (!header && ((m_adaptation && m_adaptation->dropVideo()) || (m_videoWaitsForKey && !key))) {
            m_videoWaitsForKey = true;
            ++m_droppedMedia;
            return;
        }
        // A sequence header carries no picture, so it passes without ending the wait.
        if (!header)
            m_videoWaitsForKey = false;
        sent = session.sendVideo(*m_streamId, tag.timestampMs, rtmp::makeShared(body));
        // Only what the session accepted counts towards the totals that adapt() reports.
        m_sentVideoBytes += sent ? tag.body.size() : 0;
        break;
    }
    case media::FlvTag::Kind::Audio:
        // Unlike video, a dropped audio message starts no wait; the next one is judged afresh.
        if (m_adaptation && m_adaptation->dropAudio()) {
            ++m_droppedMedia;
            return;
        }
        sent = session.sendAudio(*m_streamId, tag.timestampMs, rtmp::makeShared(rtmp::ByteSpan(tag.body)));
        m_sentAudioBytes += sent ? tag.body.size() : 0;
        break;
    }
    m_sentMedia += sent ? 1 : 0;
    connection->writeOutput();
}

void RtmpNetStream::onMedia(const rtmp::Message& message)
{
    if (!m_player)
        return;
    media::FlvTag tag;
    switch (message.typeId) {
    case rtmp::MessageType::Audio:
        tag.kind = media::FlvTag::Kind::Audio;
        break;
    case rtmp::MessageType::Video:
        tag.kind = media::FlvTag::Kind::Video;
        break;
    case rtmp::MessageType::DataAmf0:
        tag.kind = media::FlvTag::Kind::Data;
        break;
    default:
        return;
    }
    tag.timestampMs = message.timestamp;
    const rtmp::ByteSpan body = message.body();
    // The body is copied, so the tag handed to the player does not depend on the message's
    // lifetime.
    tag.body.assign(body.begin(), body.end());
    ++m_receivedMedia;
    m_player->push(std::move(tag));
}

void RtmpNetStream::playSound(const std::vector<std::int16_t>& samples)
{
    // Sound arriving while reception is off is discarded, not kept for later. The m_closed test
    // also stops late samples from opening a new speaker after release().
    if (!m_receiveAudio || m_closed)
        return;
    if (!m_speaker) {
        if (!m_ports.speaker)
            return; // a device without a speaker drops the sound
        m_speaker = m_ports.speaker();
        // Set before the first play(), so that even the first samples are heard at the chosen
        // volume.
        m_speaker->setVolume(m_volume);
    }
    m_speaker->play(samples);
}

void RtmpNetStream::fail(const std::string& code, const std::string& description)
{
    // Dispatched at once, so listeners run inside the caller's publish() or play().
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, "error",
        Record { { "code", code }, { "level", "error" }, { "description", description } }));
}

// If the id is still on its way, release() has nothing to give back to the server; m_closed then
// makes onStreamReady() delete the stream when the id arrives.
void RtmpNetStream::close()
{
    if (m_closed)
        return;
    release();
    m_closed = true;
}

void RtmpNetStream::release()
{
    auto connection = m_connection.lock();
    // The server is told only while the connection is open; the local cleanup below happens
    // regardless.
    if (m_streamId && connection && connection->connected() && connection->session()) {
        connection->session()->closeStream(*m_streamId);
        connection->session()->deleteStream(*m_streamId);
        connection->forgetStream(*m_streamId);
        connection->writeOutput();
    }
    m_streamId.reset();
    // The tick ends before the publisher that adapt() drives.
    m_adaptTick.reset();
    m_publisher.reset(); // the devices' feeds end before the devices are let go
    m_player.reset();
    m_speaker.reset();
    m_camera.reset();
    m_microphone.reset();
}

} // namespace quillo
