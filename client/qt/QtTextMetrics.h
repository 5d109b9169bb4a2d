#pragma once
// QtTextMetrics: text measured with the real fonts (QFontMetricsF), and the QFont the renderer
// draws each FontSpec with, so that what the tree measures is what appears.

#include "display/TextMetrics.h"

#include <QFont>
#include <QFontMetricsF>

#include <map>
#include <memory>
#include <tuple>

namespace quillo {

class QtTextMetrics final : public TextMetrics {
public:
    double advance(std::string_view utf8, const FontSpec& font) const override;
    double ascent(const FontSpec& font) const override;
    double lineHeight(const FontSpec& font) const override;

    QFont font(const FontSpec& face) const;

private:
    struct Entry {
        QFont font;
        QFontMetricsF metrics;
    };
    const Entry& entry(const FontSpec& face) const;

    mutable std::map<std::tuple<std::string, double, bool>, std::unique_ptr<Entry>> m_cache;
};

} // namespace quillo
