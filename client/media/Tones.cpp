/*
 * Turns cadences, lists of timed segments with their frequencies, into sound in two steps: render
 * sums one sine per frequency into 16-bit samples, and wav puts a RIFF header before such samples.
 * Both steps must get the same sample rate, or the file plays at the wrong speed and pitch.
 * Nothing is kept between calls.
 */
#include "media/Tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::media {

std::vector<Tones::Segment> Tones::ringCadence()
{
    return { { 0.4, { 440, 480 } }, { 0.2, {} }, { 0.4, { 440, 480 } }, { 2.0, {} } };
}

std::vector<Tones::Segment> Tones::waitCadence()
{
    return { { 1.0, { 425 } }, { 4.0, {} } };
}

std::vector<Tones::Segment> Tones::hangUpCadence()
{
    std::vector<Segment> cadence;
    for (int beep = 0; beep < 3; ++beep) {
        cadence.push_back({ 0.25, { 480, 620 } });
        cadence.push_back({ 0.25, {} });
    }
    return cadence;
}

std::vector<std::int16_t> Tones::render(const std::vector<Segment>& cadence, int sampleRate)
{
    std::vector<std::int16_t> out;
    const int ramp = sampleRate / 200; // 5 ms fades keep the bursts from clicking
    for (const Segment& segment : cadence) {
        const int count = static_cast<int>(std::lround(segment.seconds * sampleRate));
        // The frequencies share a peak of 0.4: two get 0.2 each, so even where their crests meet
        // the sum stays within 16 bits.
        const double amplitude = segment.frequencies.empty() ? 0 : 0.4 / static_cast<double>(segment.frequencies.size());
        for (int i = 0; i < count; ++i) {
            double value = 0;
            for (double f : segment.frequencies)
                value += std::sin(2 * std::numbers::pi * f * i / sampleRate);
            // Rises from 0 at the first sample and falls to 0 at the last. At 16000 Hz the ramp is
            // 80 samples, so sample 40 has half the volume.
            const double fade = std::min({ 1.0, static_cast<double>(i) / ramp, static_cast<double>(count - 1 - i) / ramp });
            out.push_back(static_cast<std::int16_t>(std::lround(32767.0 * amplitude * value * std::max(0.0, fade))));
        }
    }
    return out;
}

std::vector<std::uint8_t> Tones::wav(const std::vector<std::int16_t>& samples, int sampleRate)
{
    std::vector<std::uint8_t> out;
    auto text = [&](const char* four) { out.insert(out.end(), four, four + 4); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    text("RIFF");
    // The RIFF size leaves out the 8 bytes up to and including itself: 44 header bytes give 36.
    u32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(static_cast<std::uint32_t>(sampleRate));
    // Bytes per second, at two bytes a sample; the next two fields are bytes per sample and bits
    // per sample.
    u32(static_cast<std::uint32_t>(sampleRate) * 2);
    u16(2);
    u16(16);
    text("data");
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(static_cast<std::uint16_t>(s));
    return out;
}

} // namespace quillo::media
