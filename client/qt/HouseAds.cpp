#include "qt/HouseAds.h"

#include "display/Stage.h"
#include "display/TextField.h"

#include <algorithm>

namespace quillo {

namespace {

constexpr double kTextX = 52; // right of the mark
constexpr double kTextRight = 8;
constexpr double kTextMarginY = 3;
constexpr double kTextSize = 13;
constexpr double kMinTextSize = 8;

bool fits(const TextField& text, double room)
{
    return text.textHeight() + 2 * TextField::kGutter <= room && text.textWidth() + 2 * TextField::kGutter <= text.boxWidth();
}

std::shared_ptr<Container> makeBanner()
{
    auto banner = std::make_shared<Container>();
    banner->setName("house_banner");
    Graphics& g = banner->graphics();
    g.beginLinearGradient({ 0, 0 }, { 0, HouseAds::kBannerHeight }, { { 0, { 0x2f6fd6, 1 } }, { 1, { 0x1d4a99, 1 } } });
    g.drawRoundRect(0, 0, HouseAds::kBannerWidth, HouseAds::kBannerHeight, 10);
    g.endFill();
    // A small speech bubble as the mark.
    g.beginFill(0xffffff, 0.9);
    g.drawRoundRect(10, 10, 34, 24, 8);
    g.moveTo(18, 34);
    g.lineTo(16, 42);
    g.lineTo(26, 34);
    g.closePath();
    g.endFill();

    // The line wraps within the room right of the mark and the font steps down until the text
    // fits the banner's height, whatever face the platform draws it in.
    auto text = std::make_shared<TextField>();
    text->setName("house_banner_txt");
    text->setMouseEnabled(false);
    text->setMultiline(true);
    text->setWordWrap(true);
    text->setHtmlText("<b>Quillo</b> \xE2\x80\x94 invite your friends to a video chat");
    text->setColor(0xffffff);
    text->setWidth(HouseAds::kBannerWidth - kTextX - kTextRight);
    const double room = HouseAds::kBannerHeight - 2 * kTextMarginY;
    double size = kTextSize;
    text->setFontSize(size);
    while (size > kMinTextSize && !fits(*text, room))
        text->setFontSize(--size);
    const double height = std::min(room, text->textHeight() + 2 * TextField::kGutter);
    text->setHeight(height);
    text->setPosition(kTextX, (HouseAds::kBannerHeight - height) / 2);
    banner->addChild(text);
    return banner;
}

} // namespace

void HouseAds::setUnitIds(const std::string& first, const std::string& second)
{
    m_firstUnit = first;
    m_secondUnit = second;
}

void HouseAds::showBanner(double x, double y)
{
    if (!m_banner)
        m_banner = makeBanner();
    m_banner->setPosition(x, y);
    // Moved, not raised: what opened over the room since stays in front of the banner.
    if (m_banner->parent() != &m_stage)
        m_stage.addChild(m_banner);
}

std::shared_ptr<DisplayObject> HouseAds::stageBanner() const
{
    return m_banner;
}

} // namespace quillo
