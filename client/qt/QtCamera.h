#pragma once
// QtCamera: a real camera through Qt Multimedia. It asks the device for the capture format
// nearest the camera's mode, turns each picture into BGRA on the event loop (cheap at call
// sizes) and reports "Camera.Muted" when the device cannot be opened or access is refused.

#include "media/CameraBase.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <memory>

namespace quillo {

class QtCamera final : public media::CameraBase {
public:
    explicit QtCamera(const QCameraDevice& device);
    ~QtCamera() override;

    static std::string positionOf(const QCameraDevice& device);

protected:
    void startCapture() override;
    void stopCapture() override;
    void modeChanged() override;

private:
    void chooseFormat();
    void onFrame(const QVideoFrame& frame);

    QCameraDevice m_device;
    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    QMetaObject::Connection m_frames;
};

} // namespace quillo
