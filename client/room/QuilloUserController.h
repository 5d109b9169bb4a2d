#pragma once
// QuilloUserController: the room's participants — the room's and the server's participant
// lists, the own and the partner's video windows, the incoming call.

#include "model/QuilloUser.h"
#include "platform/Platform.h"
#include "room/UserController.h"

namespace quillo {

class QuilloUserController final : public UserController {
public:
    QuilloUserController(UserPtr user, Platform& platform);
    ~QuilloUserController() override;

    void publishStream() override;
    void switchCamera(std::shared_ptr<Camera> camera, int front) override;
    void addUserStream(const std::string& username, std::shared_ptr<NetStream> stream) override;

private:
    UserPtr m_user;
    Platform& m_platform;
    // The publish set: what the next publish carries (no camera while the own camera is off).
    std::shared_ptr<Camera> m_cam;
    std::shared_ptr<Microphone> m_mic;
};

} // namespace quillo
