// Errors of the rtmp/ library: plain values with a code, a severity and a short detail text.
//
// Nothing in rtmp/ throws out of the library. Every decoder returns a Result<T> (a value or an
// Error), and the sessions report errors to their listener. An error's severity says what the
// session does next:
//   - Warning: the offending message was ignored (an unknown command, a status for a stream that
//     does not exist, a media message on a stream that is not publishing); the session goes on.
//   - Fatal:   the byte stream can no longer be trusted (bad handshake, malformed chunk, a limit
//     exceeded, a peer that lies about lengths). The session stops reading, produces no more
//     output except what was already queued, and only wants to be closed (shouldClose()).
//     A fatal error is sticky: the session stays in that state until it is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillo::rtmp {

enum class Severity : std::uint8_t { Warning, Fatal };

enum class ErrorCode : std::uint8_t {
    // AMF0 decoding (Warning when met inside a command: the command is ignored).
    AmfTruncated, // the input ended inside a value
    AmfMalformed, // an unknown or unsupported type marker, a bad object end
    AmfTooDeep, // nesting deeper than AmfLimits::maxDepth
    AmfTooLarge, // more elements than AmfLimits::maxElements
    // Handshake (Fatal).
    HandshakeVersion, // C0/S0 is not version 3
    // Chunk stream (Fatal).
    ChunkSizeInvalid, // a Set Chunk Size of 0, with the top bit set, or above the configured maximum
    MessageTooLarge, // a message length above the configured maximum
    ChunkStreamInvalid, // a type 1-3 header on a chunk stream with no previous header, a length change mid-message
    TooManyChunkStreams, // more chunk streams or pending partial messages than configured
    ProtocolViolation, // a control message of the wrong size, a message on a reserved chunk stream id
    // Message layer.
    CommandMalformed, // a command whose name or transaction id is missing (Warning)
    UnknownCommand, // a command that no one handles (Warning)
    UnknownStream, // a message for a stream id that was never created (Warning)
    InvalidState, // an operation that the session's state does not allow (Warning)
    ConnectRejected, // the connect was refused (Fatal for the client session)
    OutputOverflow, // a send dropped because the output queue is above its cap (Warning)
    PeerClosed, // the peer's transport ended (Fatal)
    BufferBudgetSpent, // partial messages would pass the budget shared with other connections (Fatal)
};

// The severity that a code has wherever the sessions report it.
constexpr Severity severityOf(ErrorCode code)
{
    switch (code) {
    case ErrorCode::CommandMalformed:
    case ErrorCode::UnknownCommand:
    case ErrorCode::UnknownStream:
    case ErrorCode::InvalidState:
    case ErrorCode::OutputOverflow:
    case ErrorCode::AmfTruncated:
    case ErrorCode::AmfMalformed:
    case ErrorCode::AmfTooDeep:
    case ErrorCode::AmfTooLarge:
        return Severity::Warning;
    default:
        return Severity::Fatal;
    }
}

// A stable lower-case name, e.g. "amf-truncated", for logs and golden event logs.
std::string_view toString(ErrorCode code);

struct Error {
    ErrorCode code {};
    Severity severity { Severity::Fatal };
    std::string detail; // human-readable context; not part of any contract

    Error() = default;
    Error(ErrorCode c, std::string d = {})
        : code(c)
        , severity(severityOf(c))
        , detail(std::move(d))
    {
    }
    Error(ErrorCode c, Severity s, std::string d)
        : code(c)
        , severity(s)
        , detail(std::move(d))
    {
    }

    bool fatal() const { return severity == Severity::Fatal; }
};

// A value or an error. Small on purpose: check ok(), then read value() or error().
template <class T> class Result {
public:
    Result(T value)
        : m_v(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_v(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &std::get<0>(m_v); }
    const T* operator->() const { return &std::get<0>(m_v); }
    T& operator*() & { return std::get<0>(m_v); }
    const T& operator*() const& { return std::get<0>(m_v); }

    const Error& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

} // namespace quillo::rtmp
