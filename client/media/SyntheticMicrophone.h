#pragma once
// SyntheticMicrophone: the microphone of tests and of devices without one — a steady sine
// tone at 16 kHz mono, continuous across reads.

#include <cstdint>
#include <vector>

namespace quillo::media {

class SyntheticMicrophone {
public:
    static constexpr int kSampleRate = 16000;

    explicit SyntheticMicrophone(double frequencyHz = 1000, double amplitude = 0.3);

    double frequency() const { return m_frequency; }
    std::vector<std::int16_t> read(int samples);

private:
    double m_frequency;
    double m_amplitude;
    double m_phase { 0 }; // in turns, 0–1
};

} // namespace quillo::media
