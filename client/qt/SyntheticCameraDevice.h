#pragma once
// SyntheticCameraDevice: the Camera of tests and of devices without one — the synthetic test
// pattern with frame stamps, at the camera's mode, on a QTimer. It never refuses access.

#include "media/CameraBase.h"
#include "media/SyntheticCamera.h"

#include <QTimer>

namespace quillo {

class SyntheticCameraDevice final : public media::CameraBase {
public:
    explicit SyntheticCameraDevice(std::string name = "Synthetic camera", std::string position = "front");
    ~SyntheticCameraDevice() override;

    // Pictures made so far.
    std::uint32_t framesMade() const { return m_pattern.framesMade(); }

protected:
    void startCapture() override;
    void stopCapture() override { m_timer.stop(); }
    void modeChanged() override;

private:
    void capture();

    media::SyntheticCamera m_pattern;
    QTimer m_timer;
};

} // namespace quillo
