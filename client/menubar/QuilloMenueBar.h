#pragma once
// QuilloMenueBar: the menu bar with its six buttons and the list panels it opens (room users,
// chat partners, contacts, user search, bans, rooms, the room wall, translation languages).

#include "menubar/MenuBar.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"

namespace quillo {

class QuilloMenueBar final : public MenuBar {
public:
    QuilloMenueBar(UserPtr user, Platform& platform);
    ~QuilloMenueBar() override;

    void disableSwitchCam() override;

private:
    UserPtr m_user;
    Platform& m_platform;
};

} // namespace quillo
