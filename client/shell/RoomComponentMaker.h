#pragma once
// RoomComponentMaker: how the shell makes the room view's three components, each from the
// signed-in user and the platform. The program uses standard(); the shell's routing tests hand
// in recording stand-ins, so the routes can be checked without the real components.

#include "display/Container.h"
#include "menubar/MenuBar.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"
#include "room/UserController.h"

#include <functional>
#include <memory>

namespace quillo {

struct RoomComponentMaker {
    std::function<std::shared_ptr<UserController>(const UserPtr& user, Platform& platform)> userController;
    std::function<std::shared_ptr<Container>(const UserPtr& user, Platform& platform)> chatBoard;
    std::function<std::shared_ptr<MenuBar>(const UserPtr& user, Platform& platform)> menuBar;

    // QuilloUserController, QuilloChatBoard and QuilloMenueBar.
    static RoomComponentMaker standard();
};

} // namespace quillo
