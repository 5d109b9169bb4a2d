#include "qt/SyntheticMicrophoneDevice.h"

#include "media/MediaClock.h"
#include "qt/QtMediaDevices.h"

namespace quillo {

SyntheticMicrophoneDevice::SyntheticMicrophoneDevice(double frequencyHz)
    : MicrophoneBase("Synthetic microphone", QtMediaDevices::eventLoopPost())
    , m_tone(frequencyHz)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { capture(); });
}

SyntheticMicrophoneDevice::~SyntheticMicrophoneDevice() = default;

void SyntheticMicrophoneDevice::startCapture()
{
    m_startUs = media::nowUs();
    m_timer.start();
}

void SyntheticMicrophoneDevice::capture()
{
    // As many samples as the time since the start asks for, so timer jitter loses no sound.
    const std::int64_t due = (media::nowUs() - m_startUs) * media::SyntheticMicrophone::kSampleRate / 1'000'000;
    if (due - m_samplesMade > media::SyntheticMicrophone::kSampleRate) // the loop stalled: skip, do not flood
        m_samplesMade = due - 320;
    const auto count = static_cast<int>(due - m_samplesMade);
    if (count <= 0)
        return;
    const std::int64_t captureUs = m_startUs + m_samplesMade * 1'000'000 / media::SyntheticMicrophone::kSampleRate;
    m_samplesMade += count;
    deliverSamples(m_tone.read(count), captureUs);
}

} // namespace quillo
