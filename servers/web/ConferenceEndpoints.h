// What the conference servers ask: may an account enter a room, and which accounts were deleted.
#pragma once

#include "web/Request.h"

namespace quillo::web {

class ConferenceEndpoints : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    Reply conferenceAdmit(Request& request);
    Reply revokedAccounts(Request& request);
    Reply roomChanges(Request& request);
};

} // namespace quillo::web
