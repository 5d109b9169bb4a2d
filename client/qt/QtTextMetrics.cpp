#include "qt/QtTextMetrics.h"

#include <QFontDatabase>
#include <QString>

#include <cmath>

namespace quillo {

const QtTextMetrics::Entry& QtTextMetrics::entry(const FontSpec& face) const
{
    auto key = std::make_tuple(face.family, face.size, face.bold);
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return *it->second;
    QFont qfont = face.family.empty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                      : QFont(QString::fromStdString(face.family));
    if (face.family.empty())
        qfont.setStyleHint(QFont::SansSerif);
    // Layout sizes are pixels; fractional sizes keep their measure on any screen density.
    qfont.setPointSizeF(1); // clears any point size before the pixel size takes over
    qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(face.size))));
    qfont.setBold(face.bold);
    qfont.setKerning(false); // runs are measured one by one; kerning across them would not add up
    auto made = std::make_unique<Entry>(Entry { qfont, QFontMetricsF(qfont) });
    return *m_cache.emplace(key, std::move(made)).first->second;
}

QFont QtTextMetrics::font(const FontSpec& face) const
{
    return entry(face).font;
}

double QtTextMetrics::advance(std::string_view utf8, const FontSpec& font) const
{
    return entry(font).metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

double QtTextMetrics::ascent(const FontSpec& font) const
{
    return entry(font).metrics.ascent();
}

double QtTextMetrics::lineHeight(const FontSpec& font) const
{
    return entry(font).metrics.lineSpacing();
}

} // namespace quillo
