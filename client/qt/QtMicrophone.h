#pragma once
// QtMicrophone: a real microphone through Qt Multimedia's QAudioSource. It asks for 16 kHz
// mono 16-bit; a device that cannot give that is read in its own format and brought to 16 kHz
// mono here. A device that cannot be opened reports "Microphone.Muted".

#include "media/MicrophoneBase.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>

#include <memory>
#include <vector>

namespace quillo {

class QtMicrophone final : public media::MicrophoneBase {
public:
    explicit QtMicrophone(const QAudioDevice& device);
    ~QtMicrophone() override;

    // Samples of any supported format as 16 kHz mono; `phase` carries the resampler's position
    // from one block to the next.
    static std::vector<std::int16_t> toCallFormat(const QAudioFormat& format, const QByteArray& bytes, double& phase);

protected:
    void startCapture() override;

private:
    void read();

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_input { nullptr };
    double m_phase { 0 };
};

} // namespace quillo
