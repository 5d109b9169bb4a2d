/*
 * Publishes or plays one stream over a shared connection. publish() and play() meet in begin(),
 * which asks the connection for a stream id; onStreamReady() then sends the actual command,
 * because it needs that id. The connection is held weakly, so it may vanish between calls and is
 * locked afresh each time. Status comes back through the connection to onStatus(), which passes it
 * to listeners.
 */
#include "qt/QtNetStream.h"

#include "platform/StatusEvent.h"
#include "qt/QtNetConnection.h"

#include <algorithm>

namespace quillo {

QtNetStream::QtNetStream(std::weak_ptr<QtNetConnection> connection) : m_connection(std::move(connection)) { }

QtNetStream::~QtNetStream()
{
    release();
}

void QtNetStream::attachCamera(std::shared_ptr<Camera> camera)
{
    m_camera = std::move(camera);
}

void QtNetStream::attachAudio(std::shared_ptr<Microphone> microphone)
{
    m_microphone = std::move(microphone);
}

void QtNetStream::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
}

void QtNetStream::publish(const std::string& name, const std::string& type)
{
    begin(Mode::Publish, name, type);
}

void QtNetStream::play(const std::string& name)
{
    begin(Mode::Play, name, {});
}

void QtNetStream::begin(Mode mode, const std::string& name, const std::string& type)
{
    if (m_closed || m_mode != Mode::Idle)
        return; // a stream publishes or plays once; a new one is made for the next
    auto connection = m_connection.lock();
    if (!connection || !connection->connected()) {
        // A begin() that fails for lack of a connection leaves m_mode Idle, so the stream can be
        // tried again later.
        fail(mode == Mode::Publish ? "NetStream.Publish.Failed" : "NetStream.Play.Failed", "no open connection");
        return;
    }
    m_mode = mode;
    m_name = name;
    m_type = type.empty() ? std::string("live") : type;
    m_waitingForId = true;
    // A strong reference in the callback would keep the stream alive until the server answers.
    std::weak_ptr<QtNetStream> weak = weak_from_this();
    connection->openStream(shared_from_this(), [weak](std::uint32_t streamId) {
        if (auto self = weak.lock())
            self->onStreamReady(streamId);
    });
}

void QtNetStream::onStreamReady(std::uint32_t streamId)
{
    m_waitingForId = false;
    auto connection = m_connection.lock();
    if (m_closed || !connection || !connection->session())
        return;
    m_streamId = streamId;
    if (m_mode == Mode::Publish) {
        connection->session()->publish(streamId, m_name, m_type);
    } else {
        connection->session()->play(streamId, m_name, -1); // live only
        connection->session()->setBufferLength(streamId, 100);
    }
    // Reached from a delivery, so this nested drain() only writes the new command and returns; the
    // outer one carries on.
    connection->drain();
}

void QtNetStream::onStatus(const std::string& code, const std::string& level, const Record& info)
{
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, level, info));
}

void QtNetStream::onMedia(const rtmp::Message&)
{
}

void QtNetStream::fail(const std::string& code, const std::string& description)
{
    dispatchEvent(StatusEvent(StatusEvent::NET_STATUS, code, "error",
        Record { { "code", code }, { "level", "error" }, { "description", description } }));
}

void QtNetStream::close()
{
    if (m_closed)
        return;
    release();
    m_closed = true;
}

void QtNetStream::release()
{
    auto connection = m_connection.lock();
    // Without an id or an open connection there is nothing to tell the server. Resetting the id
    // below lets the destructor call release() again after close() without sending the commands
    // twice.
    if (m_streamId && connection && connection->connected() && connection->session()) {
        connection->session()->closeStream(*m_streamId);
        connection->session()->deleteStream(*m_streamId);
        connection->forgetStream(*m_streamId);
        connection->scheduleDrain(); // not from here: this may run inside a destructor

    }
    m_streamId.reset();
    m_camera.reset();
    m_microphone.reset();
    m_latestFrame.reset();
}

} // namespace quillo
