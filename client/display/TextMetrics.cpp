/*
 * Keeps one measurer for the whole process, an installed one or else the built-in estimate, and
 * counts replacements so that a cached layout can tell it is stale.
 */
#include "display/TextMetrics.h"

#include "display/Changes.h"
#include "display/Utf8.h"

namespace quillo {

namespace {

struct MetricsSlot {
    std::shared_ptr<const TextMetrics> installed;
    EstimatedTextMetrics estimate;
    unsigned generation { 1 };
};

MetricsSlot& slot()
{
    static MetricsSlot instance;
    return instance;
}

} // namespace

const TextMetrics& textMetrics()
{
    auto& s = slot();
    // Valid only while this object stays installed, so don't keep the reference across
    // setTextMetrics().
    if (s.installed)
        return *s.installed;
    return s.estimate;
}

void setTextMetrics(std::shared_ptr<const TextMetrics> metrics)
{
    auto& s = slot();
    s.installed = std::move(metrics);
    ++s.generation;
    noteDisplayChange(); // every text is laid out again
}

unsigned textMetricsGeneration()
{
    return slot().generation;
}

double EstimatedTextMetrics::advance(std::string_view utf8, const FontSpec& font) const
{
    // Bold at size 10 gives 10 * 0.6 * 1.1 = 6.6 a character.
    double perChar = font.size * 0.6 * (font.bold ? 1.1 : 1.0);
    return static_cast<double>(utf8::countChars(utf8)) * perChar;
}

} // namespace quillo
