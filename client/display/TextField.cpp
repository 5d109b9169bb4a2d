/*
 * Holds a text, lays it out as lines of styled runs and edits it at a caret. Layout is done on
 * demand: the getters for runs, lines and text size call layout(), which returns at once while its
 * last result still holds. Typed and committed text passes through insertAtCaret(), and both it
 * and the deleting keys end in editRaisingChange(), which raises the change event that setText()
 * alone doesn't. The caret is a byte offset into m_text, whereas lines and runs count characters,
 * so caretRect() converts between the two.
 */
#include "display/TextField.h"

#include "display/Utf8.h"

#include <algorithm>
#include <cmath>

namespace quillo {

void TextField::setText(std::string text)
{
    // After markup even an equal text goes through, because the field has to leave markup mode and
    // drop its styles.
    if (!m_isMarkup && text == m_text)
        return; // labels set again to what they show cost no layout and no paint
    m_source = text;
    m_isMarkup = false;
    m_text = std::move(text);
    // The caret stays where it was if it can: 5 becomes 2 when the new text is "ab", and an offset
    // that now falls inside a multi-byte character moves back to its start.
    m_caret = utf8::floorBoundary(m_text, std::min(m_caret, m_text.size()));
    changed();
}

void TextField::setHtmlText(std::string_view markup)
{
    m_source = std::string(markup);
    m_isMarkup = true;
    // m_text keeps only the shown characters, which the caret and the character limit count;
    // m_source keeps the markup for layout() to parse again with the field's own style.
    m_text = plainText(parseMarkup(markup, {}));
    m_caret = utf8::floorBoundary(m_text, std::min(m_caret, m_text.size()));
    changed();
}

void TextField::appendText(std::string_view text)
{
    // Escaped, so that an appended "<" shows as a character instead of opening a tag.
    if (m_isMarkup)
        setHtmlText(m_source + escapeMarkup(text));
    else
        setText(m_text + std::string(text));
}

void TextField::setFontSize(double size)
{
    m_font.size = std::max(0.0, size), changed();
}
void TextField::setTopPadding(double padding)
{
    // An infinite padding would push every line to infinity, so it counts as 0, and so does a
    // negative one, which centreLine() yields when the box is too low for its line.
    m_topPadding = std::isfinite(padding) ? std::max(0.0, padding) : 0.0, changed();
}
void TextField::setFontFamily(std::string family)
{
    m_font.family = std::move(family), changed();
}
void TextField::setBold(bool bold)
{
    m_font.bold = bold, changed();
}
void TextField::setColor(std::uint32_t rgb)
{
    m_color = rgb & 0xFFFFFF, changed();
}
void TextField::setAlign(TextAlign align)
{
    m_align = align, changed();
}
void TextField::setMultiline(bool multiline)
{
    m_multiline = multiline, changed();
}
void TextField::setWordWrap(bool wrap)
{
    m_wordWrap = wrap, changed();
}
void TextField::setDisplayAsPassword(bool password)
{
    m_password = password, changed();
}
void TextField::setWidth(double width)
{
    m_boxWidth = std::max(0.0, width), changed();
}
void TextField::setHeight(double height)
{
    // Unlike the width, the height plays no part in layout(), so the lines stay as they are.
    assignNoting(m_boxHeight, std::max(0.0, height));
}

const std::vector<TextRun>& TextField::runs() const
{
    layout();
    return m_runs;
}

double TextField::textWidth() const
{
    layout();
    return m_textWidth;
}

double TextField::textHeight() const
{
    layout();
    return m_textHeight;
}

const std::vector<TextLine>& TextField::lines() const
{
    layout();
    return m_lines;
}

namespace {

// Builds lines out of styled pieces, wrapping at spaces when a width is given.
class LineBuilder {
public:
    // A wrapWidth of 0 turns wrapping off.
    LineBuilder(const TextField& field, double wrapWidth)
        : m_field(field)
        , m_wrapWidth(wrapWidth)
    {
    }

    void add(std::string_view text, const TextStyle& style)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == '\n') {
                breakLine();
                ++m_char; // the break is a character of the shown text
                // The break belongs to neither line: "ab\ncd" gives a first line of characters 0
                // to 2 (end excluded) and a second that starts at 3.
                m_startChar = m_char;
                ++at;
                continue;
            }
            // A word and the spaces after it.
            std::size_t end = text.find_first_of(" \n", at);
            if (end == std::string_view::npos)
                end = text.size();
            std::size_t wordEnd = end;
            while (end < text.size() && text[end] == ' ')
                ++end;
            addWord(text.substr(at, wordEnd - at), text.substr(wordEnd, end - wordEnd), style);
            at = end;
        }
    }

    std::vector<TextLine> finish()
    {
        // Closes the last line even when it is empty, so there is at least one line for
        // caretRect() to use, and a text ending in a break gets an empty line after it.
        breakLine();
        return std::move(m_lines);
    }

private:
    double advance(std::string_view text, const TextStyle& style) const
    {
        return textMetrics().advance(text, m_field.fontFor(style));
    }

    void addWord(std::string_view word, std::string_view spaces, const TextStyle& style)
    {
        if (m_wrapWidth > 0) {
            double wordWidth = advance(word, style);
            // The spaces after the word aren't measured, so they may hang over the edge rather
            // than force a break. At a wrap width of 100, a 30 wide word after 80 of content moves
            // to the next line.
            if (m_hasContent && m_width + wordWidth > m_wrapWidth)
                breakLine();
            // A word wider than the line is cut between characters, measured one by one so
            // that even a very long word costs time in proportion to its length.
            if (advance(word, style) > m_wrapWidth - m_width) {
                std::size_t start = 0;
                double width = m_width;
                for (std::size_t at = 0; at < word.size();) {
                    std::size_t length = utf8::charLength(word, at);
                    double charWidth = advance(word.substr(at, length), style);
                    // The second condition lets an empty line take one character whatever its
                    // width; without it, a character wider than the line would break lines
                    // forever. With 30 wide characters and a width of 100, three fit and the
                    // fourth starts the next line.
                    if (width + charWidth > m_wrapWidth && (at > start || m_hasContent)) {
                        place(word.substr(start, at - start), style);
                        breakLine();
                        start = at;
                        width = 0;
                        continue; // the same character again, on the new line
                    }
                    width += charWidth;
                    at += length;
                }
                // The pieces before start are already placed; the rest goes through the common
                // path below.
                word.remove_prefix(start);
            }
        }
        place(word, style);
        place(spaces, style);
    }

    void place(std::string_view text, const TextStyle& style)
    {
        if (text.empty())
            return;
        double width = advance(text, style);
        if (!m_current.runs.empty() && m_current.runs.back().style == style) {
            // Widths add up (the fonts are used without kerning), so a long line stays linear.
            auto& run = m_current.runs.back();
            run.text.append(text);
            run.width += width;
        } else {
            // x counts from the start of the line; layout() adds the gutter and the alignment once
            // the line's full width is known.
            m_current.runs.push_back({ std::string(text), style, m_width, width, m_char });
        }
        m_width = m_current.runs.back().x + m_current.runs.back().width;
        m_char += utf8::countChars(text);
        m_hasContent = true;
    }

    void breakLine()
    {
        // Includes trailing spaces, which therefore count when the line is centred or
        // right-aligned.
        m_current.width = m_width;
        m_current.firstChar = m_startChar;
        m_current.endChar = m_char;
        m_lines.push_back(std::move(m_current));
        m_current = TextLine {};
        m_width = 0;
        m_hasContent = false;
        m_startChar = m_char;
    }

    const TextField& m_field;
    double m_wrapWidth;
    std::vector<TextLine> m_lines;
    TextLine m_current;
    double m_width { 0 };
    bool m_hasContent { false };
    std::size_t m_char { 0 };
    std::size_t m_startChar { 0 };
};

} // namespace

std::string TextField::shownText() const
{
    if (!m_password)
        return m_text;
    std::string masked;
    // One mask for each character, not each byte, so a two-byte letter shows as one.
    for (std::size_t i = utf8::countChars(m_text); i > 0; --i)
        masked += kPasswordMask;
    return masked;
}

void TextField::layout() const
{
    // The generation is compared too, because a change in the text metrics makes the stored widths
    // stale even though the field itself didn't change.
    if (m_layoutValid && m_layoutGeneration == textMetricsGeneration())
        return;
    TextStyle base { m_font.bold, m_color };
    if (m_password)
        m_runs = { { shownText(), base } };
    else if (m_isMarkup)
        m_runs = parseMarkup(m_source, base);
    else
        m_runs = { { m_text, base } };

    double inner = std::max(0.0, m_boxWidth - 2 * kGutter);
    // At least 1, since 0 would switch wrapping off: a box narrower than its gutters still wraps,
    // one character to a line if need be.
    LineBuilder builder(*this, m_wordWrap ? std::max(inner, 1.0) : 0);
    for (const auto& run : m_runs)
        builder.add(run.text, run.style);
    m_lines = builder.finish();

    const TextMetrics& metrics = textMetrics();
    double top = kGutter + m_topPadding;
    m_textWidth = 0;
    for (auto& line : m_lines) {
        // Starts from the field's own font, so a line without runs has a height as well. The
        // largest ascent then sets one baseline for all runs of the line.
        double lineHeight = metrics.lineHeight(fontFor({ m_font.bold, m_color }));
        double ascent = metrics.ascent(fontFor({ m_font.bold, m_color }));
        for (const auto& run : line.runs) {
            lineHeight = std::max(lineHeight, metrics.lineHeight(fontFor(run.style)));
            ascent = std::max(ascent, metrics.ascent(fontFor(run.style)));
        }
        double offset = kGutter;
        // With an inner width of 100, a line of 60 is shifted by 20 when centred and by 40 when
        // right-aligned, on top of the gutter. An unwrapped line wider than the box gets a
        // negative shift.
        if (m_align == TextAlign::Center)
            offset += (inner - line.width) / 2;
        else if (m_align == TextAlign::Right)
            offset += inner - line.width;
        for (auto& run : line.runs)
            run.x += offset;
        line.top = top;
        line.baseline = top + ascent;
        top += lineHeight;
        m_textWidth = std::max(m_textWidth, line.width);
    }
    // An empty text reports 0 although it still has one line for the caret.
    m_textHeight = m_text.empty() ? 0 : top - kGutter - m_topPadding;
    m_layoutValid = true;
    m_layoutGeneration = textMetricsGeneration();
}

void TextField::setCaretIndex(std::size_t index)
{
    assignNoting(m_caret, utf8::floorBoundary(m_text, std::min(index, m_text.size())));
}

Rect TextField::caretRect() const
{
    const auto& all = lines();
    std::size_t caretChar = utf8::countChars(std::string_view(m_text).substr(0, m_caret));
    const TextMetrics& metrics = textMetrics();
    double height = metrics.lineHeight(m_font);
    // The last line starting at or before the caret holds it.
    const TextLine* line = &all.front();
    // At a wrap point the caret belongs to the later line, whose firstChar equals it.
    for (const auto& candidate : all) {
        if (candidate.firstChar <= caretChar)
            line = &candidate;
    }
    // This x stands only when the line has no runs: the caret then waits where the alignment will
    // put the first character.
    double x = kGutter;
    if (m_align == TextAlign::Center)
        x = m_boxWidth / 2;
    else if (m_align == TextAlign::Right)
        x = m_boxWidth - kGutter;
    for (const auto& run : line->runs) {
        std::size_t runChars = utf8::countChars(run.text);
        // A caret at or past the run's end takes that end for now. If another run follows, it is
        // placed there instead; if not, this is the end of the line.
        if (caretChar >= run.firstChar + runChars) {
            x = run.x + run.width;
            continue;
        }
        std::size_t bytes = 0;
        // The min keeps the unsigned subtraction from wrapping around if the run starts after the
        // caret.
        for (std::size_t n = caretChar - std::min(caretChar, run.firstChar); n > 0; --n)
            bytes += utf8::charLength(run.text, bytes);
        x = run.x + metrics.advance(std::string_view(run.text).substr(0, bytes), fontFor(run.style));
        break;
    }
    return { x, line->top, 1, height };
}

void TextField::editRaisingChange(std::string text, std::size_t caret)
{
    if (text == m_text) {
        assignNoting(m_caret, caret);
        return;
    }
    setText(std::move(text));
    // Set after setText(), which only clamps the old caret, and before the event, so that
    // listeners see the new text and caret together.
    m_caret = utf8::floorBoundary(m_text, std::min(caret, m_text.size()));
    dispatchEvent(Event(DisplayEventType::CHANGE));
}

void TextField::insertAtCaret(std::string_view utf8Text)
{
    std::string accepted;
    // A limit of 0 means none. The min stops the subtraction from wrapping when the text is
    // already too long: with a limit of 10 and 12 characters, the room is 0.
    std::size_t room = m_maxChars == 0 ? SIZE_MAX : m_maxChars - std::min(m_maxChars, utf8::countChars(m_text));
    for (std::size_t at = 0; at < utf8Text.size() && room > 0;) {
        std::size_t length = utf8::charLength(utf8Text, at);
        std::uint32_t cp = utf8::decode(utf8Text, at);
        // Drops control characters, tabs among them; line breaks are decided separately, by
        // whether the field is multiline.
        bool keep = cp >= 0x20 && cp != 0x7F;
        if (cp == '\n' || cp == '\r')
            keep = m_multiline;
        if (keep) {
            if (cp == '\r')
                accepted += '\n';
            else
                accepted.append(utf8Text.substr(at, length));
            --room;
        }
        at += length;
    }
    if (accepted.empty())
        return;
    std::string text = m_text;
    std::size_t caret = std::min(m_caret, text.size());
    // Inserted in one piece, so a long paste raises a single change event.
    text.insert(caret, accepted);
    editRaisingChange(std::move(text), caret + accepted.size());
}

void TextField::onKey(const KeyEvent& event)
{
    // The stage calls this after the field's own listeners, so one of them can block the edit by
    // preventing the default. Listeners further up the tree run later, when the text has already
    // changed.
    if (!isInput() || event.target() != this || event.type() != DisplayEventType::KEY_DOWN || event.defaultPrevented())
        return;
    std::uint32_t ch = event.charCode();
    std::uint32_t key = event.keyCode();
    std::size_t caret = std::min(m_caret, m_text.size());
    // The character code decides first; the key code counts only when no character came with the
    // key.
    if (ch == 8 || (ch == 0 && key == KeyCode::BACKSPACE)) {
        if (caret == 0)
            return;
        // Steps back a whole character, so a two-byte letter goes in one press and no half of it
        // stays behind.
        std::size_t from = utf8::previousBoundary(m_text, caret);
        editRaisingChange(m_text.substr(0, from) + m_text.substr(caret), from);
    } else if (ch == 0x7F || (ch == 0 && key == KeyCode::DELETE_KEY)) {
        if (caret >= m_text.size())
            return;
        std::size_t to = caret + utf8::charLength(m_text, caret);
        editRaisingChange(m_text.substr(0, caret) + m_text.substr(to), caret);
    } else if (ch == KeyCode::ENTER) {
        if (m_multiline)
            insertAtCaret("\n");
    } else if (ch == 0) {
        if (key == KeyCode::LEFT)
            assignNoting(m_caret, utf8::previousBoundary(m_text, caret));
        else if (key == KeyCode::RIGHT)
            assignNoting(m_caret, caret + utf8::charLength(m_text, caret));
        else if (key == KeyCode::KEYBOARD_HOME)
            assignNoting(m_caret, std::size_t { 0 });
        else if (key == KeyCode::END)
            assignNoting(m_caret, m_text.size());
    } else if (ch >= 0x20) {
        std::string typed;
        utf8::append(typed, ch);
        insertAtCaret(typed);
    }
}

void TextField::onFocus(const FocusEvent& event)
{
    if (event.target() != this)
        return;
    // Gaining the focus puts the caret at the end of the text, whatever index was set before.
    assignNoting(m_focused, event.type() == DisplayEventType::FOCUS_IN);
    if (m_focused)
        assignNoting(m_caret, m_text.size());
}

void centreLine(TextField& field)
{
    const double line = textMetrics().lineHeight({ "", field.fontSize(), false });
    // For a box 40 high and a line of 20 this is 10 less the gutter, which layout() adds back, so
    // the line starts at 10. The padding isn't tied to the box: call this again after a change of
    // height or font size.
    field.setTopPadding((field.boxHeight() - line) / 2 - TextField::kGutter);
}

void fitInFrame(TextField& field, const DisplayObject& frame)
{
    const Rect drawn = frame.boundsInParent();
    // The gap on the left is repeated on the right: a frame drawn from 10 with width 200 and a
    // field at x 16 give an inset of 6 and a width of 188. Place the field first, in the same
    // parent as the frame, as both positions are read in parent coordinates.
    const double inset = field.x() - drawn.x;
    field.setWidth(std::max(0.0, drawn.width - 2 * inset));
}

} // namespace quillo
