/*
 * Numbers each outgoing message, keeps its encoded bytes in a queue and makes copies for sending
 * again. add() appends at the back and makes room by count alone; trim() also applies the age
 * limit. Both let go from the front, so the numbers kept are consecutive, and both record losses
 * at risk in the same counter and sender set.
 */
#include "conference/cluster/Outbox.h"

#include "conference/cluster/Cluster.h"
#include "common/ConferenceNames.h"

#include <algorithm>

namespace quillo::conference {

Outbox::Outbox(std::string origin, std::string epoch, OutboxLimits limits, Clock clock)
    : m_origin(std::move(origin))
    , m_epoch(std::move(epoch))
    , m_limits(limits)
    , m_clock(std::move(clock))
{
    // With a limit of 0 the loop in add() would never end and would pop from an empty queue.
    m_limits.messages = std::max<std::size_t>(m_limits.messages, 1);
}

const Outbox::Entry& Outbox::add(
    std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args, bool atRisk)
{
    // Room for the new one first: the entry handed back stays where it is until the next call.
    // The bytes of the last one let go are written over, rather than freed and made anew.
    rtmp::Bytes bytes;
    while (m_entries.size() >= m_limits.messages) {
        if (atRisk) {
            ++m_overflows;
            if (!m_entries.front().sender.empty())
                m_overflowedSenders.insert(m_entries.front().sender);
        }
        bytes = std::move(m_entries.front().payload);
        m_entries.pop_front();
    }
    // The encoder appends, so old bytes left here would be sent in front of the new message.
    bytes.clear();
    Entry entry;
    entry.seq = ++m_seq;
    entry.replayFlagAt = encodeSequencedCall(m_origin, m_epoch, entry.seq, name, target, args, bytes);
    entry.payload = std::move(bytes);
    const bool chat = name == callback::receivePublicMsg || name == callback::receivePrivateMsg;
    if (chat && !args.empty() && args[0].isString())
        entry.sender = args[0].string();
    entry.at = m_clock.steady();
    m_entries.push_back(std::move(entry));
    return m_entries.back();
}

rtmp::Bytes Outbox::replayOf(const Entry& entry)
{
    // The flag is set in a copy, so the kept entry stays as it was sent live.
    rtmp::Bytes bytes = entry.payload;
    if (entry.replayFlagAt < bytes.size())
        bytes[entry.replayFlagAt] = std::byte { 1 };
    return bytes;
}

void Outbox::trim(bool atRisk)
{
    const auto oldest = m_clock.steady() - m_limits.age;
    // Entries lie in the order they were added, so the first one young enough ends the search;
    // with an age of 30000 ms, one exactly that old stays.
    while (!m_entries.empty() && (m_entries.size() > m_limits.messages || m_entries.front().at < oldest)) {
        if (atRisk) {
            ++m_overflows;
            if (!m_entries.front().sender.empty())
                m_overflowedSenders.insert(m_entries.front().sender);
        }
        m_entries.pop_front();
    }
}

std::vector<std::string> Outbox::takeOverflowedSenders()
{
    // The set names a sender once, however many of their lines were lost.
    std::vector<std::string> senders(m_overflowedSenders.begin(), m_overflowedSenders.end());
    m_overflowedSenders.clear();
    return senders;
}

} // namespace quillo::conference
