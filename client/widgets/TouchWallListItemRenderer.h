/*
 * Holds one wall entry and the four labels that show it, with a height that results from the
 * layout instead of being given. Setting the author, message, time or width runs redraw(), which
 * wraps the message, places the comment count beneath it and stores the new height for
 * rowHeight(). A list that stacks such rows therefore has to read rowHeight() again after those
 * changes.
 */
#pragma once
// TouchWallListItemRenderer: a wall posting or comment — who wrote it and when, the message
// wrapped over as many lines as it needs, and the number of comments. The row is as tall as its
// message needs (rowHeight), whatever itemHeight says.

#include "widgets/ITouchWallListItemRenderer.h"
#include "widgets/TouchRow.h"

#include "display/TextField.h"

#include <memory>
#include <string>

namespace quillo {

class TouchWallListItemRenderer final : public TouchRow, public ITouchWallListItemRenderer {
public:
    // The row's height beyond its message's text height.
    static constexpr double kExtraHeight = 100;

    TouchWallListItemRenderer();

    double index() const override { return m_index; }
    void setIndex(double index) override { m_index = index; }
    double id() const override { return m_id; }
    // Kept for the owner and not drawn; the same goes for index, room id, room name and room
    // owner.
    void setId(double id) override { m_id = id; }
    double roomID() const override { return m_roomId; }
    void setRoomID(double roomId) override { m_roomId = roomId; }
    const std::string& roomname() const override { return m_roomname; }
    void setRoomname(std::string roomname) override { m_roomname = std::move(roomname); }
    const std::string& roomowner() const override { return m_roomowner; }
    void setRoomowner(std::string owner) override { m_roomowner = std::move(owner); }
    const std::string& absender() const override { return m_absender; }
    void setAbsender(std::string author) override { setAndRedraw(m_absender, std::move(author)); }
    const std::string& nachricht() const override { return m_nachricht; }
    // May change rowHeight(), as the new text can wrap to a different number of lines.
    void setNachricht(std::string text) override { setAndRedraw(m_nachricht, std::move(text)); }
    const std::string& time() const override { return m_time; }
    void setTime(std::string time) override { setAndRedraw(m_time, std::move(time)); }
    double messageart() const override { return m_messageart; }
    // 0 gives "posting by", 1 gives "comment by", and any other kind leaves the sender line empty.
    // The value is stored without a redraw and takes effect at the next one.
    void setMessageart(double kind) override { m_messageart = kind; }
    double totalcomments() const override { return m_totalcomments; }
    // Also waits for the next redraw. A count of 0 or less shows no text.
    void setTotalcomments(double count) override { m_totalcomments = count; }

    // Replaces TouchRow's version, which returns the item height; setItemHeight() still redraws
    // but does not alter this value.
    double rowHeight() const override { return m_rowHeight; }

    const TextField& senderText() const { return *m_sender; }
    const TextField& timeText() const { return *m_timeText; }
    const TextField& messageText() const { return *m_message; }
    const TextField& commentsText() const { return *m_comments; }

protected:
    void raiseItemEvent(const char* type) override;
    void redraw() override;

private:
    double m_index { 0 };
    double m_id { 0 };
    double m_roomId { 0 };
    std::string m_roomname;
    std::string m_roomowner;
    std::string m_absender;
    std::string m_nachricht;
    std::string m_time;
    double m_messageart { 0 };
    double m_totalcomments { 0 };
    // Message text height plus kExtraHeight, updated by redraw(). A text 90 high gives a row of
    // 190, with the comments line at y 156.
    double m_rowHeight { kExtraHeight };

    // Created in the constructor before its redraw() call, and dereferenced from then on without a
    // null check.
    std::shared_ptr<TextField> m_sender;
    std::shared_ptr<TextField> m_timeText;
    std::shared_ptr<TextField> m_message;
    std::shared_ptr<TextField> m_comments;
};

} // namespace quillo
