/*
 * Converts between listening addresses as text and Asio endpoints, with no name lookup:
 * "localhost" is mapped by hand and other hosts must be numeric.
 */
#include "startup/ListenAddress.h"

#include <algorithm>

namespace quillo::startup {

namespace net = boost::asio;

std::optional<net::ip::tcp::endpoint> parseListenAddress(std::string_view text)
{
    if (text.empty() || text.size() > kMaxListenText)
        return std::nullopt;
    // The last colon splits off the port, so "[::1]:8080" gives host "[::1]" and port "8080".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view portText = text.substr(colon + 1);
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
    // range check. Leading zeros count as digits: "00080" is port 80.
    if (portText.empty() || portText.size() > 5
        || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long port = 0;
    for (char c : portText)
        port = port * 10 + static_cast<unsigned long>(c - '0');
    if (port > 65535)
        return std::nullopt;

    std::string_view host = text.substr(0, colon);
    boost::system::error_code ec;
    net::ip::address address;
    if (host.empty() || host == "localhost") {
        address = net::ip::address_v4::loopback();
    } else if (host.front() == '[') {
        // At least one character must stand between the brackets, so "[]" is refused before the
        // address is cut out.
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        address = net::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    } else {
        // A bare IPv6 address would make the last colon ambiguous: it goes in brackets.
        if (host.find(':') != std::string_view::npos)
            return std::nullopt;
        address = net::ip::make_address_v4(std::string(host), ec);
    }
    // Still unset after the loopback branch, so this catches only addresses that Asio refused.
    if (ec)
        return std::nullopt;
    return net::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string listenAddressError(std::string_view text)
{
    // Cuts the echoed text at kMaxListenText bytes, so a very long argument cannot flood the error
    // line.
    std::string shown(text.substr(0, kMaxListenText));
    return "expected HOST:PORT, [IPv6]:PORT or :PORT with a numeric address, got '" + shown
        + (text.size() > kMaxListenText ? "…'" : "'");
}

std::string urlHost(const net::ip::address& address)
{
    // Without brackets the colons of an IPv6 address would run into the one before the port.
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

std::string endpointUrl(std::string_view scheme, const net::ip::tcp::endpoint& endpoint)
{
    return std::string(scheme) + "://" + urlHost(endpoint.address()) + ":" + std::to_string(endpoint.port()) + "/";
}

} // namespace quillo::startup
