#pragma once
// TouchRow: what the four row renderers share — the row size, the highlight state, reporting
// presses and selecting releases as item events, and the looks (normal, highlighted) drawn
// beneath the row's texts and icons.
//
// The row is the target of every press inside it (its texts and icons are never hit on their
// own) and is clipped to its own rectangle, so no text, however long, draws outside it.

#include "display/Container.h"
#include "display/TextField.h"
#include "widgets/ITouchRow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillo {

class TouchRow : public Container, public virtual ITouchRow {
public:
    // Colours of the rows' texts.
    static constexpr std::uint32_t kBlack = 0x000000;
    static constexpr std::uint32_t kDarkGrey = 0x505058;
    static constexpr std::uint32_t kDarkBlue = 0x1C3A78;
    // The highlighted look of the user, room and language rows.
    static constexpr std::uint32_t kHighlight = 0xCC6600;

    TouchRow();

    double itemWidth() const override { return m_itemWidth; }
    void setItemWidth(double width) override;
    double itemHeight() const override { return m_itemHeight; }
    void setItemHeight(double height) override;

    void selectItem() override;
    void unselectItem() override;
    bool isSelected() const override { return m_selected; }
    void setMarked(bool marked) override;
    bool isMarked() const override { return m_marked; }

    double rowHeight() const override { return m_itemHeight; }
    DisplayObject& rowView() override { return *this; }

protected:
    // Raises the row's own item event class, carrying the row, on the row.
    virtual void raiseItemEvent(const char* type) = 0;
    // Lays the row out again from its fields and its highlight state.
    virtual void redraw() = 0;
    // Sets a field the row shows, and lays the row out again to show it.
    void setAndRedraw(std::string& field, std::string value)
    {
        field = std::move(value);
        redraw();
    }

    void onPointer(const PointerEvent& event) override;

    // A one-line text field of the rows' style (plain text, shown exactly as given).
    static std::shared_ptr<TextField> makeLabel(double size, std::uint32_t color);
    // Sets a label's text and its box to the text's height at (x, y), `width` wide.
    static void placeLabel(TextField& label, double x, double y, double width);

    // The user, room and language rows: a light grey card with a separator, or the highlight.
    void drawCard(double width, double height);
    // The wall row: white with a grey separator, or light grey; `height` is the row's own.
    void drawSheet(double width, double height);
    // Clips the row to (0, 0, width, height).
    void clipTo(double width, double height);

private:
    void drawInnerShadow(double width, double height, std::uint32_t rgb, double alpha);

    double m_itemWidth { 0 };
    double m_itemHeight { 0 };
    bool m_selected { false };
    bool m_marked { false };
};

} // namespace quillo
