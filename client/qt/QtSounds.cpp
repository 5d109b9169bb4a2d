/*
 * Plays named call tones: play picks the default speaker and a sample format it takes, finds or
 * makes the tone's bytes at that rate, and starts a channel that reads them. The bytes are kept by
 * sound and rate, so a later play of the same tone at the same rate synthesises nothing. A started
 * channel is held by the caller and by the list of playing channels; prune, run first in play,
 * lets go of those that have ended.
 */
#include "qt/QtSounds.h"

#include "media/Tones.h"

#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

namespace quillo {

namespace {

// Reads a sound's bytes once, or around and around.
class PcmReader final : public QIODevice {
public:
    PcmReader(QByteArray pcm, bool loop)
        : m_pcm(std::move(pcm))
        , m_loop(loop)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // A looped sound reports its full length wherever the position is, so it never seems to run
    // dry.
    qint64 bytesAvailable() const override { return (m_loop ? m_pcm.size() : m_pcm.size() - m_at) + QIODevice::bytesAvailable(); }
    bool finished() const { return !m_loop && m_at >= m_pcm.size(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        qint64 written = 0;
        // A looped read may cross the end several times. With 10 bytes, the position at 8 and 6
        // asked for, it copies 2, wraps, copies 4 and leaves the position at 4; played once, it
        // returns just the 2. Empty data returns 0 instead of going round for ever.
        while (written < size && !m_pcm.isEmpty()) {
            if (m_at >= m_pcm.size()) {
                if (!m_loop)
                    break;
                m_at = 0;
            }
            const qint64 n = std::min(size - written, m_pcm.size() - m_at);
            std::memcpy(data + written, m_pcm.constData() + m_at, static_cast<std::size_t>(n));
            m_at += n;
            written += n;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pcm;
    bool m_loop;
    qint64 m_at { 0 };
};

QAudioFormat toneFormat(const QAudioDevice& device)
{
    // The first rate the speaker takes wins. If it takes none, the empty format returned below is
    // invalid and play gives up.
    for (int rate : { media::Tones::kSampleRate, 48000, 44100 }) {
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (device.isFormatSupported(format))
            return format;
    }
    return {};
}

} // namespace

class QtSoundChannel final : public SoundChannel {
public:
    QtSoundChannel(const QAudioDevice& device, const QAudioFormat& format, QByteArray pcm, bool loop)
        : m_reader(std::move(pcm), loop)
        , m_sink(device, format)
    {
        m_sink.start(&m_reader);
    }
    ~QtSoundChannel() override { m_sink.stop(); }

    void stop() override { m_sink.stop(); }
    bool started() const { return m_sink.error() == QAudio::NoError && m_sink.state() != QAudio::StoppedState; }
    bool over() const
    {
        // Idle alone may be a passing gap in the data; with the reader at its end it means the
        // tone has played out. A looped reader never finishes, so its channel is over only when
        // the sink has stopped.
        return m_sink.state() == QAudio::StoppedState || (m_reader.finished() && m_sink.state() == QAudio::IdleState);
    }

private:
    // Declared before the sink and so destroyed after it, because the sink reads from it.
    PcmReader m_reader;
    QAudioSink m_sink;
};

QtSounds::QtSounds() = default;
QtSounds::~QtSounds() = default;

std::vector<std::int16_t> QtSounds::samplesOf(const std::string& sound, int sampleRate)
{
    if (sound == RING)
        return media::Tones::ring(sampleRate);
    if (sound == WAIT)
        return media::Tones::wait(sampleRate);
    if (sound == HANGUP)
        return media::Tones::hangUp(sampleRate);
    return {};
}

std::shared_ptr<SoundChannel> QtSounds::play(const std::string& sound, bool loop)
{
    prune();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    const QAudioFormat format = toneFormat(device);
    if (!format.isValid())
        return nullptr;
    const std::string key = sound + "@" + std::to_string(format.sampleRate());
    auto found = m_pcm.find(key);
    if (found == m_pcm.end()) {
        const std::vector<std::int16_t> samples = samplesOf(sound, format.sampleRate());
        if (samples.empty())
            return nullptr;
        found = m_pcm
                    .emplace(key,
                        QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 2)))
                    .first;
    }
    auto channel = std::make_shared<QtSoundChannel>(device, format, found->second, loop);
    // A sink that failed to start is answered like a missing speaker, and is not kept.
    if (!channel->started())
        return nullptr;
    m_playing.push_back(channel);
    return channel;
}

void QtSounds::prune()
{
    std::erase_if(m_playing, [](const std::shared_ptr<QtSoundChannel>& channel) { return channel->over(); });
}

} // namespace quillo
