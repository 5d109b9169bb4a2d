/*
 * Computes a sine tone sample by sample, keeping the phase between reads so that blocks join
 * without a click.
 */
#include "media/SyntheticMicrophone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::media {

SyntheticMicrophone::SyntheticMicrophone(double frequencyHz, double amplitude)
    : m_frequency(frequencyHz)
    , m_amplitude(std::clamp(amplitude, 0.0, 1.0))
{
}

std::vector<std::int16_t> SyntheticMicrophone::read(int samples)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(0, samples)));
    const double step = m_frequency / kSampleRate;
    for (std::int16_t& sample : out) {
        sample = static_cast<std::int16_t>(std::lround(32767.0 * m_amplitude * std::sin(2 * std::numbers::pi * m_phase)));
        m_phase += step;
        // Keeping only the fraction stops the phase from growing and losing precision. At 1000 Hz
        // the step is 0.0625, so a turn takes 16 samples.
        m_phase -= std::floor(m_phase);
    }
    return out;
}

} // namespace quillo::media
