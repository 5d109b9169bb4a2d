#include "menubar/QuilloMenueBar.h"

namespace quillo {

QuilloMenueBar::QuilloMenueBar(UserPtr user, Platform& platform)
    : m_user(std::move(user))
    , m_platform(platform)
{
    setName("menue_bar");
}

QuilloMenueBar::~QuilloMenueBar() = default;

void QuilloMenueBar::disableSwitchCam()
{
}

} // namespace quillo
