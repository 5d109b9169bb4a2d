#pragma once
// QtConference: the conference port on Qt — RTMP connections over QTcpSockets, with QTimers,
// the Qt event loop for the media threads' results and the Qt audio sink for played sound.

#include "client/conference/RtmpConference.h"

namespace quillo {

class QtConference final : public Conference {
public:
    explicit QtConference(RtmpNetConnection::Options options = {});

    std::shared_ptr<NetConnection> createConnection() override { return m_conference.createConnection(); }

private:
    RtmpConference m_conference;
};

} // namespace quillo
