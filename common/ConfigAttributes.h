// The configuration document's root attributes (xml/data.xml), written once for the web
// service that writes the document and the client that reads it: their names, in the
// document's order, and whether the client reads each as a number.
#pragma once

#include <array>
#include <string_view>

namespace quillo::config {

struct Attribute {
    std::string_view name;
    bool number;
};

inline constexpr std::array<Attribute, 29> kAttributes { {
    { "transitionTime", true },
    { "bannertimer", true },
    { "bannerrotator", true },
    { "rtmp", false },
    { "roomsURL", false },
    { "logURL", false },
    { "loadAllRoomsURL", false },
    { "addRoomURL", false },
    { "updateRoomURL", false },
    { "deleteRoomURL", false },
    { "deleteAllRoomURL", false },
    { "searchURL", false },
    { "searchProfileURL", false },
    { "addDatabaseURL", false },
    { "changeDatabaseURL", false },
    { "addFriendDatabaseURL", false },
    { "deleteFriendDatabaseURL", false },
    { "contactsURL", false },
    { "deleteUserDatabaseURL", false },
    { "deleteUserFriendDatabaseURL", false },
    { "addRoomWallMesaageURL", false },
    { "deleteRoomWallMesaageURL", false },
    { "loadRoomWallMesaageURL", false },
    { "addBannUserURL", false },
    { "deleteBannUserURL", false },
    { "loadBannUserURL", false },
    { "getBannUserURL", false },
    { "downloadLink", false },
    { "startIndex", true },
} };

// Written after those: chat translation's endpoint and its pairs ("es:en,ca:en,…"). Clients
// that do not translate never read them; the configuration record keeps the attributes above.
inline constexpr std::array<std::string_view, 2> kTranslationAttributes { "translateURL", "translatePairs" };

// Written after those: where a room's owner switches its video. A client that does not know it
// shows no switch; the client that does adds it to the web service's addresses.
inline constexpr std::array<std::string_view, 1> kRoomVideoAttributes { "roomVideoURL" };

} // namespace quillo::config
