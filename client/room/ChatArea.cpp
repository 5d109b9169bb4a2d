/*
 * Shows chat text as a stack of text fields: filled pages on top and the output field, which takes
 * new lines, at the bottom. An append sets only the output field's markup again, so its cost does
 * not grow with the whole history; a full output field is turned into a page first. Page heights
 * are remembered and summed to place the fields, so whatever adds, drops or rewraps a page must
 * bring the positions up to date.
 */
#include "room/ChatArea.h"

#include "display/Layout.h"
#include "display/TextField.h"

namespace quillo {

namespace {

constexpr std::string_view kLineBreak = "<br>";

// A field's box must hold all its lines: the renderer draws no line below the box.
void fitBox(TextField& field)
{
    field.setHeight(field.textHeight() + 2 * TextField::kGutter);
}

} // namespace

ChatArea::ChatArea()
{
    Layout layout = Layout::load("Chatitem");
    m_clip = layout.root();
    m_clip->setName("Chatitem");
    m_output = layout.require<TextField>("outputField");
    m_backdrop = layout.require<DisplayObject>("chatbg_mc");
    // The layout's own position is the top of the stack; later the output field moves down from
    // it.
    m_top = m_output->y();
}

std::string ChatArea::plainText() const
{
    std::string text;
    for (const Page& page : m_pages)
        text += page.field->text() + "\n";
    return text + m_output->text();
}

void ChatArea::appendMarkup(std::string markup)
{
    // Turned before the new text is added, so appending never takes the tail past kLinesPerPage.
    // Lines here are appended markups, however many rows each wraps to.
    if (m_tailLines >= kLinesPerPage)
        turnPage();
    if (m_tailLines > 0)
        m_tailMarkup += kLineBreak;
    m_tailMarkup += markup;
    ++m_tailLines;
    m_output->setHtmlText(m_tailMarkup);
    // Pages go whole, so the count may fall well below kMaxLines. The tail itself is never
    // dropped.
    while (lineCount() > kMaxLines && !m_pages.empty())
        dropOldestPage();
}

bool ChatArea::prepend(const std::vector<std::string>& markups)
{
    // All or nothing: older lines that do not fit are refused, not trimmed, so nothing already
    // shown is pushed out.
    if (markups.empty() || lineCount() + markups.size() > kMaxLines)
        return false;
    std::string markup;
    for (const std::string& line : markups) {
        if (!markup.empty())
            markup += kLineBreak;
        markup += line;
    }
    auto page = pageField(markup);
    m_clip->addChildAt(page, static_cast<std::size_t>(std::max(0, m_clip->childIndex(*m_output))));
    m_pages.push_front({ page, markups.size(), page->textHeight() });
    m_pageLines += markups.size();
    // Everything below the new first page moves down, and m_pagesHeight is summed afresh with it.
    placeFields();
    return true;
}

std::shared_ptr<TextField> ChatArea::pageField(const std::string& markup) const
{
    auto page = std::make_shared<TextField>();
    page->setName("outputPage");
    page->setFontFamily(m_output->fontFamily());
    page->setFontSize(m_output->fontSize());
    page->setBold(m_output->bold());
    page->setColor(m_output->color());
    page->setAlign(m_output->align());
    page->setMultiline(true);
    page->setWordWrap(m_output->wordWrap());
    page->setX(m_output->x());
    page->setY(m_output->y());
    page->setWidth(m_output->boxWidth());
    page->setHtmlText(markup);
    fitBox(*page);
    return page;
}

void ChatArea::turnPage()
{
    auto page = pageField(m_tailMarkup);
    m_clip->addChildAt(page, static_cast<std::size_t>(std::max(0, m_clip->childIndex(*m_output))));
    double height = page->textHeight();
    m_pages.push_back({ page, m_tailLines, height });
    m_pageLines += m_tailLines;
    // A page added at the end moves no other page, so adding its height is enough. The output
    // field still holds the old text until appendMarkup sets the new.
    m_pagesHeight += height;
    m_tailMarkup.clear();
    m_tailLines = 0;
    m_output->setY(m_top + m_pagesHeight);
}

void ChatArea::dropOldestPage()
{
    // Taken out by move, so the field stays alive until it has been removed from the clip.
    Page oldest = std::move(m_pages.front());
    m_pages.pop_front();
    m_clip->removeChild(*oldest.field);
    m_pageLines -= oldest.lines;
    placeFields();
}

void ChatArea::placeFields()
{
    m_pagesHeight = 0;
    for (const Page& page : m_pages) {
        // With the top at 10 and heights of 120 and 80, the pages sit at 10 and 130 and the output
        // field at 210.
        page.field->setY(m_top + m_pagesHeight);
        m_pagesHeight += page.height;
    }
    m_output->setY(m_top + m_pagesHeight);
}

double ChatArea::fit(double width)
{
    // Rewrapping measures every page again, so it is done only when the width differs.
    if (width != m_width) {
        m_width = width;
        for (Page& page : m_pages) {
            page.field->setWidth(width);
            fitBox(*page.field);
            page.height = page.field->textHeight();
        }
        m_output->setWidth(width);
        placeFields();
    }
    return textHeight();
}

double ChatArea::textHeight() const
{
    return m_pagesHeight + m_output->textHeight();
}

void ChatArea::setBackdrop(double width, double height)
{
    m_backdrop->setWidth(width);
    m_backdrop->setHeight(height);
}

} // namespace quillo
