#pragma once
// MicrophoneBase: what every microphone shares, whatever captures its sound — the settings of
// the Microphone port, the encoders fed through AudioFeed (each block carries the settings as
// they were when it was captured) and the permission status. A subclass starts capture when
// first needed and hands 16 kHz mono blocks to deliverSamples() on the event loop.

#include "media/MediaFeeds.h"
#include "media/MediaWorker.h"
#include "common/Lifetime.h"
#include "platform/Media.h"

#include <functional>
#include <memory>
#include <string>

namespace quillo::media {

class MicrophoneBase : public Microphone, public AudioFeed {
public:
    std::string name() const override { return m_name; }
    bool muted() const override { return m_muted; }

    // Speex is the one codec streams carry; other names are kept but change nothing.
    void setCodec(const std::string& codec) override { m_codec = codec; }
    std::string codec() const override { return m_codec; }
    void setEncodeQuality(int quality) override;
    int encodeQuality() const override { return m_settings.encodeQuality; }
    // The rate setting is kept; streams always carry 16 kHz, the one rate of Speex in FLV.
    void setRate(int kHz) override { m_rate = kHz; }
    int rate() const override { return m_rate; }
    void setGain(double gain) override;
    double gain() const override { return m_settings.gain; }
    void setSilenceLevel(double level) override;
    double silenceLevel() const override { return m_settings.silenceLevel; }
    void setEchoSuppression(bool on) override { m_settings.echoSuppression = on; }
    bool echoSuppression() const override { return m_settings.echoSuppression; }
    void setLoopBack(bool on) override { m_loopBack = on; }
    bool loopBack() const override { return m_loopBack; }
    void setMonitorVolume(double volume) override;
    double monitorVolume() const override { return m_monitorVolume; }

    const MicrophoneSettings& settings() const { return m_settings; }

    // Starts the microphone; the permission status follows from the event loop.
    FeedHandle addSampleSink(Sink sink) override;

    // Where the own sound goes while loop-back is on (the device's speaker); samples are
    // already scaled by the monitor volume and the gain.
    void setMonitor(std::function<void(const std::vector<std::int16_t>&)> monitor) { m_monitor = std::move(monitor); }

protected:
    MicrophoneBase(std::string name, Post later);

    virtual void startCapture() = 0;
    bool capturing() const { return m_started; }

    void deliverSamples(const std::vector<std::int16_t>& samples, std::int64_t captureUs);
    void setMuted(bool muted);

private:
    void reportStatusLater();

    std::string m_name;
    Post m_later;
    bool m_muted { false };
    std::string m_codec { "Speex" };
    int m_rate { 8 };
    bool m_loopBack { false };
    double m_monitorVolume { 1 };
    MicrophoneSettings m_settings { .gain = 50, .silenceLevel = 10, .echoSuppression = false, .encodeQuality = 6 };
    bool m_started { false };
    FeedSinks<Sink> m_sinks;
    std::function<void(const std::vector<std::int16_t>&)> m_monitor;
    Lifetime m_lifetime; // the status reported later goes nowhere once the device is gone
};

} // namespace quillo::media
