// The names a screen reader says for the controls that show only an icon (or whose label is
// not enough to tell them apart), by instance name. A control with a label of its own is read
// by its label (display/Controls.h); this table is for the rest, in one place.
#include "display/Controls.h"

#include "display/Container.h"

#include <array>
#include <utility>

namespace quillo {

namespace {

// An entry "clip.control" holds for the control inside a clip of that name (the same instance
// name serves in several places); a plain "control" everywhere else.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kNames { {
    // the menu bar
    { "contact_btn", "contacts" },
    { "searchUser_btn", "search" },
    { "rooms_btn", "rooms" },
    { "banned_users_btn", "bans" },
    { "invite_btn", "invite" },
    { "camerachange_btn", "switch camera" },
    // the room's header and input
    { "room_wall_btn", "wall" },
    { "public_chat_btn", "public chat" },
    { "privat_chat_btn", "private chat" },
    { "room_users_btn", "people" },
    { "call_close_btn", "hang up" },
    { "language_btn", "language" },
    { "send_btn", "send" },
    { "chat_board.inputField", "chat message" },
    { "inputField", "search" },
    { "publishField", "wall message" },
    // the video row and the people panel
    { "camera_btn", "camera" },
    { "volume_leiste", "volume" },
    { "anruff_btn", "call" },
    // calls and private chat requests
    { "call_acsepted_btn", "accept call" },
    { "call_not_acsepted_btn", "decline call" },
    { "accept_message_btn", "accept private chat" },
    { "cancel_message_btn", "decline private chat" },
    // panels
    { "allroomList_layout", "rooms" },
    { "roomList_layout", "people in the room" },
    { "searchList_layout", "search people" },
    { "bannedList_layout", "bans" },
    { "chatList_layout", "private chats" },
    { "translateList_layout", "languages" },
    { "wall_layout", "wall" },
    { "createRoom", "create a room" },
    { "register_screen", "new account" },
    { "close_btn", "close" },
    { "cancel_btn", "cancel" },
    // the sign-in and registration forms
    { "username_txt", "user name" },
    { "password_txt", "password" },
    { "roomname_txt", "room name" },
    { "roomdescription_txt", "room description" },
} };

// The panels and forms that cover the screen, and what asks for an answer now.
constexpr std::array<std::pair<std::string_view, ControlRole>, 13> kGroups { {
    { "allroomList_layout", ControlRole::Dialog },
    { "roomList_layout", ControlRole::Dialog },
    { "searchList_layout", ControlRole::Dialog },
    { "bannedList_layout", ControlRole::Dialog },
    { "chatList_layout", ControlRole::Dialog },
    { "translateList_layout", ControlRole::Dialog },
    { "wall_layout", ControlRole::Dialog },
    { "createRoom", ControlRole::Dialog },
    { "register_screen", ControlRole::Dialog },
    { "lost_connection", ControlRole::Alert },
    { "banned_win", ControlRole::Alert },
    { "youHaveCall", ControlRole::Alert },
    { "privatchatrequestwindow_mov", ControlRole::Alert },
} };

} // namespace

ControlRole knownGroupRole(std::string_view instanceName)
{
    for (const auto& [instance, role] : kGroups) {
        if (instance == instanceName)
            return role;
    }
    return ControlRole::None;
}

std::string knownControlName(const DisplayObject& control)
{
    const std::string& own = control.name();
    if (own.empty())
        return {};
    for (const Container* above = control.parent(); above; above = above->parent()) {
        if (above->name().empty())
            continue;
        const std::string inside = above->name() + "." + own;
        for (const auto& [instance, name] : kNames) {
            if (instance == inside)
                return std::string(name);
        }
    }
    for (const auto& [instance, name] : kNames) {
        if (instance == own)
            return std::string(name);
    }
    return {};
}

} // namespace quillo
