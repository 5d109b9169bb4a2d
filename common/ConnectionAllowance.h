// How many connections one client address may hold on a listener. An address is an IPv4
// address, or the /64 prefix of an IPv6 one (what one home or one host is usually given;
// IPv4-mapped IPv6 addresses count as their IPv4 address). One address may hold at most
// `perAddress` connections, and never more than nine tenths of the listener's `total`: the
// rest of the slots always stays for other addresses, however one of them behaves.
//
//   ConnectionAllowance allowance(256, 10000);
//   const AddressKey key = addressKey(socket.remote_endpoint().address());
//   if (!allowance.take(key)) { close; } ... later, when that connection ends: allowance.give(key);
//
// Thread-safe: connections may end on any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillo {

struct AddressKey {
    // IPv4: the four bytes and a marker; IPv6: the first eight bytes (the /64).
    std::array<unsigned char, 9> bytes {};
    bool operator==(const AddressKey&) const = default;

    static AddressKey fromV4(const std::array<unsigned char, 4>& address);
    static AddressKey fromV6(const std::array<unsigned char, 16>& address);
    // "203.0.113.7" or "2001:db8:0:1::/64", for logs.
    std::string text() const;
};

// From any address type with is_v6(), to_v6().to_bytes() and to_v4().to_bytes() (Boost.Asio's).
template <class Address> AddressKey addressKey(const Address& address)
{
    return address.is_v6() ? AddressKey::fromV6(address.to_v6().to_bytes()) : AddressKey::fromV4(address.to_v4().to_bytes());
}

class ConnectionAllowance {
public:
    // perAddress 0: only the nine-tenths rule holds.
    ConnectionAllowance(std::size_t perAddress, std::size_t total);

    // The most connections one address may hold.
    std::size_t perAddressCap() const { return m_cap; }
    // Counts a new connection of this address; false (and nothing counted) when it holds its cap.
    bool take(const AddressKey& key);
    // One connection counted by take() ended.
    void give(const AddressKey& key);
    std::size_t heldBy(const AddressKey& key) const;
    std::size_t addresses() const;
    std::uint64_t refused() const;

    // At most once per `every`: how many connections were refused since the last report and the
    // last address refused; nothing when none were or the last report is too recent.
    struct Report {
        std::uint64_t refused = 0;
        std::string lastAddress;
    };
    std::optional<Report> report(
        std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration every = std::chrono::seconds(10));

private:
    struct Hash {
        std::size_t operator()(const AddressKey& key) const;
    };

    std::size_t m_cap;
    mutable std::mutex m_mutex;
    std::unordered_map<AddressKey, std::size_t, Hash> m_held;
    std::uint64_t m_refused = 0;
    std::uint64_t m_unreported = 0;
    AddressKey m_lastRefused {};
    std::optional<std::chrono::steady_clock::time_point> m_lastReport;
};

} // namespace quillo
