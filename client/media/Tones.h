#pragma once
// Tones: the three call tones, synthesised rather than shipped as recordings. Each is one
// cycle of its cadence as 16-bit mono samples; ring and wait tones are meant to loop.
//   ring    — the incoming call: 440 + 480 Hz, two short bursts (0.4 s on, 0.2 s off,
//             0.4 s on) then 2 s of quiet
//   wait    — the caller's ringback: 425 Hz, 1 s on, 4 s off
//   hangUp  — the call ended: three short 480 + 620 Hz beeps (0.25 s on, 0.25 s off)

#include <cstdint>
#include <vector>

namespace quillo::media {

class Tones {
public:
    static constexpr int kSampleRate = 16000;

    struct Segment {
        double seconds { 0 };
        std::vector<double> frequencies; // empty = quiet
    };

    static std::vector<Segment> ringCadence();
    static std::vector<Segment> waitCadence();
    static std::vector<Segment> hangUpCadence();

    static std::vector<std::int16_t> render(const std::vector<Segment>& cadence, int sampleRate = kSampleRate);
    static std::vector<std::int16_t> ring(int sampleRate = kSampleRate) { return render(ringCadence(), sampleRate); }
    static std::vector<std::int16_t> wait(int sampleRate = kSampleRate) { return render(waitCadence(), sampleRate); }
    static std::vector<std::int16_t> hangUp(int sampleRate = kSampleRate) { return render(hangUpCadence(), sampleRate); }

    // A RIFF/WAVE file of 16-bit mono samples, for players that take sound files.
    static std::vector<std::uint8_t> wav(const std::vector<std::int16_t>& samples, int sampleRate = kSampleRate);
};

} // namespace quillo::media
