#pragma once
// Gain: the microphone's gain setting 0–100 applied to samples. 50 leaves the sound as it is,
// every 5 steps above or below is 2 dB more or less (100 = +20 dB), and 0 is silence.

#include <cstdint>
#include <span>

namespace quillo::media {

class Gain {
public:
    static double factorFor(double gain);
    // Scales the samples in place, saturating instead of wrapping.
    static void apply(double gain, std::span<std::int16_t> samples);
};

} // namespace quillo::media
