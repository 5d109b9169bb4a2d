#include "widgets/TouchWallListItemRenderer.h"

#include "widgets/ListWallItemEvent.h"

#include "model/Value.h"

#include <algorithm>

namespace quillo {

TouchWallListItemRenderer::TouchWallListItemRenderer()
    : m_sender(makeLabel(24, kDarkBlue))
    , m_timeText(makeLabel(24, kDarkBlue))
    , m_message(makeLabel(36, kDarkGrey))
    , m_comments(makeLabel(24, kDarkBlue))
{
    m_message->setMultiline(true);
    m_message->setWordWrap(true);
    m_timeText->setAlign(TextAlign::Right);
    m_comments->setAlign(TextAlign::Right);
    addChild(m_sender);
    addChild(m_timeText);
    addChild(m_message);
    addChild(m_comments);
    redraw();
}

void TouchWallListItemRenderer::raiseItemEvent(const char* type)
{
    dispatchEvent(ListWallItemEvent(type, sharedAs<TouchWallListItemRenderer>()));
}

void TouchWallListItemRenderer::redraw()
{
    const double w = itemWidth();
    // Right-aligned texts end 10 before the right edge.
    const double rightBox = std::max(0.0, w - 15 + TextField::kGutter);

    // Kinds other than posting and comment have no sender line. (Owners set the author before
    // the kind, so a line kept from an earlier drawing would show the wrong kind.)
    if (m_messageart == 0)
        m_sender->setText("posting by " + m_absender);
    else if (m_messageart == 1)
        m_sender->setText("comment by " + m_absender);
    else
        m_sender->setText("");
    placeLabel(*m_sender, 5, 20, w - 5);
    m_timeText->setText(m_time);
    placeLabel(*m_timeText, 5, 20, rightBox);

    m_message->setText(m_nachricht);
    m_message->setPosition(5, 60);
    m_message->setWidth(std::max(0.0, w - 5));
    const double textHeight = m_message->textHeight();
    m_message->setHeight(textHeight + 20);

    m_comments->setText(m_totalcomments > 0 ? "comments " + Value(m_totalcomments).toText() : std::string());
    placeLabel(*m_comments, 5, textHeight + 66, rightBox);

    m_rowHeight = textHeight + kExtraHeight;
    drawSheet(w, m_rowHeight);
}

} // namespace quillo
