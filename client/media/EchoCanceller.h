#pragma once
// EchoCanceller: removes from the microphone's sound the echo of what the speaker played.
// The speaker side (playback) and the microphone side (capture) run on different threads and
// hand over blocks of any length; the canceller works in 10 ms frames at 16 kHz mono.
// The WebRTC audio processing module does the work; speexdsp stands in where it cannot start.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quillo::media {

class EchoCanceller {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameSamples = 160;

    virtual ~EchoCanceller() = default;

    // What the speaker is about to play.
    void playback(std::span<const std::int16_t> samples);
    // Microphone samples; returns them with the echo removed. Output lags input by less than
    // one 10 ms frame, so the total length always matches what went in.
    std::vector<std::int16_t> capture(std::span<const std::int16_t> samples);

    virtual std::string backend() const = 0;

    // The best canceller available: WebRTC, else speexdsp.
    static std::unique_ptr<EchoCanceller> create();
    // The device's one speaker/microphone pair shares one canceller: the playback of every
    // played stream feeds it and the microphone's capture goes through it.
    static std::shared_ptr<EchoCanceller> shared();

protected:
    virtual void farFrame(std::int16_t* frame) = 0;
    virtual void nearFrame(std::int16_t* frame) = 0; // in place

private:
    std::mutex m_mutex;
    std::vector<std::int16_t> m_far;
    std::vector<std::int16_t> m_near;
    std::vector<std::int16_t> m_cleaned;
    bool m_primed { false };
};

} // namespace quillo::media
