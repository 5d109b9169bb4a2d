/*
 * Fits one layout to two uses at construction: contacts can be deleted, room users added, and the
 * call clip starts idle.
 */
#include "menubar/UserListPanel.h"

namespace quillo {

UserListPanel::UserListPanel(Use use)
    : ListPanel(kLayout)
    , m_use(use)
{
    const bool contacts = use == Use::Contacts;
    setShown("deletecontact_btn", contacts);
    setShown("addcontact_btn", !contacts);
    setShown("find_contact_btn", false);
    if (auto call = control<Container>("anruff_btn"))
        call->gotoAndStop(1);
}

} // namespace quillo
