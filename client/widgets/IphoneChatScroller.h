#pragma once
// IphoneChatScroller: scrolls the chat board's message areas. The content is placed at the
// start offset (0, or negative to show its last line at the view's bottom) and its height for
// every limit is fixed at construction. Presses and frames are handled on the scroller.

#include "widgets/KineticScroller.h"

namespace quillo {

class IphoneChatScroller final : public KineticScroller {
public:
    // View width × height; the content goes to vertical position scrollHeight; totalHeight is
    // the content height for limits and bar (at least the view height).
    IphoneChatScroller(
        std::shared_ptr<DisplayObject> content, double width, double height, double scrollHeight, double totalHeight)
        : KineticScroller(std::move(content), width, height, scrollHeight, totalHeight, Host::Scroller)
    {
    }
};

} // namespace quillo
