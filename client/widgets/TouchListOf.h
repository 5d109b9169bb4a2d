#pragma once
// TouchListOf: a touch list typed by its row interface and item event class.

#include "widgets/TouchListBase.h"

#include <memory>

namespace quillo {

template <typename Row, typename ItemEvent> class TouchListOf : public TouchListBase {
public:
    using RowType = Row;
    using ItemEventType = ItemEvent;

    // Puts the row below the others and gives it the view's width (which redraws it).
    void addListItem(std::shared_ptr<Row> row) { addRow(std::move(row)); }
    // The row at that position (in the order they were added), or null.
    std::shared_ptr<Row> itemAt(std::size_t index) const { return std::dynamic_pointer_cast<Row>(rowAt(index)); }

protected:
    using TouchListBase::TouchListBase;

    void raiseItemSelected(const std::shared_ptr<ITouchRow>& row) override
    {
        dispatchEvent(ItemEvent(ItemEvent::ITEM_SELECTED, std::dynamic_pointer_cast<Row>(row)));
    }
};

} // namespace quillo
