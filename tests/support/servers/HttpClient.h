// A tiny blocking HTTP/1.1 client for tests: one connection per request, plain HTTP only.
//
//   quillo::test::HttpClient http(server.url());          // base URL, e.g. "http://127.0.0.1:41234/"
//   auto reply = http.post("api/login", {{"pseudo", "anna"}, {"pass", "secret"}});
//   reply.status;                 // 200
//   reply.form("status");         // "ok" (the body decoded as a form; "" when absent)
//
// Paths are relative to the base URL (a leading '/' is allowed). Throws std::runtime_error on
// a connection or protocol failure; a non-2xx status is a normal reply.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillo::test {

struct HttpReply {
    int status { 0 };
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // The first field `name` of the body decoded as application/x-www-form-urlencoded.
    std::optional<std::string> field(const std::string& name) const;
    std::string form(const std::string& name) const { return field(name).value_or(""); }
    std::vector<std::pair<std::string, std::string>> formFields() const;
};

class HttpClient {
public:
    explicit HttpClient(const std::string& baseUrl, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Connects from this local IPv4 address (e.g. "127.0.0.2", to look like another client).
    HttpClient& from(std::string sourceAddress)
    {
        m_source = std::move(sourceAddress);
        return *this;
    }

    HttpReply get(const std::string& path) const;
    // Sends the fields form-encoded with Content-Type application/x-www-form-urlencoded.
    HttpReply post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) const;
    // Anything else: any method, raw body, extra header lines ("Name: value").
    HttpReply request(const std::string& method, const std::string& path, const std::string& body,
        const std::vector<std::string>& headerLines = {}) const;

    const std::string& host() const { return m_host; }
    unsigned short port() const { return m_port; }

private:
    std::string m_host;
    unsigned short m_port { 80 };
    std::string m_basePath;
    std::chrono::milliseconds m_timeout;
    std::string m_source;
};

} // namespace quillo::test
