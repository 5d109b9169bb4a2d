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

// The refusal a client gets for a connect request that does not parse: the person who sees it
// after "connection refused: " learns nothing from a parameter's name (the log has that).
inline constexpr std::string_view kUnreadableConnect = "the room could not be entered with these details";

// Parses the room (from tcUrl, else from app) and the parameters; on failure `error` says why, for
// the log (it never contains the token). Every text parameter is bounded by `maxFieldBytes` bytes,
// but a value the web service stores is accepted up to what it stores (common/TextLimits.h).
std::optional<ConnectParameters> parseConnectParameters(std::string_view tcUrl, std::string_view app,
    const std::vector<rtmp::AmfView>& args, std::size_t maxFieldBytes, std::string& error);

} // namespace quillo::conference
