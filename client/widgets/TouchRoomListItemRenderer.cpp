/*
 * Lays out the room row as three lines of text with a ban icon at the right, over the card drawn
 * by TouchRow. Each redraw() starts from the stored fields and the current size.
 */
#include "widgets/TouchRoomListItemRenderer.h"

#include "widgets/ListRoomItemEvent.h"
#include "widgets/RowIcons.h"

#include "model/Value.h"

namespace quillo {

TouchRoomListItemRenderer::TouchRoomListItemRenderer()
    : m_name(makeLabel(36, kBlack))
    , m_users(makeLabel(24, kDarkGrey))
    , m_descriptionText(makeLabel(24, kDarkGrey))
    , m_banIcon(RowIcons::make(RowIcons::kBan))
{
    m_banIcon->setVisible(false);
    addChild(m_name);
    addChild(m_users);
    addChild(m_descriptionText);
    addChild(m_banIcon);
    // Needs all labels and the icon to exist, as redraw() dereferences them.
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

    m_name->setText(m_roomname);
    placeLabel(*m_name, 5, 5, w - 5);
    // The count goes through Value to become text, for example "3 users online      owner: " and
    // then the owner's name.
    m_users->setText(Value(m_totalRoomUser).toText() + " users online" + "      owner: " + m_owner);
    placeLabel(*m_users, 5, 40, w - 5);
    m_descriptionText->setText(m_description);
    placeLabel(*m_descriptionText, 5, 64, w - 5);

    // Centred on the row's height, so the icon moves when setItemHeight() changes it.
    m_banIcon->setPosition(w - 50, (h - RowIcons::kSize) / 2);
    m_banIcon->setVisible(m_label == "true");

    drawCard(w, h);
}

} // namespace quillo
