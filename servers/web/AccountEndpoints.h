// Accounts: login and registration (they answer with a token), the own profile, deleting the
// own account, and the user search.
#pragma once

#include "web/Request.h"

namespace quillo::web {

class AccountEndpoints {
public:
    explicit AccountEndpoints(EndpointServices& services)
        : m_services(services)
    {
    }

    Reply login(Request& request);
    Reply registration(Request& request);
    Reply profile(Request& request);
    Reply changeProfile(Request& request);
    Reply deleteAccount(Request& request);
    Reply searchUsers(Request& request);

private:
    EndpointServices& m_services;
};

} // namespace quillo::web
