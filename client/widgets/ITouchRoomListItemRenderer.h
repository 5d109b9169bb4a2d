#pragma once
// ITouchRoomListItemRenderer: a room row. index holds the room's id; label "true" marks a room
// the signed-in user may not enter.

#include "widgets/ITouchRow.h"

#include <string>

namespace quillo {

class ITouchRoomListItemRenderer : public virtual ITouchRow {
public:
    // Participants now in the room.
    virtual double totalRoomUser() const = 0;
    virtual void setTotalRoomUser(double count) = 0;
    virtual double index() const = 0;
    virtual void setIndex(double index) = 0;
    virtual const std::string& type() const = 0;
    virtual void setType(std::string type) = 0;
    virtual const std::string& label() const = 0;
    virtual void setLabel(std::string label) = 0;
    virtual const std::string& privacy() const = 0;
    virtual void setPrivacy(std::string privacy) = 0;
    virtual const std::string& owner() const = 0;
    virtual void setOwner(std::string owner) = 0;
    virtual const std::string& description() const = 0;
    virtual void setDescription(std::string description) = 0;
    virtual const std::string& roomname() const = 0;
    virtual void setRoomname(std::string roomname) = 0;
    // A video room: every member sees every member's camera.
    virtual bool video() const = 0;
    virtual void setVideo(bool video) = 0;
};

} // namespace quillo
