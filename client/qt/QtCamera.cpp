/*
 * Runs a capture device and hands its pictures to CameraBase as even-sized frames. startCapture()
 * builds a QCamera, joins it to the sink through the session and picks a format; each picture then
 * passes through onFrame() to deliverFrame(). Errors and activity of the device are turned into
 * the muted state.
 */
#include "qt/QtCamera.h"

#include "media/MediaClock.h"
#include "qt/QtMediaDevices.h"

#include <QImage>
#include <QVideoFrame>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillo {

std::string QtCamera::positionOf(const QCameraDevice& device)
{
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return "front";
    case QCameraDevice::BackFace:
        return "back";
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return "unknown";
}

QtCamera::QtCamera(const QCameraDevice& device)
    : CameraBase(device.description().toStdString(), positionOf(device), QtMediaDevices::eventLoopPost())
    , m_device(device)
{
}

QtCamera::~QtCamera()
{
    // Called here because a base class destructor could no longer reach this override.
    stopCapture();
}

void QtCamera::startCapture()
{
    m_camera = std::make_unique<QCamera>(m_device);
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, [this](QCamera::Error error, const QString&) {
        if (error != QCamera::NoError)
            setMuted(true);
    });
    QObject::connect(m_camera.get(), &QCamera::activeChanged, [this](bool active) {
        if (active && muted())
            setMuted(false);
    });
    // The sink outlives each QCamera, so this connection is kept and cut in stopCapture(); without
    // that, a second start would deliver each picture twice.
    m_frames = QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) { onFrame(frame); });
    m_session.setCamera(m_camera.get());
    m_session.setVideoSink(&m_sink);
    chooseFormat();
    m_camera->start();
    if (!m_camera->isAvailable())
        setMuted(true);
}

void QtCamera::stopCapture()
{
    QObject::disconnect(m_frames);
    if (!m_camera)
        return;
    m_camera->stop();
    m_session.setCamera(nullptr);
    m_camera.reset();
}

// Before a start there is nothing to change, since startCapture() chooses the format itself.
void QtCamera::modeChanged()
{
    if (m_camera)
        chooseFormat();
}

void QtCamera::chooseFormat()
{
    // The smallest format that covers the mode (the encoder scales down), at a rate that
    // reaches the mode's; else the largest there is.
    QCameraFormat best;
    double bestScore = std::numeric_limits<double>::max();
    for (const QCameraFormat& format : m_device.videoFormats()) {
        const QSize size = format.resolution();
        const bool covers = size.width() >= width() && size.height() >= height();
        // Half a frame of slack lets 29.97 count as 30.
        const bool fastEnough = format.maxFrameRate() + 0.5 >= fps();
        const double area = static_cast<double>(size.width()) * size.height();
        // The lowest score wins, and size outweighs rate. For 640x480 at 15, a 640x480 format at
        // 30 scores 307200 and 1280x720 at 30 scores 921600; 640x480 at 5 gets 1e10 more, and
        // 320x240 at 30 comes last with 1e12 - 76800. The minus sign makes the larger of two
        // too-small formats win.
        const double score = (covers ? 0 : 1e12) + (fastEnough ? 0 : 1e10) + (covers ? area : -area);
        if (score < bestScore) {
            bestScore = score;
            best = format;
        }
    }
    // A device that lists no formats keeps its default.
    if (!best.isNull())
        m_camera->setCameraFormat(best);
}

void QtCamera::onFrame(const QVideoFrame& videoFrame)
{
    if (!videoFrame.isValid())
        return;
    const QImage image = videoFrame.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return;
    auto frame = std::make_shared<VideoFrame>();
    // Clearing the lowest bit drops an odd last column or row: 641x481 becomes 640x480. The size
    // check above keeps the result from reaching zero.
    frame->width = image.width() & ~1;
    frame->height = image.height() & ~1;
    frame->captureTimeUs = media::nowUs();
    frame->pixels.resize(static_cast<std::size_t>(frame->width) * frame->height * 4);
    // Copied row by row, as a cropped source row is longer than the target's: 641 pixels take 2564
    // bytes, of which 2560 are copied.
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(frame->pixels.data() + static_cast<std::size_t>(y) * frame->width * 4, image.constScanLine(y),
            static_cast<std::size_t>(frame->width) * 4);
    deliverFrame(std::move(frame));
}

} // namespace quillo
