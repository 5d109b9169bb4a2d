#include "web/ConfigDocument.h"

#include "web/Endpoints.h"

#include "common/ConfigAttributes.h"
#include "common/XmlEscape.h"

#include <string_view>

namespace quillo::web {

std::string makeConfigDocument(const ConfigDocumentValues& values)
{
    // In the order the client reads them (one table for both); the numbers are read and not
    // used by today's client.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data";
    auto write = [&xml, &values](std::string_view attribute) {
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
        else if (attribute == "translatePairs")
            value = values.translatePairs;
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
    };
    for (const config::Attribute& entry : config::kAttributes)
        write(entry.name);
    for (std::string_view attribute : config::kTranslationAttributes)
        write(attribute);
    for (std::string_view attribute : config::kRoomVideoAttributes)
        write(attribute);
    xml += "/>\n";
    return xml;
}

} // namespace quillo::web
