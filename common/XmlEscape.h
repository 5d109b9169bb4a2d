// Text written into XML or into the client's text markup, with the characters that would end or
// change the markup written as entities.
#pragma once

#include <string>
#include <string_view>

namespace quillo {

// Where the text goes. Element content keeps tabs and line breaks as they are (the text markup
// reads a newline as a line break); an attribute value writes them as character references, since
// an XML reader folds them into spaces there.
enum class XmlPlace { Content, Attribute };

// `text` with &, <, >, " and ' written as &amp; &lt; &gt; &quot; &apos; (and, in an attribute,
// tab, line feed and carriage return as &#9; &#10; &#13;).
std::string escapeXml(std::string_view text, XmlPlace place = XmlPlace::Content);

} // namespace quillo
