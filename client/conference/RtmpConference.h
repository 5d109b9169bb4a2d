#pragma once
// RtmpConference: the conference port on RTMP — makes RtmpNetConnections over the given ports,
// all with the same options.

#include "client/conference/ConferencePorts.h"
#include "client/conference/RtmpNetConnection.h"
#include "platform/Conference.h"

namespace quillo {

class RtmpConference final : public Conference {
public:
    explicit RtmpConference(ConferencePorts ports, RtmpNetConnection::Options options = {})
        : m_ports(std::move(ports))
        , m_options(options)
    {
    }

    std::shared_ptr<NetConnection> createConnection() override { return std::make_shared<RtmpNetConnection>(m_ports, m_options); }

private:
    ConferencePorts m_ports;
    RtmpNetConnection::Options m_options;
};

} // namespace quillo
