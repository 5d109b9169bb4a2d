// The connect request of a client: the room from the address and the fourteen connect
// parameters (the thirteen of the profile, then the web service's token).
#pragma once

#include "conference/Participant.h"

#include "rtmp/Amf0.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::conference {

struct ConnectParameters {
    std::string roomId;
    Profile profile;
    std::string token;
};

// The room id of a connect address ("rtmp://host/quillo/room12" or the app "quillo/room12" ->
// "12"): its last path segment must be "room" followed by 1 to 64 letters, digits, '-' or '_'
// (a query after '?' is ignored).
std::optional<std::string> roomFromAddress(std::string_view address);

// Parses the room (from tcUrl, else from app) and the parameters; on failure `error` says why (for the log and the rejection text; it
// never contains the token).
std::optional<ConnectParameters> parseConnectParameters(std::string_view tcUrl, std::string_view app, const std::vector<rtmp::AmfView>& args,
                                                        std::size_t maxFieldBytes, std::string& error);

} // namespace quillo::conference
