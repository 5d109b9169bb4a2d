// StreamPulls over RTMP: each pull is one client connection to the origin node (RTMPS when the
// origin advertises an rtmps:// address, its certificate checked for the advertised host),
// connected with a node token (NodeToken.h) made for that node and that stream, playing the
// publisher's name; what it receives goes to the
// application. A pull whose connection fails or ends is reported to the application, which
// stops its players; a stopped pull closes its connection.
#pragma once

#include "conference/StreamPulls.h"

#include "common/Token.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillo::conference {

class ConferenceApp;

class RtmpPulls final : public StreamPulls {
public:
    // tls: the trust that RTMPS origins' certificates are checked against (null: an rtmps://
    // origin cannot be pulled from).
    RtmpPulls(boost::asio::io_context& io, ConferenceApp& app, std::string nodeId, const std::vector<unsigned char>& secret,
        std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
    ~RtmpPulls() override;
    RtmpPulls(const RtmpPulls&) = delete;
    RtmpPulls& operator=(const RtmpPulls&) = delete;

    void start(const std::string& key, const std::string& name, const std::string& node, const std::string& address) override;
    void stop(const std::string& key) override;

    std::size_t size() const { return m_pulls.size(); }

private:
    struct Pull;
    void ended(const std::string& key, const Pull& pull);

    boost::asio::io_context& m_io;
    ConferenceApp& m_app;
    std::string m_nodeId;
    TokenKey m_key;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    std::unordered_map<std::string, std::shared_ptr<Pull>> m_pulls;
};

} // namespace quillo::conference
