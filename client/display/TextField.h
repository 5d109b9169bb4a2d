#pragma once
// TextField: a box of text — plain text or markup (see Markup.h) — in one font size, base
// colour and weight, aligned left, centred or right, on one line or wrapped over several.
// Setting width/height sets the box (it does not scale the text); textWidth/textHeight are the
// measured size of the laid-out text (through TextMetrics).
//
// An input field (type Input) also takes the keyboard focus when pressed, shows a caret, edits
// its text from key events (Backspace, Delete, arrows, Home/End, typed characters, text from an
// input method), raises "change" after each edit, and may show its text masked. Enter (char
// code 13) inserts a line break only in a multiline input; on one line it edits nothing, so its
// listeners can act on it. A keyDown listener that calls preventDefault() stops the edit.

#include "display/DisplayObject.h"
#include "display/Graphics.h"
#include "display/Markup.h"
#include "display/TextMetrics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

enum class TextAlign { Left, Center, Right };
enum class TextFieldType { Dynamic, Input };

// The text field's lines as drawn: runs with their place, in the field's coordinates.
struct TextLine {
    struct Run {
        std::string text; // what is drawn (masked for passwords)
        TextStyle style;
        double x { 0 };
        double width { 0 };
        std::size_t firstChar { 0 }; // index (in characters) of the run's first character in the shown text
    };
    std::vector<Run> runs;
    double top { 0 };
    double baseline { 0 };
    double width { 0 };
    std::size_t firstChar { 0 }; // the line's characters in the shown text: [firstChar, endChar)
    std::size_t endChar { 0 };
};

class TextField : public DisplayObject {
public:
    static constexpr const char* kKind = "text field"; // how error messages name this kind
    // The inner margin between the box and the text, on every side.
    static constexpr double kGutter = 2;
    static constexpr const char* kPasswordMask = "\xE2\x80\xA2"; // "•"

    TextField() = default;

    // Plain text: shown exactly as given.
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    // Markup: parsed into styled runs; text() then yields its plain text.
    void setHtmlText(std::string_view markup);
    void appendText(std::string_view text);
    // The styled runs shown (the markup parsed, or the plain text in the base style).
    const std::vector<TextRun>& runs() const;
    bool isMarkup() const { return m_isMarkup; }

    double fontSize() const { return m_font.size; }
    void setFontSize(double size);
    const std::string& fontFamily() const { return m_font.family; }
    void setFontFamily(std::string family);
    bool bold() const { return m_font.bold; }
    void setBold(bool bold);
    // Base colour (0xRRGGBB) of text without a <font color>.
    std::uint32_t color() const { return m_color; }
    void setColor(std::uint32_t rgb);
    TextAlign align() const { return m_align; }
    void setAlign(TextAlign align);
    bool multiline() const { return m_multiline; }
    void setMultiline(bool multiline);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap);
    // Optional box fill and outline.
    const std::optional<Color>& background() const { return m_background; }
    void setBackground(std::optional<Color> color) { assignNoting(m_background, color); }
    const std::optional<Color>& border() const { return m_border; }
    void setBorder(std::optional<Color> color) { assignNoting(m_border, color); }

    // The box (before scaling).
    double boxWidth() const { return m_boxWidth; }
    double boxHeight() const { return m_boxHeight; }
    void setWidth(double width) override;
    void setHeight(double height) override;
    // Space above the first line, inside the box (an input taller than its line shows the line
    // in its middle).
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding);

    // Measured size of the laid-out text, without the gutter.
    double textWidth() const;
    double textHeight() const;
    std::size_t numLines() const { return lines().size(); }
    const std::vector<TextLine>& lines() const;
    FontSpec fontFor(const TextStyle& style) const { return { m_font.family, m_font.size, style.bold }; }

    // ── input ──
    TextFieldType type() const { return m_type; }
    void setType(TextFieldType type) { assignNoting(m_type, type); }
    bool isInput() const { return m_type == TextFieldType::Input; }
    bool displayAsPassword() const { return m_password; }
    // The text as it is drawn and read out: a password as one bullet a character.
    std::string shownText() const;
    void setDisplayAsPassword(bool password);
    // 0 = no limit, else the most characters (code points) an input accepts.
    std::size_t maxChars() const { return m_maxChars; }
    void setMaxChars(std::size_t maxChars) { m_maxChars = maxChars; }
    // Caret as a byte offset into text(), always on a character boundary.
    std::size_t caretIndex() const { return m_caret; }
    void setCaretIndex(std::size_t index);
    bool hasFocus() const { return m_focused; }
    // Where the caret is drawn, in own coordinates: top point and height.
    Rect caretRect() const;
    // Inserts text at the caret as if typed (clipped to maxChars); raises "change" if anything
    // was inserted. Line breaks are dropped unless the field is multiline.
    void insertAtCaret(std::string_view utf8);

    Rect contentBounds() const override { return { 0, 0, m_boxWidth, m_boxHeight }; }

protected:
    void onKey(const KeyEvent& event) override;
    void onFocus(const FocusEvent& event) override;
    bool acceptsFocus() const override { return isInput(); }
    void onStageChanged(Stage* stage) override
    {
        if (!stage)
            assignNoting(m_focused, false);
    }

private:
    void changed()
    {
        m_layoutValid = false;
        noteDisplayChange();
    }
    void layout() const;
    void editRaisingChange(std::string text, std::size_t caret);

    std::string m_source; // as set: plain text or markup
    bool m_isMarkup { false };
    std::string m_text; // plain text
    mutable std::vector<TextRun> m_runs;
    FontSpec m_font { "", 12, false };
    std::uint32_t m_color { 0x000000 };
    TextAlign m_align { TextAlign::Left };
    bool m_multiline { false };
    bool m_wordWrap { false };
    std::optional<Color> m_background;
    std::optional<Color> m_border;
    double m_boxWidth { 100 };
    double m_topPadding { 0 };
    double m_boxHeight { 100 };
    TextFieldType m_type { TextFieldType::Dynamic };
    bool m_password { false };
    std::size_t m_maxChars { 0 };
    std::size_t m_caret { 0 };
    bool m_focused { false };

    mutable bool m_layoutValid { false };
    mutable unsigned m_layoutGeneration { 0 };
    mutable std::vector<TextLine> m_lines;
    mutable double m_textWidth { 0 };
    mutable double m_textHeight { 0 };
};

// An input drawn on a frame (a rounded background beside it in the same parent): as wide as the
// frame less the field's inset from the frame's left edge on either side, so the text keeps the
// same margin to the frame's right edge as to its left. Call it after the frame has its width.
void fitInFrame(TextField& field, const DisplayObject& frame);
// A one-line field taller than its line (an input a finger high): the line in the middle.
void centreLine(TextField& field);

} // namespace quillo
