// What the conference servers ask: may an account enter a room, and which accounts were deleted.
#pragma once

#include "web/Request.h"

namespace quillo::web {

class ConferenceEndpoints {
public:
    explicit ConferenceEndpoints(EndpointServices& services)
        : m_services(services)
    {
    }

    Reply conferenceAdmit(Request& request);
    Reply revokedAccounts(Request& request);

private:
    EndpointServices& m_services;
};

} // namespace quillo::web
