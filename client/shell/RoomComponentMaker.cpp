/*
 * Supplies the maker functions that build the real room components, a new object on each call.
 */
#include "shell/RoomComponentMaker.h"

#include "menubar/QuilloMenueBar.h"
#include "room/QuilloChatBoard.h"
#include "room/QuilloUserController.h"

namespace quillo {

RoomComponentMaker RoomComponentMaker::standard()
{
    // The lambdas capture nothing, so the maker may outlive this call. Their written return types
    // convert each concrete pointer to the type its field declares.
    return RoomComponentMaker {
        .userController = [](const UserPtr& user, Platform& platform) -> std::shared_ptr<UserController> {
            return std::make_shared<QuilloUserController>(user, platform);
        },
        .chatBoard = [](const UserPtr& user, Platform& platform) -> std::shared_ptr<Container> {
            return std::make_shared<QuilloChatBoard>(user, platform);
        },
        .menuBar = [](const UserPtr& user, Platform& platform) -> std::shared_ptr<MenuBar> {
            return std::make_shared<QuilloMenueBar>(user, platform);
        },
    };
}

} // namespace quillo
