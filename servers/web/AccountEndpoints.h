// Accounts: login and registration (they answer with a token), the own profile, deleting the
// own account, and the user search.
#pragma once

#include "web/Request.h"

namespace quillo::web {

class AccountEndpoints : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    Reply login(Request& request);
    Reply registration(Request& request);
    Reply profile(Request& request);
    Reply changeProfile(Request& request);
    Reply deleteAccount(Request& request);
    Reply searchUsers(Request& request);
};

} // namespace quillo::web
