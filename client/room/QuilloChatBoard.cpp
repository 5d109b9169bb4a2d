#include "room/QuilloChatBoard.h"

namespace quillo {

QuilloChatBoard::QuilloChatBoard(UserPtr user, Platform& platform)
    : m_user(std::move(user))
    , m_platform(platform)
{
    setName("chat_board");
}

QuilloChatBoard::~QuilloChatBoard() = default;

} // namespace quillo
