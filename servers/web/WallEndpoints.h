// A room's wall: postings and their comments.
#pragma once

#include <cstdint>
#include <string>

#include "web/Request.h"

namespace quillo::web {

// The posting time as the wall shows it: the server's local clock, "YYYY-MM-DD HH:MM".
std::string wallTimeText(std::int64_t unixSeconds);

class WallEndpoints : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // A room's postings, or one posting's comments (`nachrichtID`).
    Reply loadWall(Request& request);
    Reply addWall(Request& request);
    Reply deleteWall(Request& request);
};

} // namespace quillo::web
