/*
 * Lays out a row with a name, a line of details beneath it and icons at its right end. The
 * constructor builds the children and then calls redraw(), which sets every text, position and
 * icon again from the row's fields and ends with the card behind them. Presses go out through
 * raiseItemEvent(), with the row itself in the event.
 */
#include "widgets/TouchListItemRenderer.h"

#include "widgets/ListItemEvent.h"
#include "widgets/RowIcons.h"

namespace quillo {

TouchListItemRenderer::TouchListItemRenderer()
    : m_name(makeLabel(36, kBlack))
    , m_place(makeLabel(24, kDarkGrey))
    , m_onlineIcon(RowIcons::make(RowIcons::kOnline))
    , m_talkIcon(RowIcons::make(RowIcons::kTalk))
    , m_offlineIcon(RowIcons::make(RowIcons::kOffline))
    , m_chatIcon(RowIcons::make(RowIcons::kChat))
    , m_banIcon(RowIcons::make(RowIcons::kBan))
{
    // No status is known yet: a new row shows no icon.
    for (auto* icon : { &m_onlineIcon, &m_talkIcon, &m_offlineIcon, &m_chatIcon, &m_banIcon })
        (*icon)->setVisible(false);
    addChild(m_name);
    addChild(m_place);
    addChild(m_onlineIcon);
    addChild(m_talkIcon);
    addChild(m_offlineIcon);
    addChild(m_chatIcon);
    addChild(m_banIcon);
    redraw();
}

void TouchListItemRenderer::raiseItemEvent(const char* type)
{
    dispatchEvent(ListItemEvent(type, sharedAs<TouchListItemRenderer>()));
}

void TouchListItemRenderer::redraw()
{
    const double w = itemWidth();
    const double h = itemHeight();

    m_name->setText(m_username);
    placeLabel(*m_name, 5, 10, w - 5);
    m_place->setText(m_description.empty() ? std::string("is offline") : "is in room: " + m_roomname + "  owner: " + m_owner);
    placeLabel(*m_place, 5, 45, w - 5);

    for (auto* icon : { &m_onlineIcon, &m_talkIcon, &m_offlineIcon, &m_banIcon })
        (*icon)->setPosition(w - 50, 16);
    m_chatIcon->setPosition(w - 100, 16);
    // Any other status, such as an empty one, leaves these three icons as they were.
    if (m_onlinestatus == "true" || m_onlinestatus == "false" || m_onlinestatus == "off") {
        m_onlineIcon->setVisible(m_onlinestatus == "true");
        m_talkIcon->setVisible(m_onlinestatus == "false");
        m_offlineIcon->setVisible(m_onlinestatus == "off");
    }
    m_chatIcon->setVisible(m_privatchat == "true");
    m_banIcon->setVisible(m_label == "true");
    // The ban icon sits on the same spot as the status icons, at w - 50, so this has to come after
    // the block above, which may just have shown one of them. The chat icon at w - 100 may stay.
    if (m_label == "true") {
        m_onlineIcon->setVisible(false);
        m_talkIcon->setVisible(false);
        m_offlineIcon->setVisible(false);
    }

    drawCard(w, h);
}

} // namespace quillo
