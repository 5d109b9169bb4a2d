/*
 * Lays out the menu bar's list panels for a given screen width and height. A mode name is mapped
 * to a rule, the rule gives the list's top and height, and applySizeRule places the panel's
 * controls around that area by name. Controls a panel lacks are skipped, so one rule can serve
 * panels with different contents. Widths are set before anything that is measured from them, such
 * as an input inside its frame or a centred button.
 */
#include "menubar/PanelSizeRule.h"

#include "display/Shape.h"
#include "display/TextField.h"
#include "menubar/ListPanel.h"

#include <array>
#include <utility>

namespace quillo {

namespace {
void setWidth(const ListPanel& panel, std::string_view name, double width)
{
    if (auto object = panel.control(name))
        object->setWidth(width);
}
// An input's rounded background: widened, its corners kept round.
void setFrameWidth(const ListPanel& panel, std::string_view name, double width)
{
    // A Shape gets its new width through setFrameWidth; any other kind of control falls back to a
    // plain setWidth.
    auto object = panel.control(name);
    if (auto frame = std::dynamic_pointer_cast<Shape>(object))
        frame->setFrameWidth(width);
    else if (object)
        object->setWidth(width);
}
void setX(const ListPanel& panel, std::string_view name, double x)
{
    if (auto object = panel.control(name))
        object->setX(x);
}
void setY(const ListPanel& panel, std::string_view name, double y)
{
    if (auto object = panel.control(name))
        object->setY(y);
}
// Uses the control's present width, so a control that is also resized must get its width first.
void centreX(const ListPanel& panel, std::string_view name, double width)
{
    if (auto object = panel.control(name))
        object->setX((width - object->width()) / 2);
}
// An input inside its frame, once the frame has its width: the same margin on both sides.
void fitInput(const ListPanel& panel, std::string_view field, std::string_view frame)
{
    // Does nothing unless the field really is a TextField and the frame exists.
    auto input = std::dynamic_pointer_cast<TextField>(panel.control(field));
    auto drawn = panel.control(frame);
    if (input && drawn) {
        fitInFrame(*input, *drawn);
        centreLine(*input);
    }
}
// Moves the control right of `left` (with a gap) where they would overlap.
void clearOf(const ListPanel& panel, std::string_view name, std::string_view left)
{
    auto object = panel.control(name);
    auto other = panel.control(left);
    // Moves to the right only, never to the left: with the other control at x 10 and 100 wide, a
    // control at 90 moves to 118 and one at 150 stays.
    if (object && other)
        object->setX(std::max(object->x(), other->x() + other->width() + 8));
}
// The language button's width in its layout.
constexpr double kLanguageButton = 300;

// A missing control counts as 0 wide, so positions derived from it still come out usable.
double width(const ListPanel& panel, std::string_view name)
{
    auto object = panel.control(name);
    return object ? object->width() : 0;
}
} // namespace

// Several modes share a rule because they share a panel: the three wall modes all give Wall. An
// unknown or empty mode gives None, for which applySizeRule does nothing.
PanelRule ruleForMode(std::string_view mode)
{
    static constexpr std::array<std::pair<std::string_view, PanelRule>, 13> kRules { {
        { "roomUsers", PanelRule::User },
        { "contactUsers", PanelRule::User },
        { "chatUsers", PanelRule::ChatPartner },
        { "searchUsers", PanelRule::Search },
        { "bannedUsers", PanelRule::BanList },
        { "rooms", PanelRule::RoomDirectory },
        { "deleterooms", PanelRule::RoomDirectory },
        { "createroom", PanelRule::CreateRoomForm },
        { "spracheFrom", PanelRule::Language },
        { "spracheTo", PanelRule::Language },
        { "roomWall", PanelRule::Wall },
        { "roomWallAntwort", PanelRule::Wall },
        { "roomWallEdit", PanelRule::Wall },
    } };
    for (const auto& [name, rule] : kRules) {
        if (name == mode)
            return rule;
    }
    return PanelRule::None;
}

// The room directory and the wall size their touch lists with this same function, which keeps list
// and background aligned. With H at 800 the directory's list starts at 200 and is 600 high,
// reaching the bottom edge.
ListGeometry listGeometry(PanelRule rule, double H)
{
    switch (rule) {
    case PanelRule::User:
    case PanelRule::Search:
    case PanelRule::BanList:
        return { 120, H - 120 };
    case PanelRule::ChatPartner:
    case PanelRule::Language:
        return { 80, H - 80 };
    case PanelRule::RoomDirectory:
        return { 200, H - 200 };
    case PanelRule::Wall:
        // The wall leaves 80 at the bottom for its footer: with H at 800 the list runs from 80 to
        // 720.
        return { 80, H - 160 };
    case PanelRule::None:
    case PanelRule::CreateRoomForm:
        break;
    }
    return {};
}

void applySizeRule(PanelRule rule, ListPanel& panel, double W, double H)
{
    if (rule == PanelRule::None || rule == PanelRule::CreateRoomForm)
        return;
    const ListGeometry list = listGeometry(rule, H);
    if (auto background = panel.control("list_bg")) {
        background->setY(list.top);
        background->setWidth(W);
        background->setHeight(list.height);
    }
    setWidth(panel, "header_list", W);
    // Other controls in the header are placed from this edge. With W at 480 and a button 60 wide
    // it is 415, which puts the search button of the directory at 342.
    const double closeX = W - width(panel, "close_btn") - 5;
    setX(panel, "close_btn", closeX);

    switch (rule) {
    case PanelRule::User:
        setWidth(panel, "ContactUserName", W);
        centreX(panel, "anruff_btn", W);
        centreX(panel, "find_contact_btn", W);
        // On a narrow screen the centre is taken by the add or remove button: they move right of it.
        for (const char* name : { "anruff_btn", "find_contact_btn" })
            clearOf(panel, name, "addcontact_btn");
        break;
    case PanelRule::BanList:
        setWidth(panel, "ContactUserName", W);
        break;
    case PanelRule::Search:
        setFrameWidth(panel, "inputField_hg", W - 160);
        fitInput(panel, "inputField", "inputField_hg");
        setX(panel, "searchUser_btn", closeX - 73);
        // The status beside the title, ending before the close button.
        if (auto status = panel.control("ContactUserName"))
            status->setWidth(std::max(0.0, closeX - 8 - status->x()));
        break;
    case PanelRule::RoomDirectory:
        setWidth(panel, "ContactUserName", W);
        setFrameWidth(panel, "inputField_hg", W - 160);
        fitInput(panel, "inputField", "inputField_hg");
        setX(panel, "searchUser_btn", closeX - 73);
        break;
    case PanelRule::Wall: {
        setX(panel, "room_wall_btn", W - width(panel, "close_btn") - 77);
        for (const char* name : { "roomTxt", "roomOptionTxt", "roomDataxt" })
            setWidth(panel, name, W - 160);
        // The end of the list is the start of the footer, and the input, its frame, the buttons
        // and the limit text all hang from it; changing the list height in listGeometry moves them
        // together.
        const double footerY = list.top + list.height;
        if (auto footer = panel.control("footer")) {
            footer->setY(footerY);
            footer->setWidth(W);
        }
        for (const char* name : { "publishField", "publishField_hg" })
            setY(panel, name, footerY + 20);
        setFrameWidth(panel, "publishField_hg", W - 158);
        fitInput(panel, "publishField", "publishField_hg");
        const double publishX = W - 148;
        // Both buttons get the same place, as one publishes in the postings view and the other in
        // the comments view.
        for (const char* name : { "publish_btn", "comment_btn" }) {
            setX(panel, name, publishX);
            setY(panel, name, footerY + 4);
        }
        setX(panel, "delete_postings_btn", publishX + 72);
        setY(panel, "delete_postings_btn", footerY + 4);
        setY(panel, "limit_txt", footerY + 64);
        break;
    }
    case PanelRule::Language: {
        // The hint beside the language button where there is room; on a narrow screen the
        // button takes the width up to the close button.
        auto hint = panel.control("hint_txt");
        auto button = panel.control("translate_from_btn");
        if (!button)
            break;
        // Space from the button's left edge to 8 before the close button. With closeX at 415 and
        // the button at 10 it is 397, so a hint up to 89 wide fits beside the 300 wide button.
        // With closeX at 300 it is 282: the hint is hidden and the button shrinks to 282.
        const double room = closeX - 8 - button->x();
        const bool withHint = hint && room >= kLanguageButton + 8 + hint->width();
        if (hint) {
            hint->setVisible(withHint);
            hint->setX(button->x() + kLanguageButton + 8);
        }
        button->setScaleX(1);
        button->setWidth(std::min(kLanguageButton, std::max(0.0, room)));
        break;
    }
    // Chat partner panels need no more than the background, header and close button set above.
    case PanelRule::ChatPartner:
    case PanelRule::None:
    case PanelRule::CreateRoomForm:
        break;
    }
}

} // namespace quillo
