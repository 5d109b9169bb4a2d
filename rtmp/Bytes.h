// Byte buffers shared by the whole library.
//
// Bytes        an owned, growable byte vector.
// SharedBytes  an immutable, reference-counted message body. A received audio/video/data message
//              arrives as SharedBytes, and the same SharedBytes can be handed to any number of
//              sessions' send functions: each session writes its own chunk headers and refers to
//              the body without copying or re-encoding it (the relay case: one publisher, many
//              players).
// OutputBuffer what a session wants to send: a list of segments, each either bytes that the
//              buffer owns (headers, control and command messages) or a slice of a SharedBytes.
//              A transport writes the segments in order (scatter/gather), or flattens them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quillo::rtmp {

using Bytes = std::vector<std::byte>;
using SharedBytes = std::shared_ptr<const Bytes>;
using ByteSpan = std::span<const std::byte>;

inline SharedBytes makeShared(Bytes bytes)
{
    return std::make_shared<const Bytes>(std::move(bytes));
}
inline SharedBytes makeShared(ByteSpan bytes)
{
    return std::make_shared<const Bytes>(bytes.begin(), bytes.end());
}

inline ByteSpan asBytes(std::string_view text)
{
    return { reinterpret_cast<const std::byte*>(text.data()), text.size() };
}
inline std::string_view asText(ByteSpan bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

class OutputBuffer {
public:
    // Slices of a SharedBytes shorter than this are copied: a reference costs more than the copy.
    static constexpr std::size_t kShareThreshold = 256;

    struct Segment {
        SharedBytes owner; // null: the bytes lie in this buffer's own storage
        std::size_t offset = 0; // into owner, or into the own storage
        std::size_t length = 0;
    };

    // Copies bytes into the buffer.
    void append(ByteSpan bytes);
    void append(const void* data, std::size_t size) { append(ByteSpan(static_cast<const std::byte*>(data), size)); }
    // Refers to owner[offset, offset + length) without copying (copies when short).
    void appendShared(const SharedBytes& owner, std::size_t offset, std::size_t length);
    // Moves all of other's segments to the end of this buffer; other becomes empty.
    void appendBuffer(OutputBuffer&& other);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear();

    std::size_t segmentCount() const { return m_segments.size(); }
    const Segment& segment(std::size_t i) const { return m_segments[i]; }
    ByteSpan segmentBytes(std::size_t i) const;
    // All bytes in order, in one vector.
    Bytes flatten() const;

private:
    Bytes m_own;
    std::vector<Segment> m_segments;
    std::size_t m_size = 0;
};

// A parsed RTMP message: what the chunk stream assembles and the sessions pass around.
struct Message {
    std::uint8_t typeId = 0; // see MessageType in ChunkStream.h
    std::uint32_t streamId = 0; // message stream id (0 = the NetConnection)
    std::uint32_t timestamp = 0; // milliseconds, absolute, wraps at 2^32
    std::uint32_t chunkStreamId = 0;
    SharedBytes payload; // never null for a received message

    ByteSpan body() const { return payload ? ByteSpan(*payload) : ByteSpan(); }
};

} // namespace quillo::rtmp
