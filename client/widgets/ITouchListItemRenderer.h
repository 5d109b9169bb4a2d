#pragma once
// ITouchListItemRenderer: a user row (room users, chat partners, contacts, search results,
// banned users). Flags are the texts "true" and "false" ("off" too for onlinestatus).

#include "widgets/ITouchRow.h"

#include <string>

namespace quillo {

class ITouchListItemRenderer : public virtual ITouchRow {
public:
    virtual double totalRoomUser() const = 0;
    virtual void setTotalRoomUser(double count) = 0;
    virtual const std::string& username() const = 0;
    virtual void setUsername(std::string name) = 0;
    virtual const std::string& PeerID() const = 0;
    virtual void setPeerID(std::string peerId) = 0;
    // "true" marks a banned user.
    virtual const std::string& label() const = 0;
    virtual void setLabel(std::string label) = 0;
    virtual double index() const = 0;
    virtual void setIndex(double index) = 0;
    // The id of the room the user is in.
    virtual double roomindex() const = 0;
    virtual void setRoomindex(double roomId) = 0;
    virtual const std::string& type() const = 0;
    virtual void setType(std::string type) = 0;
    virtual const std::string& privacy() const = 0;
    virtual void setPrivacy(std::string privacy) = 0;
    virtual const std::string& owner() const = 0;
    virtual void setOwner(std::string owner) = 0;
    virtual const std::string& roomname() const = 0;
    virtual void setRoomname(std::string roomname) = 0;
    // Empty when the user is in no room.
    virtual const std::string& description() const = 0;
    virtual void setDescription(std::string description) = 0;
    virtual const std::string& webcam() const = 0;
    virtual void setWebcam(std::string webcam) = 0;
    virtual const std::string& audio() const = 0;
    virtual void setAudio(std::string audio) = 0;
    virtual const std::string& role() const = 0;
    virtual void setRole(std::string role) = 0;
    virtual const std::string& userid() const = 0;
    virtual void setUserid(std::string userId) = 0;
    // "true" free for calls, "false" in a private call, "off" not in the conference.
    virtual const std::string& onlinestatus() const = 0;
    virtual void setOnlinestatus(std::string status) = 0;
    // "true" marks a user who has sent a private message.
    virtual const std::string& privatchat() const = 0;
    virtual void setPrivatchat(std::string flag) = 0;
};

} // namespace quillo
