#pragma once
// Helpers that look at decoded sound the way a listener would: which frequency is loudest.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace quillo::media::test {

// Power of one frequency in the samples (Goertzel).
inline double powerAt(std::span<const std::int16_t> samples, double frequency, int sampleRate = 16000)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0;
    double beforePrevious = 0;
    for (std::int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

inline double rms(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (std::int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace quillo::media::test
