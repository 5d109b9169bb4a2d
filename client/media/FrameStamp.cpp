/*
 * Draws 96 bits into the top of a BGRA picture as square blocks and reads them back. write() and
 * read() depend on the same block size, bit order and check, so a change to the layout must be
 * made on both sides.
 */
#include "media/FrameStamp.h"

#include <array>

namespace quillo::media {

namespace {

constexpr int kBlocksPerRow = 32;
constexpr int kRows = 3;
constexpr int kBits = kBlocksPerRow * kRows; // 32 counter + 48 time + 16 check

int blockSize(int width)
{
    // The division rounds down: a width of 350 gives blocks of 10 pixels and leaves 30 columns at
    // the right without stamp.
    return width / kBlocksPerRow;
}

std::uint16_t check(std::uint32_t counter, std::uint64_t time)
{
    // CRC-16/CCITT over the ten payload bytes.
    std::array<std::uint8_t, 10> bytes {};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(time >> (40 - 8 * i));
    // The start value must not be 0. An all-black top edge reads as counter 0, time 0 and check 0,
    // which would then pass as a valid stamp.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The highest bit of each number comes first, which lets read() rebuild it by shifting bits in
// from the right.
bool bitAt(std::uint32_t counter, std::uint64_t time, std::uint16_t crc, int index)
{
    if (index < 32)
        return (counter >> (31 - index)) & 1;
    if (index < 80)
        return (time >> (47 - (index - 32))) & 1;
    return (crc >> (15 - (index - 80))) & 1;
}

bool fits(const VideoFrame& frame)
{
    // The buffer test covers the pointer walks in write() and read(), which check no bounds
    // themselves.
    const int size = blockSize(frame.width);
    return size >= 2 && frame.height >= size * kRows
        && frame.pixels.size() >= static_cast<std::size_t>(frame.width) * frame.height * 4;
}

} // namespace

int FrameStamp::height(int width)
{
    return blockSize(width) * kRows;
}

void FrameStamp::write(VideoFrame& frame, const FrameStamp& stamp)
{
    if (!fits(frame))
        return;
    const int size = blockSize(frame.width);
    // A negative time does not survive the cut to 48 bits: -1 reads back as 281474976710655.
    const auto time = static_cast<std::uint64_t>(stamp.captureTimeMs) & 0xFFFFFFFFFFFFull;
    const std::uint16_t crc = check(stamp.counter, time);
    for (int index = 0; index < kBits; ++index) {
        const std::uint8_t level = bitAt(stamp.counter, time, crc, index) ? 255 : 0;
        const int x0 = (index % kBlocksPerRow) * size;
        const int y0 = (index / kBlocksPerRow) * size;
        for (int y = y0; y < y0 + size; ++y) {
            std::uint8_t* row = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x0) * 4;
            for (int x = 0; x < size; ++x, row += 4) {
                row[0] = row[1] = row[2] = level;
                row[3] = 255;
            }
        }
    }
}

std::optional<FrameStamp> FrameStamp::read(const VideoFrame& frame)
{
    if (!fits(frame))
        return std::nullopt;
    const int size = blockSize(frame.width);
    // A block of 10 pixels gives an inset of 2 and a sample of 6 by 6; blocks of 2 or 3 pixels
    // give 0 and are read whole.
    const int inset = size / 4; // the block's middle, away from edges the codec smears
    std::uint32_t counter = 0;
    std::uint64_t time = 0;
    std::uint16_t crc = 0;
    for (int index = 0; index < kBits; ++index) {
        const int x0 = (index % kBlocksPerRow) * size + inset;
        const int y0 = (index / kBlocksPerRow) * size + inset;
        int sum = 0;
        int count = 0;
        for (int y = y0; y < y0 + size - 2 * inset; ++y) {
            const std::uint8_t* pixel = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x0) * 4;
            for (int x = 0; x < size - 2 * inset; ++x, pixel += 4, ++count)
                sum += pixel[0] + pixel[1] + pixel[2];
        }
        // The block is white when its mean level is above 128. For 36 pixels the sum must exceed
        // 13824 of a possible 27540.
        const bool bit = sum > count * 3 * 128;
        if (index < 32)
            counter = (counter << 1) | bit;
        else if (index < 80)
            time = (time << 1) | bit;
        else
            crc = static_cast<std::uint16_t>((crc << 1) | bit);
    }
    if (crc != check(counter, time))
        return std::nullopt;
    return FrameStamp { counter, static_cast<std::int64_t>(time) };
}

} // namespace quillo::media
