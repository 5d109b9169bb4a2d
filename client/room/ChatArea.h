#pragma once
// ChatArea: the message area of one conversation, on the `Chatitem` layout (`outputField` over
// its backdrop `chatbg_mc`). Appending costs the same however long the conversation is: the
// newest lines are in `outputField`, and every kLinesPerPage lines its text moves into a page
// of its own above it, so an append re-lays out a few lines only. The area keeps the newest
// kMaxLines lines (at least kMaxLines − kLinesPerPage once it is full): memory and the cost of
// a new width stay bounded too.

#include "display/Container.h"
#include "room/ChatLine.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class TextField;

class ChatArea {
public:
    static constexpr std::size_t kLinesPerPage = 16;
    static constexpr std::size_t kMaxLines = 1000;

    ChatArea();
    ChatArea(const ChatArea&) = delete;
    ChatArea& operator=(const ChatArea&) = delete;

    // The area's clip, to be put into the board's holder.
    const std::shared_ptr<Container>& clip() const { return m_clip; }
    TextField& outputField() const { return *m_output; }

    void append(const ChatLine& line) { appendMarkup(chatLineMarkup(line)); }
    void appendNote(std::string_view note) { appendMarkup(chatNoteMarkup(note)); }
    void appendEntry(std::string_view roomname) { appendMarkup(chatEntryMarkup(roomname)); }
    void appendInfo(std::string_view info) { appendMarkup(chatInfoMarkup(info)); }
    // One line as one of ChatLine's markup functions made it.
    void appendMarkup(std::string markup);
    void appendTranslation(std::string_view note, std::string_view translation)
    {
        appendMarkup(chatTranslationMarkup(note, translation));
    }
    // Older lines above all others (a page of kept history, each line's markup as chatLineMarkup
    // and chatTranslationMarkup make it), oldest first. Refused (false) when the area would hold
    // more than kMaxLines.
    bool prepend(const std::vector<std::string>& markups);

    std::size_t lineCount() const { return m_pageLines + m_tailLines; }
    std::size_t pageCount() const { return m_pages.size(); }
    // The whole kept conversation as plain text, one line per message.
    std::string plainText() const;

    // Lays the lines out `width` wide and returns the height of all of them (the field's text
    // height). The lines are wrapped anew only when the width changed.
    double fit(double width);
    // The height of all lines as last laid out.
    double textHeight() const;
    // Sizes the backdrop.
    void setBackdrop(double width, double height);

private:
    struct Page {
        std::shared_ptr<TextField> field;
        std::size_t lines { 0 };
        double height { 0 };
    };

    void turnPage();
    std::shared_ptr<TextField> pageField(const std::string& markup) const;
    void dropOldestPage();
    void placeFields();

    std::shared_ptr<Container> m_clip;
    std::shared_ptr<TextField> m_output;
    std::shared_ptr<DisplayObject> m_backdrop;
    std::deque<Page> m_pages;
    std::size_t m_pageLines { 0 };
    double m_pagesHeight { 0 };
    std::string m_tailMarkup;
    std::size_t m_tailLines { 0 };
    double m_top { 0 }; // where the first line starts in the clip
    double m_width { -1 }; // the width the lines are laid out for (-1: the layout's)
};

} // namespace quillo
