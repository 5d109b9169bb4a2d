#pragma once
// Text metrics with round figures: every character is half the font size wide (bold: 0.6),
// a line is size + 4 tall with its baseline at size. Installed for the lifetime of a test.

#include "display/TextMetrics.h"
#include "display/Utf8.h"

namespace quillo::test {

class FakeTextMetrics final : public TextMetrics {
public:
    double advance(std::string_view utf8, const FontSpec& font) const override
    {
        return static_cast<double>(utf8::countChars(utf8)) * font.size * (font.bold ? 0.6 : 0.5);
    }
    double ascent(const FontSpec& font) const override { return font.size; }
    double lineHeight(const FontSpec& font) const override { return font.size + 4; }
};

struct UseFakeTextMetrics {
    UseFakeTextMetrics() { setTextMetrics(std::make_shared<FakeTextMetrics>()); }
    ~UseFakeTextMetrics() { setTextMetrics(nullptr); }
};

} // namespace quillo::test
