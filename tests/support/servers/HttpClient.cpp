/*
 * Sends one HTTP request over a fresh blocking socket and parses the whole reply once the server
 * has closed the connection. The constructor splits the base URL into host, port and base path;
 * get and post only prepare arguments for request, which does all the network work. The client
 * keeps no connection or cookies between calls, so requests do not affect each other here. The
 * reply's form methods decode the body anew at each call.
 */
#include "support/servers/HttpClient.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/FormCodec.h"

namespace quillo::test {

namespace {

// Owns the descriptor, so each throw in request still closes it. A negative one, from a failed
// socket call, is left alone.
class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char above 127 may have, hence the
    // cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<std::string> HttpReply::field(const std::string& name) const
{
    auto decoded = form::decode(body);
    // A body that is no valid form gives the same empty result as a missing field.
    if (!decoded.ok())
        return std::nullopt;
    auto value = form::find(decoded.fields, name);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

std::vector<std::pair<std::string, std::string>> HttpReply::formFields() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& field : form::decode(body).fields)
        out.emplace_back(field.name, field.value);
    return out;
}

HttpClient::HttpClient(const std::string& baseUrl, std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
    std::string rest = baseUrl;
    if (rest.starts_with("http://"))
        rest = rest.substr(7);
    else if (rest.find("://") != std::string::npos)
        throw std::invalid_argument("HttpClient speaks plain http only: " + baseUrl);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    m_basePath = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!m_basePath.ends_with('/'))
        m_basePath += '/';
    // An IPv6 host has colons of its own, so the brackets mark its end. In "[::1]:8080" the
    // bracket closes at index 4: the host is the 3 characters from index 1, and the port starts at
    // index 6, past "]:".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        m_host = authority.substr(1, close - 1);
        if (close + 1 < authority.size())
            m_port = static_cast<unsigned short>(std::stoi(authority.substr(close + 2)));
    } else {
        auto colon = authority.rfind(':');
        m_host = authority.substr(0, colon);
        if (colon != std::string::npos)
            m_port = static_cast<unsigned short>(std::stoi(authority.substr(colon + 1)));
    }
}

HttpReply HttpClient::get(const std::string& path) const
{
    return request("GET", path, "");
}

HttpReply HttpClient::post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) const
{
    form::Fields encoded;
    for (const auto& [name, value] : fields)
        encoded.push_back({ name, value });
    return request("POST", path, form::encode(encoded), { "Content-Type: application/x-www-form-urlencoded" });
}

HttpReply HttpClient::request(const std::string& method, const std::string& path, const std::string& body,
    const std::vector<std::string>& headerLines) const
{
    addrinfo hints {};
    // Without a socket type getaddrinfo lists each address once per type. Only the first result is
    // used below.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found); rc != 0)
        throw std::runtime_error("cannot resolve " + m_host + ": " + gai_strerror(rc));
    Socket socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Binding must come before connect, which would otherwise let the system choose the source
    // address. The local port stays 0, so the system picks a free one. The address is IPv4, so the
    // host must resolve to IPv4 too.
    if (!m_source.empty()) {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, m_source.c_str(), &local.sin_addr) != 1
            || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::freeaddrinfo(found);
            throw std::runtime_error("cannot bind to " + m_source + ": " + std::strerror(errno));
        }
    }
    int connected = ::connect(socket.fd(), found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (socket.fd() < 0 || connected != 0)
        throw std::runtime_error("cannot connect to " + m_host + ":" + std::to_string(m_port) + ": " + std::strerror(errno));

    // A leading slash skips the base path: with base "/api/", "login" becomes "/api/login" but
    // "/login" stays as it is.
    std::string target = path.starts_with('/') ? path : m_basePath + path;
    // "Connection: close" matters to the read loop below, which takes the end of the stream as the
    // end of the reply.
    std::string wire
        = method + " " + target + " HTTP/1.1\r\nHost: " + m_host + ":" + std::to_string(m_port) + "\r\nConnection: close\r\n";
    for (const auto& line : headerLines)
        wire += line + "\r\n";
    // An empty POST or PUT still states a length of 0, so the server does not have to guess
    // whether a body follows.
    if (!body.empty() || method == "POST" || method == "PUT")
        wire += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    wire += "\r\n";
    wire += body;
    // send may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed connection into an error result instead of a SIGPIPE that would kill the
    // test.
    for (std::size_t sent = 0; sent < wire.size();) {
        ssize_t n = ::send(socket.fd(), wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            // The server may answer and close before it read everything (a body too large).
            break;
        }
        sent += static_cast<std::size_t>(n);
    }

    std::string raw;
    // One deadline covers the whole reply, so a server that trickles bytes cannot extend it. It
    // starts after sending; connect and send are not covered.
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("no reply in time from " + target);
        pollfd fd { socket.fd(), POLLIN, 0 };
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // A signal only restarts the wait, with the time left worked out again from the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        char chunk[16384];
        ssize_t n = ready > 0 ? ::recv(socket.fd(), chunk, sizeof chunk, 0) : 0;
        if (n <= 0)
            break;
        raw.append(chunk, static_cast<std::size_t>(n));
    }

    auto headerEnd = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters: 9 up to and including the space, then the 3 status digits
    // read below.
    if (raw.size() < 12 || headerEnd == std::string::npos)
        throw std::runtime_error("malformed or no HTTP reply from " + target);
    HttpReply reply;
    reply.status = std::stoi(raw.substr(9, 3));
    std::size_t lineStart = raw.find("\r\n") + 2;
    while (lineStart < headerEnd) {
        auto lineEnd = raw.find("\r\n", lineStart);
        std::string line = raw.substr(lineStart, lineEnd - lineStart);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            // A repeated header keeps only its last value.
            reply.headers[lower(line.substr(0, colon))] = value;
        }
        lineStart = lineEnd + 2;
    }
    reply.body = raw.substr(headerEnd + 4);
    if (auto length = reply.headers.find("content-length"); length != reply.headers.end()) {
        auto expected = static_cast<std::size_t>(std::stoull(length->second));
        // A HEAD reply may state the length of a body it does not carry, so it is exempt.
        if (method != "HEAD" && reply.body.size() != expected)
            throw std::runtime_error("truncated HTTP reply from " + target);
    }
    return reply;
}

} // namespace quillo::test
