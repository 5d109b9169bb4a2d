/*
 * Queues decoded sound blocks and feeds them to a QAudioSink as the device makes room. play()
 * appends to the buffer and pumps at once, and a 10 ms timer pumps in between; pump() moves
 * samples to the sink and hands the same block to the echo canceller. The listeners are shared by
 * all outputs and hear a block in play(), before anything is queued or dropped. If open() finds no
 * usable device, m_output stays null and play() stops after the listeners.
 */
#include "qt/QtAudioOutput.h"

#include <QMediaDevices>

#include <algorithm>

namespace quillo {

namespace {

media::FeedSinks<QtAudioOutput::Listener>& listeners()
{
    static media::FeedSinks<QtAudioOutput::Listener> all; // event loop only, like every output
    return all;
}

} // namespace

media::FeedHandle QtAudioOutput::addListener(Listener listener)
{
    return listeners().add(std::move(listener));
}

QtAudioOutput::QtAudioOutput(std::shared_ptr<media::EchoCanceller> echo)
    : m_echo(std::move(echo))
{
    m_pump.setInterval(10);
    QObject::connect(&m_pump, &QTimer::timeout, [this] { pump(); });
    open();
}

QtAudioOutput::~QtAudioOutput()
{
    if (m_sink)
        m_sink->stop();
}

void QtAudioOutput::open()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    m_format.setSampleRate(kSampleRate);
    m_format.setChannelCount(1);
    m_format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(m_format))
        return; // every desktop and phone sound server takes 16 kHz mono and resamples itself
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    // 80 ms given in microseconds: 1280 samples, or 2560 bytes.
    m_sink->setBufferSize(m_format.bytesForDuration(80'000));
    m_sink->setVolume(static_cast<float>(m_volume));
    m_output = m_sink->start();
    if (!m_output || m_sink->error() != QAudio::NoError) {
        // The sink owns the device it returned, so the pointer is cleared before the sink goes.
        m_output = nullptr;
        m_sink.reset();
        return;
    }
    m_pump.start();
}

void QtAudioOutput::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_sink)
        m_sink->setVolume(static_cast<float>(m_volume));
}

void QtAudioOutput::play(const std::vector<std::int16_t>& samples)
{
    if (!listeners().empty()) {
        std::vector<std::int16_t> heard = samples;
        for (std::int16_t& s : heard)
            s = static_cast<std::int16_t>(s * m_volume);
        listeners().send(heard);
    }
    if (!m_output)
        return;
    // Queued at full level, because the sink applies the volume itself.
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    // Beyond 3200 samples the oldest are dropped until 960 remain: 3300 queued means 2340 dropped.
    if (m_buffer.size() > kMaxSamples) // far behind: catch up instead of lagging
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_buffer.size() - kStartSamples));
    if (!m_playing && m_buffer.size() >= kStartSamples)
        m_playing = true;
    pump();
}

void QtAudioOutput::pump()
{
    if (!m_output || !m_playing)
        return;
    const auto room = static_cast<std::size_t>(std::max<qsizetype>(0, m_sink->bytesFree())) / 2;
    const std::size_t count = std::min(room, m_buffer.size());
    // Nothing to move has two causes: a full sink, which just waits for the next tick, or an empty
    // buffer, which ends playing.
    if (count == 0) {
        if (m_buffer.empty())
            m_playing = false; // ran dry: fill up again before going on
        return;
    }
    std::vector<std::int16_t> block(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count));
    m_output->write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(count * 2));
    if (m_echo) {
        // Scaled here to match what the sink plays at its volume.
        for (std::int16_t& s : block)
            s = static_cast<std::int16_t>(s * m_volume);
        m_echo->playback(block);
    }
}

} // namespace quillo
