/*
 * Turns the gain setting into a linear factor and multiplies 16-bit samples by it.
 */
#include "media/Gain.h"

#include <algorithm>
#include <cmath>

namespace quillo::media {

double Gain::factorFor(double gain)
{
    gain = std::clamp(gain, 0.0, 100.0);
    // Without this case the formula would turn 0 into a factor of 0.1, not silence.
    if (gain <= 0)
        return 0;
    return std::pow(10.0, (gain - 50.0) * 0.4 / 20.0);
}

void Gain::apply(double gain, std::span<std::int16_t> samples)
{
    const double factor = factorFor(gain);
    if (factor == 1.0)
        return;
    for (std::int16_t& sample : samples)
        sample = static_cast<std::int16_t>(std::clamp(std::lround(sample * factor), -32768L, 32767L));
}

} // namespace quillo::media
