#pragma once
// TextMetrics: how wide and tall text is in a given font. Text fields lay out their lines
// through it, so that what the code measures (textWidth, textHeight, wrapping) is what the
// renderer draws. The Qt window installs metrics of the real fonts at start; until then (and
// in programs without a window) an even-width estimate is used.

#include <memory>
#include <string>
#include <string_view>

namespace quillo {

struct FontSpec {
    std::string family; // "" = the platform's default sans-serif face
    double size { 12 }; // pixels (the "points" of the layouts)
    bool bold { false };
    bool operator==(const FontSpec&) const = default;
};

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // Horizontal advance of a run of UTF-8 text without line breaks.
    virtual double advance(std::string_view utf8, const FontSpec& font) const = 0;
    // Distance from the top of a line to its baseline.
    virtual double ascent(const FontSpec& font) const = 0;
    // Distance from one line's top to the next one's.
    virtual double lineHeight(const FontSpec& font) const = 0;
};

// The metrics every text field uses. Never null.
const TextMetrics& textMetrics();
// Installs `metrics` (null restores the estimate). Text fields lay out again on their next use.
void setTextMetrics(std::shared_ptr<const TextMetrics> metrics);
// Bumped by every setTextMetrics, so that cached layouts know they are stale.
unsigned textMetricsGeneration();

// The estimate: every code point advances 0.6 × size, a line is 1.2 × size tall with its
// baseline at 0.9 × size; bold adds 10 %. Deterministic, so tests can count on its figures.
class EstimatedTextMetrics final : public TextMetrics {
public:
    double advance(std::string_view utf8, const FontSpec& font) const override;
    double ascent(const FontSpec& font) const override { return font.size * 0.9; }
    double lineHeight(const FontSpec& font) const override { return font.size * 1.2; }
};

} // namespace quillo
