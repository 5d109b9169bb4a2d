#pragma once
// SyntheticMicrophoneDevice: the Microphone of tests and of devices without one — a steady
// 1000 Hz tone at 16 kHz, delivered in 20 ms blocks on a QTimer. It never refuses access.

#include "media/MicrophoneBase.h"
#include "media/SyntheticMicrophone.h"

#include <QTimer>

namespace quillo {

class SyntheticMicrophoneDevice final : public media::MicrophoneBase {
public:
    explicit SyntheticMicrophoneDevice(double frequencyHz = 1000);
    ~SyntheticMicrophoneDevice() override;

    double frequency() const { return m_tone.frequency(); }

protected:
    void startCapture() override;

private:
    void capture();

    media::SyntheticMicrophone m_tone;
    QTimer m_timer;
    std::int64_t m_startUs { 0 };
    std::int64_t m_samplesMade { 0 };
};

} // namespace quillo
