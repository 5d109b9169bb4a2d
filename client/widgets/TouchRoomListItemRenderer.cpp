#include "widgets/TouchRoomListItemRenderer.h"

#include "widgets/FittedText.h"
#include "widgets/ListRoomItemEvent.h"
#include "widgets/RowIcons.h"

#include "display/TextField.h"
#include "model/Value.h"

#include <algorithm>

namespace quillo {

namespace {
constexpr double kNameSize = 36;
constexpr double kLineSize = 24;
constexpr double kIconSpace = 55; // what the ban mark takes at the right
} // namespace

TouchRoomListItemRenderer::TouchRoomListItemRenderer()
    : m_name(makeLabel(kNameSize, kBlack))
    , m_users(makeLabel(kLineSize, kDarkGrey))
    , m_descriptionText(makeLabel(kLineSize, kDarkGrey))
    , m_banIcon(RowIcons::make(RowIcons::kBan))
{
    m_banIcon->setVisible(false);
    addChild(m_name);
    addChild(m_users);
    addChild(m_descriptionText);
    addChild(m_banIcon);
    redraw();
}

void TouchRoomListItemRenderer::raiseItemEvent(const char* type)
{
    dispatchEvent(ListRoomItemEvent(type, sharedAs<TouchRoomListItemRenderer>()));
}

void TouchRoomListItemRenderer::redraw()
{
    const double w = itemWidth();
    const double h = itemHeight();

    // Each text on its one line, as far as it fits: a long name gets smaller letters, then,
    // like a long owner's name or description, ends in an ellipsis. The marked row keeps its
    // texts clear of the mark.
    const bool marked = m_label == "true";
    const double textWidth = std::max(0.0, (marked ? w - kIconSpace : w) - 10);
    const auto show = [&](TextField& label, const std::string& text, double size, double minScale, double y) {
        label.setWidth(textWidth);
        if (textWidth > 0)
            fitOneLine(label, text, size, minScale);
        else
            label.setText(text); // no width yet: laid out again when it has one
        placeLabel(label, 5, y, textWidth);
    };
    show(*m_name, m_roomname, kNameSize, kMinFontScale, 5);
    show(*m_users,
        Value(m_totalRoomUser).toText() + " users online" + (m_video ? "      video room" : "") + "      owner: " + m_owner,
        kLineSize, kMinFontScale, 40);
    show(*m_descriptionText, m_description, kLineSize, 1, 64);

    m_banIcon->setPosition(w - 50, (h - RowIcons::kSize) / 2);
    m_banIcon->setVisible(m_label == "true");

    drawCard(w, h);
}

} // namespace quillo
