#include "widgets/TouchTranslateListItemRenderer.h"

#include "widgets/ListTranslateItemEvent.h"

namespace quillo {

TouchTranslateListItemRenderer::TouchTranslateListItemRenderer()
    : m_name(makeLabel(30, kBlack))
{
    addChild(m_name);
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
    m_name->setText(m_language);
    placeLabel(*m_name, 5, 0, w - 5);
    m_name->setY((h - m_name->height()) / 2);
    drawCard(w, h);
}

} // namespace quillo
