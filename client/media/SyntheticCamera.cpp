/*
 * Paints each picture pixel by pixel from nothing but the current size and a frame counter, so the
 * same counter and size give the same pattern. setSize() may be called between pictures and takes
 * effect at the next nextFrame(), without restarting the counter.
 */
#include "media/SyntheticCamera.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quillo::media {

namespace {

struct Colour {
    std::uint8_t b, g, r;
};

constexpr std::array<Colour, 7> kBars { {
    { 192, 192, 192 },
    { 0, 192, 192 },
    { 192, 192, 0 },
    { 0, 192, 0 },
    { 192, 0, 192 },
    { 0, 0, 192 },
    { 192, 0, 0 },
} };

} // namespace

SyntheticCamera::SyntheticCamera(int width, int height)
{
    setSize(width, height);
}

void SyntheticCamera::setSize(int width, int height)
{
    // Clamped, then the lowest bit is cleared to make the side even: 321 becomes 320. Both limits
    // are even, so the result stays in range.
    m_width = std::clamp(width, 16, 1920) & ~1;
    m_height = std::clamp(height, 16, 1080) & ~1;
}

std::shared_ptr<VideoFrame> SyntheticCamera::nextFrame(std::int64_t captureTimeUs)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->width = m_width;
    frame->height = m_height;
    frame->captureTimeUs = captureTimeUs;
    frame->pixels.resize(static_cast<std::size_t>(m_width) * m_height * 4);

    const std::uint32_t n = m_counter++;
    // At width 320 a bar is 45 wide and seven cover 315 columns; the last five give index 7, which
    // the second modulo below turns into bar 0.
    const int barWidth = std::max(1, m_width / static_cast<int>(kBars.size()));
    const int shift = static_cast<int>(n * 4 % static_cast<std::uint32_t>(m_width));
    const int square = std::max(8, m_height / 6);
    // At least 1, so the modulo below never divides by zero, even when a low, wide limit such as
    // 16 × 1080 makes the square wider than the picture.
    const int travelX = std::max(1, m_width - square);
    const int travelY = std::max(1, m_height - square);
    const int bounceX = static_cast<int>(n * 7 % static_cast<std::uint32_t>(2 * travelX));
    const int bounceY = static_cast<int>(n * 5 % static_cast<std::uint32_t>(2 * travelY));
    // Folds a sawtooth into a there-and-back path. At 320 × 240 the square is 40 and travelX 280;
    // picture 50 has bounceX 350, so squareX is 560 - 350 = 210.
    const int squareX = bounceX < travelX ? bounceX : 2 * travelX - bounceX;
    const int squareY = bounceY < travelY ? bounceY : 2 * travelY - bounceY;

    std::uint8_t* pixel = frame->pixels.data();
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x, pixel += 4) {
            const bool inSquare = x >= squareX && x < squareX + square && y >= squareY && y < squareY + square;
            const Colour c = inSquare ? Colour { 255, 255, 255 }
                                      : kBars[static_cast<std::size_t>((x + shift) % m_width / barWidth) % kBars.size()];
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            pixel[3] = 255;
        }
    }
    // Written last, since painting would cover it.
    FrameStamp::write(*frame, { n, captureTimeUs / 1000 });
    return frame;
}

} // namespace quillo::media
