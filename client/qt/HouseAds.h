#pragma once
// HouseAds: the advertising banner of a build without an ad network — our own banner, drawn on
// the stage as a clip of the standard banner size (320 × 50) on top of everything. It keeps the
// child-directed flag and the two unit identifiers it is given; nothing leaves the device.

#include "model/RoomScreen.h"
#include "platform/Services.h"

#include <memory>
#include <string>

namespace quillo {

class Container;
class Stage;

class HouseAds final : public Ads {
public:
    static constexpr double kBannerWidth = RoomScreen::kBannerWidth;
    static constexpr double kBannerHeight = RoomScreen::kBannerHeight;

    explicit HouseAds(Stage& stage)
        : m_stage(stage)
    {
    }

    bool supported() const override { return true; }
    void setChildDirected(bool childDirected) override { m_childDirected = childDirected; }
    void setUnitIds(const std::string& first, const std::string& second) override;
    // At (x, y); put on the stage once, in front of what is there then, and only moved later.
    void showBanner(double x, double y) override;
    std::shared_ptr<DisplayObject> stageBanner() const override;

    bool childDirected() const { return m_childDirected; }
    const std::shared_ptr<Container>& banner() const { return m_banner; }

private:
    Stage& m_stage;
    bool m_childDirected { false };
    std::string m_firstUnit;
    std::string m_secondUnit;
    std::shared_ptr<Container> m_banner;
};

} // namespace quillo
