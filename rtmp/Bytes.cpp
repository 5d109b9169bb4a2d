/*
 * Collects outgoing bytes as an ordered list of segments, each a range of the buffer's own storage
 * or a slice of a shared body. Own segments are kept as offsets, so they survive a reallocation of
 * m_own, while spans from segmentBytes() may not. Each append keeps m_size equal to the sum of the
 * segment lengths.
 */
#include "rtmp/Bytes.h"

namespace quillo::rtmp {

void OutputBuffer::append(ByteSpan bytes)
{
    if (bytes.empty())
        return;
    const std::size_t offset = m_own.size();
    m_own.insert(m_own.end(), bytes.begin(), bytes.end());
    // Merge with the previous segment when it ends where these bytes start in the own storage.
    if (!m_segments.empty()) {
        Segment& last = m_segments.back();
        if (!last.owner && last.offset + last.length == offset) {
            last.length += bytes.size();
            m_size += bytes.size();
            return;
        }
    }
    m_segments.push_back(Segment { nullptr, offset, bytes.size() });
    m_size += bytes.size();
}

void OutputBuffer::appendShared(const SharedBytes& owner, std::size_t offset, std::size_t length)
{
    if (length == 0 || !owner)
        return;
    // A short slice becomes own bytes, so it can merge with a header written just before it.
    if (length < kShareThreshold) {
        append(ByteSpan(owner->data() + offset, length));
        return;
    }
    if (!m_segments.empty()) {
        Segment& last = m_segments.back();
        // Adjoining slices of one owner become one: [0, 4096) and [4096, 8192) are kept as [0,
        // 8192).
        if (last.owner == owner && last.offset + last.length == offset) {
            last.length += length;
            m_size += length;
            return;
        }
    }
    m_segments.push_back(Segment { owner, offset, length });
    m_size += length;
}

void OutputBuffer::appendBuffer(OutputBuffer&& other)
{
    if (other.empty())
        return;
    if (empty()) {
        *this = std::move(other);
        // Moving leaves other's m_size as it was, so it must be reset.
        other.clear();
        return;
    }
    for (std::size_t i = 0; i < other.m_segments.size(); ++i) {
        Segment& seg = other.m_segments[i];
        // Shared segments pass on their reference; own bytes are copied, because their offsets
        // refer to other's storage.
        if (seg.owner)
            appendShared(seg.owner, seg.offset, seg.length);
        else
            append(other.segmentBytes(i));
    }
    other.clear();
}

void OutputBuffer::clear()
{
    m_own.clear();
    m_segments.clear();
    m_size = 0;
}

ByteSpan OutputBuffer::segmentBytes(std::size_t i) const
{
    const Segment& seg = m_segments[i];
    if (seg.owner)
        return ByteSpan(seg.owner->data() + seg.offset, seg.length);
    return ByteSpan(m_own.data() + seg.offset, seg.length);
}

Bytes OutputBuffer::flatten() const
{
    Bytes out;
    out.reserve(m_size);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        ByteSpan s = segmentBytes(i);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

} // namespace quillo::rtmp
