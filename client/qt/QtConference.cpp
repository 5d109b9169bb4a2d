#include "qt/QtConference.h"

namespace quillo {

std::shared_ptr<NetConnection> QtConference::createConnection()
{
    return std::make_shared<QtNetConnection>(m_options);
}

} // namespace quillo
