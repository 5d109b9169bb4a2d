#pragma once
// ITouchRow: what every touch-list row offers its list, whatever it shows. The four row
// interfaces (user, room, wall, language rows) extend it with their fields.
//
// A row is a display object (rowView()) that raises its list's item event on itself:
// "itemPressed" when the pointer goes down on it, and "itemSelected" when the pointer is
// released over it while it is highlighted.

namespace quillo {

class DisplayObject;

class ITouchRow {
public:
    virtual ~ITouchRow() = default;

    virtual double itemWidth() const = 0;
    virtual void setItemWidth(double width) = 0;
    virtual double itemHeight() const = 0;
    virtual void setItemHeight(double height) = 0;

    // Highlight and report a release over the row as "itemSelected".
    virtual void selectItem() = 0;
    // Draw normally and stop reporting releases.
    virtual void unselectItem() = 0;
    virtual bool isSelected() const = 0;
    // Drawn highlighted while it is the owner's choice (a row picked for a later button), apart
    // from the press highlight: reports nothing.
    virtual void setMarked(bool marked) = 0;
    virtual bool isMarked() const = 0;

    // The height the list stacks this row by (its displayed height).
    virtual double rowHeight() const = 0;
    // The row as it sits in the list's holder.
    virtual DisplayObject& rowView() = 0;
};

} // namespace quillo
