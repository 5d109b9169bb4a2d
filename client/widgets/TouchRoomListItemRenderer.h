/*
 * Holds one room's values and the children that show them. The setters for the label, owner,
 * description and room name store and redraw through setAndRedraw(), while the count, index, type
 * and privacy are just stored. The event and layout hooks that TouchRow calls are overridden here,
 * so the base class handles presses and sizes and this class supplies the content.
 */
#pragma once
// TouchRoomListItemRenderer: the room row — the room's name, how many are in it and whose it
// is, its description, and the ban icon on a room the signed-in user may not enter.

#include "widgets/ITouchRoomListItemRenderer.h"
#include "widgets/TouchRow.h"

#include "display/Shape.h"
#include "display/TextField.h"

#include <memory>
#include <string>

namespace quillo {

class TouchRoomListItemRenderer final : public TouchRow, public ITouchRoomListItemRenderer {
public:
    TouchRoomListItemRenderer();

    double totalRoomUser() const override { return m_totalRoomUser; }
    // Stores without a redraw: a new count appears at the next layout, for instance when
    // setRoomname() follows.
    void setTotalRoomUser(double count) override { m_totalRoomUser = count; }
    double index() const override { return m_index; }
    void setIndex(double index) override { m_index = index; }
    const std::string& type() const override { return m_type; }
    void setType(std::string type) override { m_type = std::move(type); }
    const std::string& label() const override { return m_label; }
    // The text "true" shows the ban icon and narrows the texts: at a width of 320 they get 255
    // instead of 310. Any other text hides the icon.
    void setLabel(std::string label) override { setAndRedraw(m_label, std::move(label)); }
    const std::string& privacy() const override { return m_privacy; }
    void setPrivacy(std::string privacy) override { m_privacy = std::move(privacy); }
    const std::string& owner() const override { return m_owner; }
    void setOwner(std::string owner) override { setAndRedraw(m_owner, std::move(owner)); }
    const std::string& description() const override { return m_description; }
    void setDescription(std::string description) override { setAndRedraw(m_description, std::move(description)); }
    const std::string& roomname() const override { return m_roomname; }
    void setRoomname(std::string roomname) override { setAndRedraw(m_roomname, std::move(roomname)); }
    bool video() const override { return m_video; }
    // Redraws on a change alone, whereas setAndRedraw() lays the row out even for an equal value.
    void setVideo(bool video) override
    {
        if (m_video == video)
            return;
        m_video = video;
        redraw();
    }

    const TextField& nameText() const { return *m_name; }
    const TextField& usersText() const { return *m_users; }
    const TextField& descriptionText() const { return *m_descriptionText; }
    const Shape& myBannIcon() const { return *m_banIcon; }

protected:
    void raiseItemEvent(const char* type) override;
    void redraw() override;

private:
    double m_totalRoomUser { 0 };
    double m_index { 0 };
    std::string m_type;
    std::string m_label;
    std::string m_privacy;
    std::string m_owner;
    std::string m_description;
    std::string m_roomname;
    bool m_video { false };

    // The constructor fills these before its own redraw(), which dereferences them unchecked.
    std::shared_ptr<TextField> m_name;
    std::shared_ptr<TextField> m_users;
    std::shared_ptr<TextField> m_descriptionText;
    std::shared_ptr<Shape> m_banIcon;
};

} // namespace quillo
