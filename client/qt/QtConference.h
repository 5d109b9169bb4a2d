#pragma once
// QtConference: the conference port on Qt — makes QtNetConnections, all with the same options.

#include "platform/Conference.h"
#include "qt/QtNetConnection.h"

namespace quillo {

class QtConference final : public Conference {
public:
    QtConference() = default;
    explicit QtConference(QtNetConnection::Options options) : m_options(options) { }

    std::shared_ptr<NetConnection> createConnection() override;

private:
    QtNetConnection::Options m_options;
};

} // namespace quillo
