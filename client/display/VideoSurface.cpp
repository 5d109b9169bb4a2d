/*
 * Connects a video source to stage redraws and counts what arrived and what was painted. attach()
 * subscribes to the source; each announced picture is counted, but asks for a redraw only while
 * the surface is drawn. The painter later reports back through notePainted().
 */
#include "display/VideoSurface.h"

#include "display/Container.h"
#include "display/Stage.h"

#include <chrono>

namespace quillo {

void VideoSurface::attach(std::shared_ptr<VideoSource> source)
{
    // With a null source this is what ends the watching, as the function returns before
    // subscribing again.
    m_watch.reset();
    if (m_source != source)
        noteDisplayChange();
    m_source = std::move(source);
    if (!m_source)
        return;
    m_watch = m_source->watchPictures([this] {
        ++m_receivedPictures;
        onNewPicture();
    });
    // What it already holds shows now, not on the next frame.
    if (isDrawn())
        stage()->requestRedraw();
}

void VideoSurface::clear()
{
    m_watch.reset();
    if (m_source)
        noteDisplayChange();
    m_source.reset();
    // The emptied box shows at once too.
    if (isDrawn())
        stage()->requestRedraw();
}

bool VideoSurface::isDrawn() const
{
    if (!stage())
        return false;
    for (const DisplayObject* at = this; at; at = at->parent()) {
        if (!at->isShown() || at->alpha() <= 0)
            return false;
    }
    return true;
}

void VideoSurface::onNewPicture()
{
    if (!isDrawn())
        return;
    ++m_redrawsAsked;
    stage()->requestRedraw();
}

void VideoSurface::notePainted(const std::shared_ptr<const VideoFrame>& frame, std::int64_t nowMs) const
{
    m_paintTimeMs = nowMs;
    if (!frame)
        return;
    // Repainting the same picture doesn't count again. The weak pointer lets the old frame be
    // freed; once it is, lock() gives null and the next frame counts as new.
    if (m_lastPainted.lock() != frame) {
        ++m_paintedPictures;
        m_lastPainted = frame;
    }
    m_paintedPictureTimeUs = frame->captureTimeUs;
}

std::int64_t VideoSurface::steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace quillo
