#include "rtmp/ChunkStream.h"

#include "rtmp/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace quillo::rtmp {

namespace {

// Indexed by header type: type 0 has timestamp, length, type id and stream id (3 + 3 + 1 + 4
// bytes), type 1 drops the stream id, type 2 keeps the timestamp alone and type 3 has nothing.
constexpr std::uint8_t kMessageHeaderSize[4] = { 11, 7, 3, 0 };
constexpr std::uint32_t kExtendedMarker = 0xFFFFFF;
// A new message's buffer starts at most this large and grows with the bytes that really arrive,
// so a peer that announces a long message and sends little makes us hold little.
constexpr std::size_t kInitialReserve = 64 * 1024;

} // namespace

// --- ChunkReader ---------------------------------------------------------------------------------

ChunkReader::ChunkReader(ChunkLimits limits, std::shared_ptr<BufferBudget> budget)
    : m_limits(limits)
    , m_budget(std::move(budget))
{
}

ChunkReader::~ChunkReader()
{
    // A reader that goes in the middle of messages still holds part of the shared budget, which
    // other readers need back.
    for (StreamState& st : m_streams)
        release(st);
}

void ChunkReader::release(StreamState& st)
{
    if (st.charged > 0 && m_budget)
        m_budget->give(st.charged);
    // Zeroed so that a second call gives nothing back twice.
    st.charged = 0;
}

bool ChunkReader::fail(Error error)
{
    // The first error is kept; while it is set, feed() refuses further data.
    if (!m_error)
        m_error = std::move(error);
    return false;
}

ChunkReader::StreamState* ChunkReader::stateFor(std::uint32_t csid)
{
    for (StreamState& st : m_streams)
        if (st.csid == csid)
            return &st;
    return nullptr;
}

std::size_t ChunkReader::bufferedBytes() const
{
    std::size_t n = 0;
    // received returns to 0 when a message completes or is aborted, so the sum covers partial
    // messages only.
    for (const StreamState& st : m_streams)
        n += st.received;
    return n;
}

void ChunkReader::shrink()
{
    for (StreamState& st : m_streams)
        if (st.received == 0)
            st.buffer.reset();
    m_streams.shrink_to_fit();
}

bool ChunkReader::feed(ByteSpan data, const MessageHandler& onMessage)
{
    if (m_error)
        return false;
    // Counted before parsing, so a handler called during this feed sees the whole piece included.
    m_bytesReceived += data.size();
    return feedBytes(data, onMessage);
}

bool ChunkReader::feedBytes(ByteSpan data, const MessageHandler& onMessage)
{
    // Each pass uses as much of data as the current phase can take, so input may be split between
    // calls at any byte.
    while (!data.empty()) {
        switch (m_phase) {
        case Phase::Basic: {
            const std::uint8_t b = static_cast<std::uint8_t>(data[0]);
            data = data.subspan(1);
            m_hdr[m_hdrHave++] = b;
            if (m_hdrHave == 1) {
                m_fmt = b >> 6;
                const std::uint8_t low = b & 0x3F;
                // Low bits of 0 or 1 announce one or two more id bytes; any other value is the id
                // itself.
                m_hdrNeed = low == 0 ? 2 : low == 1 ? 3 : 1;
            }
            if (m_hdrHave < m_hdrNeed)
                break;
            const std::uint8_t low = m_hdr[0] & 0x3F;
            if (low == 0)
                m_csid = 64u + m_hdr[1];
            else if (low == 1)
                m_csid = 64u + m_hdr[1] + 256u * m_hdr[2];
            else
                m_csid = low;
            m_phase = Phase::Header;
            m_hdrHave = 0;
            m_hdrNeed = kMessageHeaderSize[m_fmt];
            // A type 3 chunk has no message header bytes to wait for, so it is handled here and
            // not when more data comes.
            if (m_hdrNeed == 0 && !headerComplete(onMessage))
                return false;
            break;
        }
        case Phase::Header:
        case Phase::ExtTs: {
            const std::size_t n = std::min<std::size_t>(m_hdrNeed - m_hdrHave, data.size());
            // In the ExtTs phase m_hdrHave starts at the message header's size, so the four extra
            // bytes land right behind it.
            std::memcpy(m_hdr.data() + m_hdrHave, data.data(), n);
            m_hdrHave = static_cast<std::uint8_t>(m_hdrHave + n);
            data = data.subspan(n);
            if (m_hdrHave == m_hdrNeed && !headerComplete(onMessage))
                return false;
            break;
        }
        case Phase::Payload:
            if (!consumePayload(data, onMessage))
                return false;
            break;
        }
        if (m_error)
            return false;
    }
    return !m_error;
}

// Called when the message header (m_phase Header) or the extended timestamp (m_phase ExtTs) is
// complete. m_hdr holds the message header (and, in the ExtTs phase, 4 more bytes after it).
bool ChunkReader::headerComplete(const MessageHandler& onMessage)
{
    StreamState* st = stateFor(m_csid);
    const std::uint8_t headerSize = kMessageHeaderSize[m_fmt];

    if (m_phase == Phase::Header) {
        if (!st) {
            if (m_fmt != 0)
                return fail(Error(
                    ErrorCode::ChunkStreamInvalid, "chunk stream " + std::to_string(m_csid) + " starts without a type 0 header"));
            if (m_streams.size() >= m_limits.maxChunkStreams)
                return fail(Error(ErrorCode::TooManyChunkStreams, "too many chunk streams"));
            m_streams.push_back(StreamState {});
            st = &m_streams.back();
            st->csid = m_csid;
        }
        if (st->received > 0 && m_fmt != 3)
            return fail(Error(
                ErrorCode::ChunkStreamInvalid, "new message header inside a message on chunk stream " + std::to_string(m_csid)));
        // Does an extended timestamp follow?
        bool ext = false;
        m_extOptional = false;
        if (m_fmt <= 2) {
            ext = readBe24(m_hdr.data()) == kExtendedMarker;
        } else if (st->extended) {
            // A type 3 chunk after a header with an extended timestamp repeats it; some peers leave
            // it out, so it is taken only if it matches.
            ext = true;
            m_extOptional = true;
        }
        if (ext) {
            m_phase = Phase::ExtTs;
            m_hdrNeed = static_cast<std::uint8_t>(headerSize + 4);
            if (m_hdrHave < m_hdrNeed)
                return true;
        }
    }

    // The whole header is here.
    bool hasExt = m_phase == Phase::ExtTs;
    std::uint32_t extValue = hasExt ? readBe32(m_hdr.data() + headerSize) : 0;
    std::uint8_t pushback[4];
    std::size_t pushbackSize = 0;
    if (hasExt && m_extOptional && extValue != st->tsField) {
        // Not the extended timestamp after all: those 4 bytes are payload (or beyond).
        std::memcpy(pushback, m_hdr.data() + headerSize, 4);
        pushbackSize = 4;
        hasExt = false;
    }

    const bool continuing = st->received > 0;
    switch (m_fmt) {
    case 0: {
        const std::uint32_t ts = hasExt ? extValue : readBe24(m_hdr.data());
        st->timestamp = ts;
        st->tsField = ts;
        st->length = readBe24(m_hdr.data() + 3);
        st->typeId = m_hdr[6];
        st->streamId = readLe32(m_hdr.data() + 7);
        st->extended = hasExt;
        st->seen = true;
        break;
    }
    case 1:
    case 2: {
        const std::uint32_t delta = hasExt ? extValue : readBe24(m_hdr.data());
        st->timestamp += delta;
        st->tsField = delta;
        if (m_fmt == 1) {
            st->length = readBe24(m_hdr.data() + 3);
            st->typeId = m_hdr[6];
        }
        st->extended = hasExt;
        break;
    }
    default:
        if (!continuing) {
            // A new message with the previous header's values: its delta is the last timestamp
            // field (for a type 0 header, the absolute timestamp, as the RTMP 1.0 document has it; FFmpeg agrees).
            st->timestamp += st->tsField;
        }
        break;
    }

    m_current = st;
    m_phase = Phase::Payload;
    m_hdrHave = 0;
    m_hdrNeed = 1;
    if (!continuing && !startMessage(*st))
        return false;
    m_chunkLeft = std::min(m_chunkSize, st->length - st->received);
    if (m_chunkLeft == 0) {
        // An empty message is complete at once.
        m_phase = Phase::Basic;
        if (!finishMessage(*st, onMessage))
            return false;
    }
    if (pushbackSize > 0)
        return feedBytes(ByteSpan(reinterpret_cast<const std::byte*>(pushback), pushbackSize), onMessage);
    return true;
}

bool ChunkReader::startMessage(StreamState& st)
{
    if (st.length > m_limits.maxMessageSize)
        return fail(Error(ErrorCode::MessageTooLarge, "message of " + std::to_string(st.length) + " bytes"));
    // Undone by finishMessage() or by an abort, so m_pending is the number of messages begun but
    // not ended.
    if (++m_pending > m_limits.maxPendingMessages)
        return fail(Error(ErrorCode::TooManyChunkStreams, "too many partial messages"));
    // Any other use count means that someone still holds the last payload. Writing into it would
    // change a message already handed out, so a new buffer is made.
    if (!st.buffer || st.buffer.use_count() != 1)
        st.buffer = std::make_shared<Bytes>();
    // The last other owner may have let go on another thread: see its reads before writing.
    std::atomic_thread_fence(std::memory_order_acquire);
    st.buffer->clear();
    st.buffer->reserve(std::min<std::size_t>(st.length, kInitialReserve));
    st.received = 0;
    return true;
}

bool ChunkReader::consumePayload(ByteSpan& data, const MessageHandler& onMessage)
{
    StreamState& st = *m_current;
    const std::size_t n = std::min<std::size_t>(m_chunkLeft, data.size());
    st.buffer->insert(st.buffer->end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    data = data.subspan(n);
    st.received += static_cast<std::uint32_t>(n);
    m_chunkLeft -= static_cast<std::uint32_t>(n);
    // Bytes that wait in a partial message count against the shared budget until it completes;
    // a message of one chunk costs it nothing.
    if (m_budget && st.received < st.length && st.received > st.charged) {
        // Charges only the growth since the last charge. If 300 bytes arrive in whole chunks of
        // 128, 128 are taken twice, the last 44 complete the message uncharged, and
        // finishMessage() gives 256 back.
        const std::uint32_t more = st.received - st.charged;
        // A refused take leaves charged as it was, so release() later returns exactly what was
        // taken.
        if (!m_budget->take(more))
            return fail(Error(ErrorCode::BufferBudgetSpent, "the server holds too many partial messages"));
        st.charged = st.received;
    }
    if (m_chunkLeft == 0) {
        m_phase = Phase::Basic;
        if (st.received == st.length)
            return finishMessage(st, onMessage);
    }
    return true;
}

bool ChunkReader::finishMessage(StreamState& st, const MessageHandler& onMessage)
{
    --m_pending;
    st.received = 0;
    release(st);
    Message message;
    message.typeId = st.typeId;
    message.streamId = st.streamId;
    message.timestamp = st.timestamp;
    message.chunkStreamId = st.csid;
    message.payload = st.buffer;
    if ((message.typeId == MessageType::SetChunkSize || message.typeId == MessageType::Abort) && !applyControl(message))
        return false;
    const std::uint32_t csid = st.csid;
    onMessage(std::move(message));
    message.payload.reset();
    // Reuse the buffer for the next message unless someone kept it.
    if (StreamState* again = stateFor(csid); again && again->buffer && again->buffer.use_count() != 1)
        again->buffer.reset();
    return !m_error;
}

bool ChunkReader::applyControl(const Message& message)
{
    const ByteSpan body = message.body();
    if (body.size() < 4)
        return fail(Error(ErrorCode::ProtocolViolation, "short control message"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
    const std::uint32_t value = readBe32(p);
    if (message.typeId == MessageType::SetChunkSize) {
        // The top bit must be clear, and a size of 0 would give chunks that carry nothing.
        if ((value & 0x80000000u) || value == 0 || value > m_limits.maxChunkSize)
            return fail(Error(ErrorCode::ChunkSizeInvalid, "chunk size " + std::to_string(value)));
        m_chunkSize = value;
    } else if (StreamState* st = stateFor(value); st && st->received > 0) {
        // Reached only for a partial message; an abort for an idle or unknown chunk stream does
        // nothing. The header fields stay, so the next message there may still use a shortened
        // header.
        st->received = 0;
        release(*st);
        if (st->buffer)
            st->buffer->clear();
        --m_pending;
    }
    return true;
}

// --- ChunkWriter ---------------------------------------------------------------------------------

void ChunkWriter::setChunkSize(std::uint32_t size)
{
    m_chunkSize = std::clamp<std::uint32_t>(size, 1, kMaxChunkSize);
}

// fresh reports that there is no earlier header to build on. The reference may go stale when a
// later call adds a chunk stream.
ChunkWriter::StreamState& ChunkWriter::stateFor(std::uint32_t csid, bool& fresh)
{
    for (StreamState& st : m_streams) {
        if (st.csid == csid) {
            fresh = false;
            return st;
        }
    }
    fresh = true;
    m_streams.push_back(StreamState {});
    m_streams.back().csid = csid;
    return m_streams.back();
}

namespace {

// Expects a csid of at least 2, which writeChunks() ensures. Ids up to 63 take one byte, up to 319
// two, and larger ones three with the low byte first: 320 is stored as 256, in the bytes 00 01.
std::size_t putBasicHeader(std::uint8_t* p, std::uint8_t fmt, std::uint32_t csid)
{
    if (csid >= 2 && csid <= 63) {
        p[0] = static_cast<std::uint8_t>((fmt << 6) | csid);
        return 1;
    }
    const std::uint32_t v = csid - 64;
    if (csid <= 319) {
        p[0] = static_cast<std::uint8_t>(fmt << 6);
        p[1] = static_cast<std::uint8_t>(v);
        return 2;
    }
    p[0] = static_cast<std::uint8_t>((fmt << 6) | 1);
    p[1] = static_cast<std::uint8_t>(v & 0xFF);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    return 3;
}

} // namespace

template <class AppendBody>
void ChunkWriter::writeChunks(OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId,
    std::uint32_t timestamp, std::size_t length, const AppendBody& appendBody)
{
    csid = std::clamp<std::uint32_t>(csid, 2, ChunkStreamId::Max);
    const std::uint32_t len = static_cast<std::uint32_t>(std::min<std::size_t>(length, 0xFFFFFF));
    bool fresh = false;
    StreamState& st = stateFor(csid, fresh);
    std::uint8_t fmt = 0;
    std::uint32_t field = timestamp;
    if (!fresh && streamId == st.streamId && timestamp >= st.timestamp) {
        const std::uint32_t delta = timestamp - st.timestamp;
        field = delta;
        if (len != st.length || typeId != st.typeId)
            fmt = 1;
        else if (st.hasDelta && delta == st.delta)
            fmt = 3;
        else
            fmt = 2;
    }
    const bool ext = field >= kExtendedMarker;

    std::uint8_t hdr[18];
    std::size_t n = putBasicHeader(hdr, fmt, csid);
    if (fmt <= 2) {
        writeBe24(hdr + n, ext ? kExtendedMarker : field);
        n += 3;
    }
    if (fmt <= 1) {
        writeBe24(hdr + n, len);
        hdr[n + 3] = typeId;
        n += 4;
    }
    if (fmt == 0) {
        writeLe32(hdr + n, streamId);
        n += 4;
    }
    if (ext) {
        writeBe32(hdr + n, field);
        n += 4;
    }
    out.append(hdr, n);

    // Continuation chunks: a type 3 basic header, repeating the extended timestamp if any.
    std::uint8_t cont[7];
    std::size_t contSize = putBasicHeader(cont, 3, csid);
    if (ext) {
        writeBe32(cont + contSize, field);
        contSize += 4;
    }
    std::size_t offset = 0;
    while (offset < len) {
        const std::size_t piece = std::min<std::size_t>(m_chunkSize, len - offset);
        if (offset > 0)
            out.append(cont, contSize);
        appendBody(offset, piece);
        offset += piece;
    }

    st.timestamp = timestamp;
    st.length = len;
    st.typeId = typeId;
    st.streamId = streamId;
    st.hasDelta = fmt != 0;
    st.delta = fmt != 0 ? field : 0;
}

void ChunkWriter::write(
    OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp, ByteSpan body)
{
    writeChunks(out, csid, typeId, streamId, timestamp, body.size(),
        [&](std::size_t offset, std::size_t n) { out.append(body.subspan(offset, n)); });
}

void ChunkWriter::write(OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId,
    std::uint32_t timestamp, const SharedBytes& body)
{
    const std::size_t size = body ? body->size() : 0;
    writeChunks(out, csid, typeId, streamId, timestamp, size,
        [&](std::size_t offset, std::size_t n) { out.appendShared(body, offset, n); });
}

// --- Control messages ----------------------------------------------------------------------------

namespace control {

namespace {
Bytes u32(std::uint32_t v)
{
    Bytes b(4);
    writeBe32(reinterpret_cast<std::uint8_t*>(b.data()), v);
    return b;
}
} // namespace

Bytes setChunkSize(std::uint32_t size)
{
    return u32(size & 0x7FFFFFFF);
}
Bytes abort(std::uint32_t csid)
{
    return u32(csid);
}
Bytes acknowledgement(std::uint32_t sequence)
{
    return u32(sequence);
}
Bytes windowAckSize(std::uint32_t size)
{
    return u32(size);
}
Bytes setPeerBandwidth(std::uint32_t size, std::uint8_t limitType)
{
    Bytes b = u32(size);
    b.push_back(std::byte { limitType });
    return b;
}
Bytes userControl(std::uint16_t event, std::uint32_t value)
{
    Bytes b(6);
    auto* p = reinterpret_cast<std::uint8_t*>(b.data());
    writeBe16(p, event);
    writeBe32(p + 2, value);
    return b;
}
Bytes setBufferLength(std::uint32_t streamId, std::uint32_t millis)
{
    Bytes b = userControl(UserControlEvent::SetBufferLength, streamId);
    b.resize(10);
    writeBe32(reinterpret_cast<std::uint8_t*>(b.data()) + 6, millis);
    return b;
}

std::optional<std::uint32_t> readU32(ByteSpan body, std::size_t offset)
{
    // A body too short for the field gives nullopt, so callers can tell it from a value of 0.
    if (body.size() < offset + 4)
        return std::nullopt;
    return readBe32(body.data() + offset);
}
std::optional<std::uint16_t> readU16(ByteSpan body, std::size_t offset)
{
    if (body.size() < offset + 2)
        return std::nullopt;
    return readBe16(body.data() + offset);
}

} // namespace control

} // namespace quillo::rtmp
