#include "media/CameraBase.h"

#include "platform/StatusEvent.h"

#include <algorithm>

namespace quillo::media {

CameraBase::CameraBase(std::string name, std::string position, Post later)
    : m_name(std::move(name))
    , m_position(std::move(position))
    , m_later(std::move(later))
{
}

void CameraBase::setMode(int width, int height, double fps)
{
    m_width = std::clamp(width, 16, 1920) & ~1;
    m_height = std::clamp(height, 16, 1080) & ~1;
    m_fps = std::clamp(fps, 1.0, 60.0);
    modeChanged();
}

void CameraBase::setQuality(int bandwidth, int quality)
{
    m_bandwidth = std::max(0, bandwidth);
    m_quality = std::clamp(quality, 0, 100);
}

std::shared_ptr<const VideoFrame> CameraBase::latestFrame() const
{
    start();
    return m_latest;
}

FeedHandle CameraBase::addFrameSink(Sink sink)
{
    FeedHandle handle = m_sinks.add(std::move(sink));
    start();
    reportStatusLater();
    return handle;
}

void CameraBase::start() const
{
    if (m_started)
        return;
    m_started = true;
    // Starting changes only the capture, which the port treats as outside the camera's state.
    const_cast<CameraBase*>(this)->startCapture();
}

void CameraBase::stop()
{
    if (!m_started)
        return;
    m_started = false;
    stopCapture();
    m_latest.reset();
    m_lastSentUs = 0;
}

void CameraBase::deliverFrame(std::shared_ptr<const VideoFrame> frame)
{
    if (!frame || !m_started) // a picture still on its way after stop()
        return;
    m_latest = frame;
    announcePicture(); // the local view shows every picture
    // A little slack, so that a camera running at exactly the set rate is never cut to half.
    const auto interval = static_cast<std::int64_t>(1'000'000 / m_fps * 0.8);
    if (m_lastSentUs != 0 && frame->captureTimeUs - m_lastSentUs < interval)
        return;
    m_lastSentUs = frame->captureTimeUs;
    m_sinks.send(m_latest);
}

void CameraBase::setMuted(bool muted)
{
    m_muted = muted;
    dispatchEvent(StatusEvent(StatusEvent::STATUS, muted ? "Camera.Muted" : "Camera.Unmuted"));
}

void CameraBase::reportStatusLater()
{
    m_later(m_lifetime.guard(
        [this] { dispatchEvent(StatusEvent(StatusEvent::STATUS, m_muted ? "Camera.Muted" : "Camera.Unmuted")); }));
}

} // namespace quillo::media
