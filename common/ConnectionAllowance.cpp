/*
 * Counts open connections per address behind one mutex and refuses a new one when its address is
 * at the cap. Addresses are first reduced to nine-byte keys, which index the counts. Each take()
 * that returned true needs one give() with the same key; a refused one needs none. Refusals go
 * into a running total and into a second count that report() hands out and resets.
 */
#include "common/ConnectionAllowance.h"

#include <algorithm>
#include <cstdio>

namespace quillo {

namespace {
constexpr unsigned char kV4Marker = 4;
constexpr unsigned char kV6Marker = 6;
} // namespace

AddressKey AddressKey::fromV4(const std::array<unsigned char, 4>& address)
{
    AddressKey key;
    std::copy(address.begin(), address.end(), key.bytes.begin());
    key.bytes[8] = kV4Marker;
    return key;
}

AddressKey AddressKey::fromV6(const std::array<unsigned char, 16>& address)
{
    // ::ffff:a.b.c.d is an IPv4 client on a dual-stack listener.
    const bool mapped = std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; })
        && address[10] == 0xff && address[11] == 0xff;
    // Without this, all mapped clients would share the key ::/64, and so one cap.
    if (mapped)
        return fromV4({ address[12], address[13], address[14], address[15] });
    AddressKey key;
    std::copy(address.begin(), address.begin() + 8, key.bytes.begin());
    key.bytes[8] = kV6Marker;
    return key;
}

std::string AddressKey::text() const
{
    char out[64];
    if (bytes[8] == kV4Marker) {
        std::snprintf(out, sizeof out, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    } else {
        std::snprintf(out, sizeof out, "%x:%x:%x:%x::/64", bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3],
            bytes[4] << 8 | bytes[5], bytes[6] << 8 | bytes[7]);
    }
    return out;
}

std::size_t ConnectionAllowance::Hash::operator()(const AddressKey& key) const
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char b : key.bytes)
        h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

ConnectionAllowance::ConnectionAllowance(std::size_t perAddress, std::size_t total)
{
    // Rounded up: a total of 15 reserves 2 and leaves a share of 13. Totals of 0 and 1 fall back
    // to a share of 1, so the cap is never zero.
    const std::size_t reserve = (total + 9) / 10; // at least one slot, whatever the total
    const std::size_t share = total > reserve ? total - reserve : 1;
    m_cap = perAddress == 0 ? share : std::min(perAddress, share);
}

bool ConnectionAllowance::take(const AddressKey& key)
{
    std::lock_guard lock(m_mutex);
    // A new key starts at 0, below any cap, so a refusal never leaves an empty entry behind.
    std::size_t& held = m_held[key];
    if (held >= m_cap) {
        ++m_refused;
        ++m_unreported;
        m_lastRefused = key;
        return false;
    }
    ++held;
    return true;
}

void ConnectionAllowance::give(const AddressKey& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(key);
    if (it == m_held.end())
        return;
    // Dropping entries at zero keeps the map to addresses that still hold connections, which
    // addresses() relies on.
    if (--it->second == 0)
        m_held.erase(it);
}

std::size_t ConnectionAllowance::heldBy(const AddressKey& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(key);
    return it == m_held.end() ? 0 : it->second;
}

std::size_t ConnectionAllowance::addresses() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

std::uint64_t ConnectionAllowance::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

std::optional<ConnectionAllowance::Report> ConnectionAllowance::report(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration every)
{
    std::lock_guard lock(m_mutex);
    // The first refusal can be reported at once; later ones accumulate until `every` has passed.
    if (m_unreported == 0 || (m_lastReport && now - *m_lastReport < every))
        return std::nullopt;
    m_lastReport = now;
    Report out { m_unreported, m_lastRefused.text() };
    m_unreported = 0;
    return out;
}

} // namespace quillo
