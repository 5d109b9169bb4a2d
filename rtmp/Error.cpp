/*
 * Maps each error code to the fixed text that logs print, through one switch whose cases return
 * string literals, so the returned view stays valid for the whole run and nothing is allocated.
 */
#include "rtmp/Error.h"

namespace quillo::rtmp {

// Callers may keep or compare the result freely, but the texts are meant to stay stable: renaming
// one changes existing logs.
std::string_view toString(ErrorCode code)
{
    // There is no default case, so compilers that check enum switches can warn when a new
    // ErrorCode has no text here.
    switch (code) {
    case ErrorCode::AmfTruncated:
        return "amf-truncated";
    case ErrorCode::AmfMalformed:
        return "amf-malformed";
    case ErrorCode::AmfTooDeep:
        return "amf-too-deep";
    case ErrorCode::AmfTooLarge:
        return "amf-too-large";
    case ErrorCode::HandshakeVersion:
        return "handshake-version";
    case ErrorCode::ChunkSizeInvalid:
        return "chunk-size-invalid";
    case ErrorCode::MessageTooLarge:
        return "message-too-large";
    case ErrorCode::ChunkStreamInvalid:
        return "chunk-stream-invalid";
    case ErrorCode::TooManyChunkStreams:
        return "too-many-chunk-streams";
    case ErrorCode::ProtocolViolation:
        return "protocol-violation";
    case ErrorCode::CommandMalformed:
        return "command-malformed";
    case ErrorCode::UnknownCommand:
        return "unknown-command";
    case ErrorCode::UnknownStream:
        return "unknown-stream";
    case ErrorCode::InvalidState:
        return "invalid-state";
    case ErrorCode::ConnectRejected:
        return "connect-rejected";
    case ErrorCode::OutputOverflow:
        return "output-overflow";
    case ErrorCode::PeerClosed:
        return "peer-closed";
    case ErrorCode::BufferBudgetSpent:
        return "buffer-budget-spent";
    }
    // Reached only by a value that matches no case, such as an integer cast to ErrorCode.
    return "unknown";
}

} // namespace quillo::rtmp
