/*
 * Copies text byte by byte, replacing the markup characters; multi-byte UTF-8 sequences pass
 * through, since all their bytes lie above the ASCII range.
 */
#include "common/XmlEscape.h"

namespace quillo {

std::string escapeXml(std::string_view text, XmlPlace place)
{
    const bool attribute = place == XmlPlace::Attribute;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\t':
        case '\n':
        case '\r':
            // A line feed has code 10, so in an attribute it becomes &#10; while element content
            // keeps it.
            if (attribute)
                out += "&#" + std::to_string(int(c)) + ';';
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace quillo
