/*
 * Draws test pictures on a Qt timer and hands them to CameraBase with the current time; the
 * camera's mode sets both the picture size and the interval.
 */
#include "qt/SyntheticCameraDevice.h"

#include "media/MediaClock.h"
#include "qt/QtMediaDevices.h"

#include <cmath>

namespace quillo {

SyntheticCameraDevice::SyntheticCameraDevice(std::string name, std::string position)
    : CameraBase(std::move(name), std::move(position), QtMediaDevices::eventLoopPost())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { capture(); });
    modeChanged();
}

SyntheticCameraDevice::~SyntheticCameraDevice() = default;

void SyntheticCameraDevice::startCapture()
{
    m_timer.start();
    // The first picture goes out at once, not one interval later.
    capture();
}

void SyntheticCameraDevice::modeChanged()
{
    m_pattern.setSize(width(), height());
    // Whole milliseconds: 30 fps gives 33.
    m_timer.setInterval(static_cast<int>(std::lround(1000.0 / fps())));
}

void SyntheticCameraDevice::capture()
{
    deliverFrame(m_pattern.nextFrame(media::nowUs()));
}

} // namespace quillo
