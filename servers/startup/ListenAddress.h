// The one grammar both servers read a listening address in (--listen, --status, --plain-listen):
//   HOST:PORT     HOST a numeric IPv4 address or "localhost"
//   [V6]:PORT     a numeric IPv6 address in brackets
//   :PORT         loopback (127.0.0.1): an address open to the network is always written out
// PORT is 0 to 65535 in decimal digits; 0 takes any free port, which the ready line announces.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillo::startup {

inline constexpr std::size_t kMaxListenText = 64;

std::optional<boost::asio::ip::tcp::endpoint> parseListenAddress(std::string_view text);

// What a usage error about `text` says after the flag's name.
std::string listenAddressError(std::string_view text);

// The host part of a URL for `address`: IPv6 in brackets.
std::string urlHost(const boost::asio::ip::address& address);

// "scheme://HOST:PORT/" of a bound endpoint.
std::string endpointUrl(std::string_view scheme, const boost::asio::ip::tcp::endpoint& endpoint);

} // namespace quillo::startup
