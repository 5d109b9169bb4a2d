// Counters of the conference application, for operators (logged periodically, served on the
// status port). Gauges say how things stand now; totals only grow.
#pragma once

#include <cstdint>

namespace quillo::conference {

struct ConferenceCounters {
    // Gauges.
    std::uint64_t participants = 0; // connections whose connect was accepted
    std::uint64_t rooms = 0; // rooms with at least one participant
    std::uint64_t publishers = 0;
    std::uint64_t players = 0;
    std::uint64_t fanoutBacklog = 0; // members the queued fan-outs have yet to reach
    // Totals.
    std::uint64_t connectsAccepted = 0;
    std::uint64_t connectsRejected = 0;
    std::uint64_t calls = 0; // client calls handled
    std::uint64_t callsRefused = 0; // malformed, unknown, before connect, over a limit
    std::uint64_t deliveries = 0; // callbacks sent to clients (chat, signals, presence)
    std::uint64_t playsRefused = 0;
    std::uint64_t publishesRefused = 0;
    // Of those: a video room's publishers full.
    std::uint64_t videoPublishesRefused = 0;
    // Plays refused by the video-room rule (not in the room, banned, too many at once), and plays
    // ended because the rule no longer holds (the publisher left, the room was switched off).
    std::uint64_t videoPlaysRefused = 0;
    std::uint64_t videoPlaysEnded = 0;
    std::uint64_t mediaMessagesIn = 0;
    std::uint64_t mediaBytesIn = 0;
    std::uint64_t mediaBytesOut = 0;
    std::uint64_t videoFramesDropped = 0;
    std::uint64_t audioFramesDropped = 0;
    std::uint64_t disconnectsForAbuse = 0; // floods and repeated bad calls
    std::uint64_t remoteCalls = 0; // callbacks other nodes asked this one to make
    std::uint64_t remoteCallsRefused = 0; // of those: unknown, malformed or over a limit
};

} // namespace quillo::conference
