#include "web/ConfigDocument.h"

#include <array>
#include <string_view>

#include "common/XmlEscape.h"
#include "web/Endpoints.h"

namespace quillo::web {

std::string makeConfigDocument(const ConfigDocumentValues& values)
{
    // In the order the client reads them; the numbers are read and not used by today's client.
    constexpr std::array<std::string_view, 29> order {
        "transitionTime", "bannertimer", "bannerrotator", "rtmp", "roomsURL", "logURL", "loadAllRoomsURL",
        "addRoomURL", "updateRoomURL", "deleteRoomURL", "deleteAllRoomURL", "searchURL", "searchProfileURL",
        "addDatabaseURL", "changeDatabaseURL", "addFriendDatabaseURL", "deleteFriendDatabaseURL", "contactsURL",
        "deleteUserDatabaseURL", "deleteUserFriendDatabaseURL", "addRoomWallMesaageURL", "deleteRoomWallMesaageURL",
        "loadRoomWallMesaageURL", "addBannUserURL", "deleteBannUserURL", "loadBannUserURL", "getBannUserURL",
        "downloadLink", "startIndex",
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data";
    for (std::string_view attribute : order) {
        std::string value;
        if (attribute == "transitionTime")
            value = "5";
        else if (attribute == "bannertimer")
            value = "30";
        else if (attribute == "bannerrotator" || attribute == "startIndex")
            value = "0";
        else if (attribute == "rtmp")
            value = values.rtmp;
        else if (attribute == "downloadLink")
            value = values.downloadLink;
        else {
            for (const auto& endpoint : kEndpoints) {
                if (endpoint.attribute == attribute)
                    value = values.publicBase + std::string(endpoint.path);
            }
        }
        xml += "\n    ";
        xml += attribute;
        xml += "=\"";
        xml += escapeXml(value, XmlPlace::Attribute);
        xml += '"';
    }
    xml += "/>\n";
    return xml;
}

} // namespace quillo::web
