#pragma once
// UserRowEventTypes: the event types for what the owner asks of a user from its row, which the
// user and language item events both carry.

namespace quillo {

struct UserRowEventTypes {
    static constexpr const char* PRIVATCHAT_USER = "PrivatChatUser";
    static constexpr const char* REQUEST_PRIVAT_CALL_USER = "requestPrivatCallUser";
    static constexpr const char* CAMERA_CONTROL_USER = "cameraControlUser";
    static constexpr const char* MIC_CONTROL_USER = "micControlUser";
    static constexpr const char* ROLE_CONTROL_USER = "roleControlUser";
};

} // namespace quillo
