/*
 * Captures from an audio device and passes 16 kHz mono 16-bit blocks on to MicrophoneBase.
 * startCapture() settles the format and opens the source, the readyRead signal drives read(), and
 * read() converts with toCallFormat() and delivers. m_phase links successive blocks, so they must
 * be converted in the order they arrive.
 */
#include "qt/QtMicrophone.h"

#include "media/MediaClock.h"
#include "qt/QtMediaDevices.h"

#include <QByteArray>

#include <cmath>
#include <cstring>

namespace quillo {

namespace {

constexpr int kCallRate = 16000;

QAudioFormat callFormat()
{
    QAudioFormat format;
    format.setSampleRate(kCallRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// One sample of a frame, averaged over its channels, as -1..1.
double sampleAt(const QAudioFormat& format, const char* frame)
{
    double sum = 0;
    const int channels = format.channelCount();
    for (int c = 0; c < channels; ++c) {
        const char* p = frame + c * format.bytesPerSample();
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            // Unsigned 8-bit audio rests at 128, so 128 becomes 0 and 0 becomes -1.
            sum += (static_cast<unsigned char>(*p) - 128) / 128.0;
            break;
        case QAudioFormat::Int16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            sum += v / 32768.0;
            break;
        }
        case QAudioFormat::Int32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            sum += v / 2147483648.0;
            break;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, p, 4);
            sum += v;
            break;
        }
        default:
            break;
        }
    }
    return channels > 0 ? sum / channels : 0;
}

} // namespace

QtMicrophone::QtMicrophone(const QAudioDevice& device)
    : MicrophoneBase(device.description().toStdString(), QtMediaDevices::eventLoopPost())
    , m_device(device)
{
}

QtMicrophone::~QtMicrophone()
{
    if (m_source)
        m_source->stop();
}

std::vector<std::int16_t> QtMicrophone::toCallFormat(const QAudioFormat& format, const QByteArray& bytes, double& phase)
{
    std::vector<std::int16_t> out;
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes <= 0 || format.sampleRate() <= 0)
        return out;
    const qsizetype frames = bytes.size() / frameBytes;
    // Nearest-sample resampling: speech at call quality does not need more.
    const double step = static_cast<double>(format.sampleRate()) / kCallRate;
    // At 48000 Hz step is 3: a block of 10 frames yields frames 0, 3, 6 and 9, phase ends at 12,
    // and after the subtraction the next block starts at its frame 2. Restarting at 0 instead
    // would make the spacing uneven at block edges.
    for (; phase < static_cast<double>(frames); phase += step) {
        const double value = sampleAt(format, bytes.constData() + static_cast<qsizetype>(phase) * frameBytes);
        // Float input may lie outside -1..1; without the clamp the cast to 16 bits would wrap
        // around.
        out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767)));
    }
    phase -= static_cast<double>(frames);
    return out;
}

void QtMicrophone::startCapture()
{
    m_format = m_device.isFormatSupported(callFormat()) ? callFormat() : m_device.preferredFormat();
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    // bytesForDuration() takes microseconds, so this asks for 100 ms, which is 3200 bytes in the
    // call format.
    m_source->setBufferSize(m_format.bytesForDuration(100'000));
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        setMuted(true);
        return;
    }
    QObject::connect(m_input, &QIODevice::readyRead, [this] { read(); });
    QObject::connect(m_source.get(), &QAudioSource::stateChanged, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source->error() != QAudio::NoError && !muted())
            setMuted(true);
    });
}

void QtMicrophone::read()
{
    const QByteArray bytes = m_input->readAll();
    if (bytes.isEmpty())
        return;
    std::vector<std::int16_t> samples = toCallFormat(m_format, bytes, m_phase);
    // The stamp is for the first sample, not the last: 320 samples span 20000 µs, so it lies that
    // far before now.
    const std::int64_t captureUs = media::nowUs() - static_cast<std::int64_t>(samples.size()) * 1'000'000 / kCallRate;
    deliverSamples(samples, captureUs);
}

} // namespace quillo
