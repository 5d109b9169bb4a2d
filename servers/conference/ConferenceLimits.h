// What one client may ask of the conference application. Every value is a setting of the
// server (flags or config file); the defaults suit a single node.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo::conference {

struct ConferenceLimits {
    std::size_t maxParticipantsPerRoom = 1000;
    // A chat message's text, in bytes.
    std::size_t maxChatBytes = 4096;
    // Every other text argument (names, ids, language names and codes, connect parameters); a
    // connect parameter the web service stores may be as long as the service lets it be.
    std::size_t maxFieldBytes = 256;
    // Calls a client may make per second on average, and at once.
    double callsPerSecond = 200;
    double callBurst = 400;
    // Connections one account may hold at once.
    std::size_t maxConnectionsPerAccount = 4;
    // Fan-out work: callbacks that presence reports and public chat make the server send, per
    // second for the whole server. Each connected account gets an equal share of the rate and may
    // save up to fanoutBurst. A report or message goes out while the account's savings are above
    // zero, and its whole cost is taken, so that a big audience leaves the account in debt until
    // its share has paid it back. Meanwhile a public message is refused, and a presence report
    // reaches only its sender at once and everyone else once the debt is paid (with the latest
    // state of the connection: reports made meanwhile are folded into it).
    double fanoutPerSecond = 100000;
    double fanoutBurst = 50000;
    // Callbacks of one fan-out sent in one turn of the application's loop: a fan-out to more
    // clients is sent in such slices, with other work (other rooms' lines, other calls) between
    // them. Each client still hears everything in the order it was sent.
    std::size_t fanoutSlice = 64;
    // Malformed or refused calls a client may make before it is disconnected.
    unsigned maxStrikes = 20;
    // A player with more than this many bytes queued loses video frames (until the next key
    // frame), then, above the audio mark, audio too. Codec headers and metadata are never dropped
    // here; the transport's queue cap ends a player that stops reading altogether.
    std::size_t videoDropBytes = 512 * 1024;
    std::size_t audioDropBytes = 2 * 1024 * 1024;
    // In a video room: publishers at once across every node, and streams one connection of the
    // room plays at once (each with its own queue bounds).
    std::size_t maxVideoPublishersPerRoom = 9;
    std::size_t maxPlaysPerConnection = 8;
};

} // namespace quillo::conference
