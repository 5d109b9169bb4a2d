#pragma once
// Xml: what the client reads of an XML document — its root element's attributes and the
// number of its children by name.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo {

struct XmlRoot {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order
    std::map<std::string, int> childCounts; // element children by name

    const std::string* attribute(std::string_view attributeName) const
    {
        for (const auto& [key, value] : attributes) {
            if (key == attributeName)
                return &value;
        }
        return nullptr;
    }
};

class Xml {
public:
    virtual ~Xml() = default;
    // Nothing when the text is not a well-formed document with a root element.
    virtual std::optional<XmlRoot> parseRoot(std::string_view document) const = 0;
};

} // namespace quillo
