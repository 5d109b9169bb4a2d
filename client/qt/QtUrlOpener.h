#pragma once
// QtUrlOpener: hands a URL (the invitation's mailto:) to the device's handler.

#include "platform/Services.h"

namespace quillo {

class QtUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

} // namespace quillo
