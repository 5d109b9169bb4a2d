/*
 * Keeps the settings within their ranges, starts capture with the first sink and passes each
 * non-empty block to the sinks unscaled, along with the current settings. Gain and volume are
 * applied here only to the monitor's copy.
 */
#include "media/MicrophoneBase.h"

#include "media/Gain.h"
#include "platform/StatusEvent.h"

#include <algorithm>

namespace quillo::media {

MicrophoneBase::MicrophoneBase(std::string name, Post later)
    : m_name(std::move(name))
    , m_later(std::move(later))
{
}

void MicrophoneBase::setEncodeQuality(int quality)
{
    m_settings.encodeQuality = std::clamp(quality, 0, 10);
}
void MicrophoneBase::setGain(double gain)
{
    m_settings.gain = std::clamp(gain, 0.0, 100.0);
}
void MicrophoneBase::setSilenceLevel(double level)
{
    m_settings.silenceLevel = std::clamp(level, 0.0, 100.0);
}
void MicrophoneBase::setMonitorVolume(double volume)
{
    m_monitorVolume = std::clamp(volume, 0.0, 1.0);
}

FeedHandle MicrophoneBase::addSampleSink(Sink sink)
{
    FeedHandle handle = m_sinks.add(std::move(sink));
    if (!m_started) {
        // Set before startCapture() and not cleared when sinks leave, so later sinks do not start
        // capture again.
        m_started = true;
        startCapture();
    }
    reportStatusLater();
    return handle;
}

void MicrophoneBase::deliverSamples(const std::vector<std::int16_t>& samples, std::int64_t captureUs)
{
    if (samples.empty())
        return;
    m_sinks.send(samples, captureUs, m_settings);
    if (m_loopBack && m_monitor && m_monitorVolume > 0) {
        std::vector<std::int16_t> heard = samples;
        Gain::apply(m_settings.gain, heard);
        // The volume is at most 1, so the product stays within 16 bits; the cast cuts toward zero,
        // 1001 at 0.5 giving 500.
        for (std::int16_t& s : heard)
            s = static_cast<std::int16_t>(s * m_monitorVolume);
        m_monitor(heard);
    }
}

void MicrophoneBase::setMuted(bool muted)
{
    m_muted = muted;
    dispatchEvent(StatusEvent(StatusEvent::STATUS, muted ? "Microphone.Muted" : "Microphone.Unmuted"));
}

void MicrophoneBase::reportStatusLater()
{
    // m_muted is read when the task runs, so a change made in between is what gets reported.
    m_later(m_lifetime.guard(
        [this] { dispatchEvent(StatusEvent(StatusEvent::STATUS, m_muted ? "Microphone.Muted" : "Microphone.Unmuted")); }));
}

} // namespace quillo::media
