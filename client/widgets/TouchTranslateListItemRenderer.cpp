/*
 * Lays out the language row: an optional mark at the right, the name in the space that remains,
 * both centred vertically over the card. The mark is measured first because the name's width
 * depends on it.
 */
#include "widgets/TouchTranslateListItemRenderer.h"

#include "widgets/ListTranslateItemEvent.h"

#include <algorithm>

namespace quillo {

TouchTranslateListItemRenderer::TouchTranslateListItemRenderer()
    : m_name(makeLabel(30, kBlack))
    , m_mark(makeLabel(22, kDarkBlue))
{
    addChild(m_name);
    addChild(m_mark);
    redraw();
}

void TouchTranslateListItemRenderer::raiseItemEvent(const char* type)
{
    dispatchEvent(ListTranslateItemEvent(type, sharedAs<TouchTranslateListItemRenderer>()));
}

void TouchTranslateListItemRenderer::redraw()
{
    const double w = itemWidth();
    const double h = itemHeight();
    m_mark->setText(m_markText);
    m_mark->setVisible(!m_markText.empty());
    const double markWidth = m_markText.empty() ? 0 : m_mark->textWidth() + 2 * TextField::kGutter + 2;
    if (!m_markText.empty()) {
        // With a width of 480 and a mark 70 wide, the mark starts at 400 and ends 10 before the
        // edge; the name then gets 395, from 5 to 400. The lower limit of 5 serves narrow rows.
        placeLabel(*m_mark, std::max(5.0, w - markWidth - 10), 0, markWidth);
        // Follows placeLabel(), which sets the height used here and puts y at 0.
        m_mark->setY((h - m_mark->height()) / 2);
    }
    m_name->setText(m_language);
    placeLabel(*m_name, 5, 0, w - 5 - (markWidth > 0 ? markWidth + 10 : 0));
    m_name->setY((h - m_name->height()) / 2);
    drawCard(w, h);
}

} // namespace quillo
