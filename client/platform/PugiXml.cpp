#include "platform/PugiXml.h"

#include <pugixml.hpp>

namespace quillo {

std::optional<XmlRoot> PugiXml::parseRoot(std::string_view document) const
{
    if (document.size() > kMaxDocumentBytes)
        return std::nullopt;
    pugi::xml_document doc;
    // Default parsing: no DOCTYPE processing beyond skipping it, no entity expansion but the
    // five predefined ones and character references.
    pugi::xml_parse_result parsed = doc.load_buffer(document.data(), document.size(), pugi::parse_default);
    if (!parsed)
        return std::nullopt;
    pugi::xml_node root = doc.document_element();
    if (!root)
        return std::nullopt;

    XmlRoot result;
    result.name = root.name();
    for (pugi::xml_attribute attribute : root.attributes()) {
        // pugixml lets a repeated attribute through; XML does not.
        if (result.attribute(attribute.name()))
            return std::nullopt;
        result.attributes.emplace_back(attribute.name(), attribute.value());
    }
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_element)
            ++result.childCounts[child.name()];
    }
    return result;
}

} // namespace quillo
