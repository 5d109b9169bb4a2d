#pragma once
// QuilloChatBoard: the room's public and private conversations, the private-message notice and
// the room title.

#include "display/Container.h"
#include "model/QuilloUser.h"
#include "platform/Platform.h"

namespace quillo {

class QuilloChatBoard final : public Container {
public:
    QuilloChatBoard(UserPtr user, Platform& platform);
    ~QuilloChatBoard() override;

private:
    UserPtr m_user;
    Platform& m_platform;
};

} // namespace quillo
