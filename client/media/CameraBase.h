#pragma once
// CameraBase: what every camera shares, whatever captures its pictures — the settings of the
// Camera port, the newest picture for the local view, the encoders fed through VideoFeed and the
// permission status. A subclass starts capture when first needed and hands each picture to
// deliverFrame() on the event loop.

#include "media/MediaFeeds.h"
#include "media/MediaWorker.h"
#include "common/Lifetime.h"
#include "platform/Media.h"

#include <memory>
#include <string>

namespace quillo::media {

class CameraBase : public Camera, public VideoFeed {
public:
    std::string name() const override { return m_name; }
    std::string position() const override { return m_position; }
    bool muted() const override { return m_muted; }

    void setMode(int width, int height, double fps) override;
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    double fps() const override { return m_fps; }
    void setQuality(int bandwidth, int quality) override;
    int bandwidth() const override { return m_bandwidth; }
    int quality() const override { return m_quality; }
    // Kept as a setting; the local view always shows the uncompressed picture.
    void setLoopback(bool compressed) override { m_loopback = compressed; }
    bool loopback() const override { return m_loopback; }

    // The local view: asking for it starts the camera.
    std::shared_ptr<const VideoFrame> latestFrame() const override;
    // Starts the camera; the permission status follows (again) from the event loop, so that a
    // stream's owner that starts following the camera right after attaching it hears it.
    FeedHandle addFrameSink(Sink sink) override;
    // Stops capture and forgets the last picture; the next use starts the device again.
    void stop() override;
    bool capturing() const override { return m_started; }

protected:
    // `later` runs a function on the event loop after the current delivery.
    CameraBase(std::string name, std::string position, Post later);

    virtual void startCapture() = 0;
    virtual void stopCapture() { }
    virtual void modeChanged() { }

    // A new picture (BGRA, captureTimeUs on MediaClock). Encoders get at most `fps` a second;
    // the local view gets every one.
    void deliverFrame(std::shared_ptr<const VideoFrame> frame);
    // Access granted (false) or refused / the device failed (true); reported as a status.
    void setMuted(bool muted);

private:
    void start() const;
    void reportStatusLater();

    std::string m_name;
    std::string m_position;
    Post m_later;
    bool m_muted { false };
    int m_width { 160 };
    int m_height { 120 };
    double m_fps { 15 };
    int m_bandwidth { 16384 };
    int m_quality { 0 };
    bool m_loopback { false };
    mutable bool m_started { false };
    std::shared_ptr<const VideoFrame> m_latest;
    std::int64_t m_lastSentUs { 0 };
    FeedSinks<Sink> m_sinks;
    Lifetime m_lifetime; // the status reported later goes nowhere once the device is gone
};

} // namespace quillo::media
