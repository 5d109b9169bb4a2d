#pragma once
// ITouchWallListItemRenderer: a posting or comment on a room's wall. Its displayed height
// follows its wrapped text, not itemHeight.

#include "widgets/ITouchRow.h"

#include <string>

namespace quillo {

class ITouchWallListItemRenderer : public virtual ITouchRow {
public:
    virtual double index() const = 0;
    virtual void setIndex(double index) = 0;
    // The message's id.
    virtual double id() const = 0;
    virtual void setId(double id) = 0;
    virtual double roomID() const = 0;
    virtual void setRoomID(double roomId) = 0;
    virtual const std::string& roomname() const = 0;
    virtual void setRoomname(std::string roomname) = 0;
    virtual const std::string& roomowner() const = 0;
    virtual void setRoomowner(std::string owner) = 0;
    // The author.
    virtual const std::string& absender() const = 0;
    virtual void setAbsender(std::string author) = 0;
    // The message text.
    virtual const std::string& nachricht() const = 0;
    virtual void setNachricht(std::string text) = 0;
    // A display text.
    virtual const std::string& time() const = 0;
    virtual void setTime(std::string time) = 0;
    // 0 a posting, 1 a comment.
    virtual double messageart() const = 0;
    virtual void setMessageart(double kind) = 0;
    virtual double totalcomments() const = 0;
    virtual void setTotalcomments(double count) = 0;
};

} // namespace quillo
