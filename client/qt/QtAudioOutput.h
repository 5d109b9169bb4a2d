#pragma once
// QtAudioOutput: a played stream's sound on the speaker through QAudioSink. Decoded 16 kHz mono
// blocks go into a small jitter buffer (playback starts once 60 ms are there and never lags more
// than 200 ms behind); what is played is also handed to the echo canceller as the far end, so
// that the microphone does not send it back. Without a sound device (as on a server) the sound is
// dropped as it comes; nothing fails. Listeners hear every block any output is given, at its
// volume, device or not: a level meter's input, and how tests hear a call.

#include "media/EchoCanceller.h"
#include "media/MediaFeeds.h"
#include "platform/Media.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace quillo {

class QtAudioOutput final : public SoundOutput {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kStartSamples = kSampleRate * 60 / 1000;
    static constexpr int kMaxSamples = kSampleRate * 200 / 1000;

    explicit QtAudioOutput(std::shared_ptr<media::EchoCanceller> echo = media::EchoCanceller::shared());
    ~QtAudioOutput() override;
    QtAudioOutput(const QtAudioOutput&) = delete;
    QtAudioOutput& operator=(const QtAudioOutput&) = delete;

    void setVolume(double volume) override; // 0–1
    double volume() const { return m_volume; }
    void play(const std::vector<std::int16_t>& samples) override;

    using Listener = std::function<void(const std::vector<std::int16_t>& samples)>;
    [[nodiscard]] static media::FeedHandle addListener(Listener listener);

    // Whether a sound device is playing.
    bool active() const { return m_output != nullptr; }
    std::size_t buffered() const { return m_buffer.size(); }

private:
    void open();
    void pump();

    std::shared_ptr<media::EchoCanceller> m_echo;
    double m_volume { 1 };
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_output { nullptr };
    std::deque<std::int16_t> m_buffer;
    bool m_playing { false }; // false while filling up to kStartSamples
    QTimer m_pump;
};

} // namespace quillo
