// The RTMP chunk stream (Adobe RTMP 1.0 document, sections 5.3 and 5.4): splitting messages into
// chunks and assembling them again, plus the protocol control messages that act on it.
//
// ChunkReader is fed raw bytes in pieces of any size and hands out complete messages. It keeps
// per-chunk-stream header state (formats 0-3), handles chunk stream ids 2-65599, extended
// timestamps (also on type 3 chunks, and tolerates peers that leave them out there), interleaved
// messages on several chunk streams, Set Chunk Size and Abort. Everything the peer can make it
// hold is bounded by ChunkLimits: the chunk size, one message's length, the number of chunk
// streams it tracks and of partial messages in progress; the bytes of partial messages also by a
// BufferBudget shared with other readers, when given one.
//
// ChunkWriter turns messages into chunks with the smallest header each allows, appending to an
// OutputBuffer; a body given as SharedBytes is referenced, not copied.
//
// Neither class knows about acknowledgements, bandwidth or user control messages: the sessions do
// (see the helpers at the end of this file for their wire form).
#pragma once

#include "rtmp/BufferBudget.h"
#include "rtmp/Bytes.h"
#include "rtmp/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::rtmp {

// Message type ids (Adobe RTMP 1.0 document, sections 5.4, 6.2, 7.1).
namespace MessageType {
inline constexpr std::uint8_t SetChunkSize = 1;
inline constexpr std::uint8_t Abort = 2;
inline constexpr std::uint8_t Acknowledgement = 3;
inline constexpr std::uint8_t UserControl = 4;
inline constexpr std::uint8_t WindowAckSize = 5;
inline constexpr std::uint8_t SetPeerBandwidth = 6;
inline constexpr std::uint8_t Audio = 8;
inline constexpr std::uint8_t Video = 9;
inline constexpr std::uint8_t DataAmf3 = 15;
inline constexpr std::uint8_t SharedObjectAmf3 = 16;
inline constexpr std::uint8_t CommandAmf3 = 17;
inline constexpr std::uint8_t DataAmf0 = 18;
inline constexpr std::uint8_t SharedObjectAmf0 = 19;
inline constexpr std::uint8_t CommandAmf0 = 20;
inline constexpr std::uint8_t Aggregate = 22;
} // namespace MessageType

// User control event types (section 7.1.7).
namespace UserControlEvent {
inline constexpr std::uint16_t StreamBegin = 0;
inline constexpr std::uint16_t StreamEof = 1;
inline constexpr std::uint16_t StreamDry = 2;
inline constexpr std::uint16_t SetBufferLength = 3;
inline constexpr std::uint16_t StreamIsRecorded = 4;
inline constexpr std::uint16_t PingRequest = 6;
inline constexpr std::uint16_t PingResponse = 7;
} // namespace UserControlEvent

// Conventional chunk stream ids for what we send (any id 3-65599 would do).
namespace ChunkStreamId {
inline constexpr std::uint32_t Control = 2; // protocol control and user control messages
inline constexpr std::uint32_t Command = 3; // NetConnection commands
inline constexpr std::uint32_t Data = 5; // data messages and stream commands
inline constexpr std::uint32_t Audio = 6;
inline constexpr std::uint32_t Video = 7;
inline constexpr std::uint32_t Max = 65599;
} // namespace ChunkStreamId

inline constexpr std::uint32_t kDefaultChunkSize = 128;
inline constexpr std::uint32_t kMaxChunkSize = 0x7FFFFFFF; // the wire limit (31 bits)

struct ChunkLimits {
    std::uint32_t maxChunkSize = 65536; // a larger Set Chunk Size from the peer is fatal
    std::uint32_t maxMessageSize = 4 * 1024 * 1024; // a longer message is fatal
    std::uint32_t maxChunkStreams = 64; // distinct chunk stream ids the peer may use
    std::uint32_t maxPendingMessages = 16; // partial messages in progress at once
};

class ChunkReader {
public:
    // Bytes of partial messages are taken from budget while they wait (none: no shared cap).
    explicit ChunkReader(ChunkLimits limits = {}, std::shared_ptr<BufferBudget> budget = {});
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // Called for every complete message, in order of completion. The payload is shared: a listener
    // that keeps it may; the reader reuses the buffer only when no one else holds it.
    using MessageHandler = std::function<void(Message&&)>;

    // Parses data, calling onMessage for each message completed. Returns false on the first fatal
    // error, which is then sticky (error() has it; later calls do nothing and return false).
    // Protocol control messages 1 (Set Chunk Size) and 2 (Abort) take effect at once inside the
    // reader, and are also handed out like any other message.
    bool feed(ByteSpan data, const MessageHandler& onMessage);

    const std::optional<Error>& error() const { return m_error; }
    std::uint32_t chunkSize() const { return m_chunkSize; }
    // Total bytes fed so far, for acknowledgements (wraps at 2^32 as on the wire).
    std::uint64_t bytesReceived() const { return m_bytesReceived; }
    // Bytes held in partial messages right now.
    std::size_t bufferedBytes() const;
    // Frees the buffers kept for reuse (an idle connection's memory).
    void shrink();
    // Changes how long a message and how many partial ones may be from the next header on
    // (e.g. small before the peer is trusted).
    void setMessageLimits(std::uint32_t maxMessageSize, std::uint32_t maxPendingMessages)
    {
        m_limits.maxMessageSize = maxMessageSize;
        m_limits.maxPendingMessages = maxPendingMessages;
    }

private:
    struct StreamState {
        std::uint32_t csid = 0;
        bool seen = false; // a header has been received on this id
        std::uint32_t timestamp = 0; // of the current/last message
        std::uint32_t tsField = 0; // the last header's timestamp or delta (24-bit or extended)
        std::uint32_t length = 0;
        std::uint8_t typeId = 0;
        std::uint32_t streamId = 0;
        bool extended = false; // last header carried an extended timestamp
        std::uint32_t received = 0; // bytes of the current message so far
        std::uint32_t charged = 0; // of those, taken from the shared budget
        std::shared_ptr<Bytes> buffer;
    };

    enum class Phase : std::uint8_t { Basic, Header, ExtTs, Payload };

    StreamState* stateFor(std::uint32_t csid);
    bool fail(Error error);
    bool headerComplete(const MessageHandler& onMessage);
    bool startMessage(StreamState& st);
    bool consumePayload(ByteSpan& data, const MessageHandler& onMessage);
    bool finishMessage(StreamState& st, const MessageHandler& onMessage);
    bool applyControl(const Message& message);
    bool feedBytes(ByteSpan data, const MessageHandler& onMessage);
    void release(StreamState& st);

    ChunkLimits m_limits;
    std::shared_ptr<BufferBudget> m_budget;
    std::uint32_t m_chunkSize = kDefaultChunkSize;
    std::vector<StreamState> m_streams;
    std::optional<Error> m_error;
    std::uint64_t m_bytesReceived = 0;

    Phase m_phase = Phase::Basic;
    std::array<std::uint8_t, 18> m_hdr {};
    std::uint8_t m_hdrHave = 0;
    std::uint8_t m_hdrNeed = 1;
    std::uint8_t m_fmt = 0;
    std::uint32_t m_csid = 0;
    bool m_extOptional = false; // a type 3 chunk that may or may not carry the extended field
    StreamState* m_current = nullptr;
    std::uint32_t m_chunkLeft = 0; // payload bytes left in the current chunk
    std::uint32_t m_pending = 0; // chunk streams with a partial message
};

class ChunkWriter {
public:
    ChunkWriter() = default;

    std::uint32_t chunkSize() const { return m_chunkSize; }
    // Only the size that later chunks use; the caller sends the Set Chunk Size message first.
    void setChunkSize(std::uint32_t size);

    // Appends message as chunks on chunk stream csid. body may be shared (referenced) or not.
    void write(OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp,
        ByteSpan body);
    void write(OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp,
        const SharedBytes& body);

    // Forgets the header state of every chunk stream (next message on each uses format 0).
    void reset() { m_streams.clear(); }

private:
    struct StreamState {
        std::uint32_t csid = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t streamId = 0;
        std::uint8_t typeId = 0;
        bool hasDelta = false; // last header was format 1, 2 or 3 (so the delta is well defined)
    };
    StreamState& stateFor(std::uint32_t csid, bool& fresh);
    template <class AppendBody>
    void writeChunks(OutputBuffer& out, std::uint32_t csid, std::uint8_t typeId, std::uint32_t streamId, std::uint32_t timestamp,
        std::size_t length, const AppendBody& appendBody);

    std::uint32_t m_chunkSize = kDefaultChunkSize;
    std::vector<StreamState> m_streams;
};

// Wire bodies of protocol control and user control messages (big-endian fields).
namespace control {
Bytes setChunkSize(std::uint32_t size);
Bytes abort(std::uint32_t csid);
Bytes acknowledgement(std::uint32_t sequence);
Bytes windowAckSize(std::uint32_t size);
// limitType: 0 hard, 1 soft, 2 dynamic.
Bytes setPeerBandwidth(std::uint32_t size, std::uint8_t limitType);
Bytes userControl(std::uint16_t event, std::uint32_t value);
Bytes setBufferLength(std::uint32_t streamId, std::uint32_t millis);

// Reads a 4-byte big-endian value (a control message body); nullopt when too short.
std::optional<std::uint32_t> readU32(ByteSpan body, std::size_t offset = 0);
std::optional<std::uint16_t> readU16(ByteSpan body, std::size_t offset = 0);
} // namespace control

} // namespace quillo::rtmp
