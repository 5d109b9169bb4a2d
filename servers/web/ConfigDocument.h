// The configuration document (xml/data.xml): one root element whose attributes name the
// conference base, every endpoint under the public base, the invitation link and a few numbers.
#pragma once

#include <string>

namespace quillo::web {

struct ConfigDocumentValues {
    std::string publicBase; // ends with '/'
    std::string rtmp;
    std::string downloadLink;
    std::string translatePairs; // "es:en,en:es,...": what api/translate (translateURL) can do
};

std::string makeConfigDocument(const ConfigDocumentValues& values);

} // namespace quillo::web
