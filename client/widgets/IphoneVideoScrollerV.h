#pragma once
// IphoneVideoScrollerV: a vertical scroller for a column of video windows. The content stays
// where it is, its current height is read at each use, and presses and frames are handled on
// the content.

#include "widgets/KineticScroller.h"

namespace quillo {

class IphoneVideoScrollerV final : public KineticScroller {
public:
    IphoneVideoScrollerV(std::shared_ptr<DisplayObject> content, double width, double height)
        : KineticScroller(std::move(content), width, height, std::nullopt, std::nullopt, Host::Content)
    {
    }
};

} // namespace quillo
