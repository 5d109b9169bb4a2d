#pragma once
// PugiXml: the XML reader, on pugixml — the same on the device and on the fake platform.
// pugixml never fetches external entities; documents are bounded in size.

#include "platform/Xml.h"

namespace quillo {

class PugiXml final : public Xml {
public:
    // Documents above this size are not read (the configuration is a few kilobytes).
    static constexpr std::size_t kMaxDocumentBytes = 4 << 20;

    std::optional<XmlRoot> parseRoot(std::string_view document) const override;
};

} // namespace quillo
