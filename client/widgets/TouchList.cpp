/*
 * Swaps a user's row with the row at y 0, then has the base rebuild its position index.
 */
#include "widgets/TouchList.h"

namespace quillo {

void TouchList::showChatItem(std::string_view name, std::string flag)
{
    bool moved = false;
    for (std::size_t i = 0; i < numItems(); ++i) {
        auto row = itemAt(i);
        if (!row || row->username() != name)
            continue;
        row->setPrivatchat(flag);
        DisplayObject& marked = row->rowView();
        // With the marked row at 82, the top row goes to 82. A marked row already on top finds
        // itself here and stays.
        for (std::size_t j = 0; j < numItems(); ++j) {
            auto top = itemAt(j);
            if (top && top->rowView().y() == 0) {
                top->rowView().setY(marked.y());
                break;
            }
        }
        marked.setY(0);
        moved = true;
    }
    if (moved)
        rowsMoved();
}

} // namespace quillo
