/*
 * Holds the data of one user row next to the display objects that show it. Setters for fields that
 * redraw() reads go through setAndRedraw(), so the row is laid out again on each such call; the
 * remaining setters only store a value for the owner to read back. Flags arrive as text and are
 * compared with exact strings, so "True" or "1" does not count as "true".
 */
#pragma once
// TouchListItemRenderer: the user row — the name, where the user is ("is in room: …  owner: …"
// or "is offline"), a status icon (free, in a call, offline), the chat icon for a user who has
// written privately, and the ban icon in place of the status for a banned user.

#include "widgets/ITouchListItemRenderer.h"
#include "widgets/TouchRow.h"

#include "display/Shape.h"
#include "display/TextField.h"

#include <memory>
#include <string>

namespace quillo {

// Being final, the class is sure to get its own redraw() when its constructor calls that virtual
// method.
class TouchListItemRenderer final : public TouchRow, public ITouchListItemRenderer {
public:
    TouchListItemRenderer();

    double totalRoomUser() const override { return m_totalRoomUser; }
    // Not part of this row's drawing, so storing it needs no redraw.
    void setTotalRoomUser(double count) override { m_totalRoomUser = count; }
    // The text getters return references to the fields themselves: a reference kept by the caller
    // shows the next value set and must not outlive the row.
    const std::string& username() const override { return m_username; }
    void setUsername(std::string name) override { setAndRedraw(m_username, std::move(name)); }
    const std::string& PeerID() const override { return m_peerId; }
    // Carried with the row but never drawn, as are index, room index, type, privacy, webcam,
    // audio, role and user id.
    void setPeerID(std::string peerId) override { m_peerId = std::move(peerId); }
    const std::string& label() const override { return m_label; }
    // The text "true" shows the ban icon and hides the status icons; any other text, also an empty
    // one, lifts that.
    void setLabel(std::string label) override { setAndRedraw(m_label, std::move(label)); }
    double index() const override { return m_index; }
    void setIndex(double index) override { m_index = index; }
    double roomindex() const override { return m_roomindex; }
    void setRoomindex(double roomId) override { m_roomindex = roomId; }
    const std::string& type() const override { return m_type; }
    void setType(std::string type) override { m_type = std::move(type); }
    const std::string& privacy() const override { return m_privacy; }
    void setPrivacy(std::string privacy) override { m_privacy = std::move(privacy); }
    const std::string& owner() const override { return m_owner; }
    void setOwner(std::string owner) override { setAndRedraw(m_owner, std::move(owner)); }
    const std::string& roomname() const override { return m_roomname; }
    // Shows only while the description is not empty, since otherwise the place line reads "is
    // offline".
    void setRoomname(std::string roomname) override { setAndRedraw(m_roomname, std::move(roomname)); }
    const std::string& description() const override { return m_description; }
    // The description's text is not drawn. Only whether it is empty matters: it switches the place
    // line between "is offline" and the room and owner.
    void setDescription(std::string description) override { setAndRedraw(m_description, std::move(description)); }
    const std::string& webcam() const override { return m_webcam; }
    void setWebcam(std::string webcam) override { m_webcam = std::move(webcam); }
    const std::string& audio() const override { return m_audio; }
    void setAudio(std::string audio) override { m_audio = std::move(audio); }
    const std::string& role() const override { return m_role; }
    void setRole(std::string role) override { m_role = std::move(role); }
    const std::string& userid() const override { return m_userid; }
    void setUserid(std::string userId) override { m_userid = std::move(userId); }
    const std::string& onlinestatus() const override { return m_onlinestatus; }
    // Understands "true" (online icon), "false" (talk icon) and "off" (offline icon). Another
    // value is stored, but the icons keep their last state.
    void setOnlinestatus(std::string status) override { setAndRedraw(m_onlinestatus, std::move(status)); }
    const std::string& privatchat() const override { return m_privatchat; }
    // Shows the chat icon for "true" and hides it for anything else, whatever the status or ban.
    void setPrivatchat(std::string flag) override { setAndRedraw(m_privatchat, std::move(flag)); }

    // The drawn parts, for those who inspect the row.
    const TextField& nameText() const { return *m_name; }
    const TextField& placeText() const { return *m_place; }
    const Shape& myonlineStatusIcon() const { return *m_onlineIcon; }
    const Shape& myTalkIcon() const { return *m_talkIcon; }
    const Shape& myofflinestatusIcon() const { return *m_offlineIcon; }
    const Shape& myChatIcon() const { return *m_chatIcon; }
    const Shape& myBannIcon() const { return *m_banIcon; }

protected:
    // Reached from TouchRow::onPointer() with "itemPressed" or "itemSelected".
    void raiseItemEvent(const char* type) override;
    void redraw() override;

private:
    double m_totalRoomUser { 0 };
    std::string m_username;
    std::string m_peerId;
    std::string m_label;
    double m_index { 0 };
    double m_roomindex { 0 };
    std::string m_type;
    std::string m_privacy;
    std::string m_owner;
    std::string m_roomname;
    std::string m_description;
    std::string m_webcam;
    std::string m_audio;
    std::string m_role;
    std::string m_userid;
    // Empty until the owner sets it, which is why the constructor hides the icons itself instead
    // of leaving that to redraw().
    std::string m_onlinestatus;
    std::string m_privatchat;

    // The labels and icons are created in the constructor and not replaced later; redraw() and the
    // accessors above dereference them without a null check.
    std::shared_ptr<TextField> m_name;
    std::shared_ptr<TextField> m_place;
    std::shared_ptr<Shape> m_onlineIcon;
    std::shared_ptr<Shape> m_talkIcon;
    std::shared_ptr<Shape> m_offlineIcon;
    std::shared_ptr<Shape> m_chatIcon;
    std::shared_ptr<Shape> m_banIcon;
};

} // namespace quillo
