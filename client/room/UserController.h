#pragma once
// UserController: the participants controller as the shell sees it. Everything else between
// the two travels as QuilloEvents raised on the controller (the shell listens) and sent to it
// (the shell's routes); these three are the only direct calls. The program's controller is
// QuilloUserController; the shell's routing tests put recording stand-ins in its place.

#include "model/EventDispatcher.h"
#include "model/Value.h"
#include "platform/Conference.h"
#include "platform/Media.h"

#include <memory>
#include <string>

namespace quillo {

class UserController : public EventDispatcher, public virtual Object {
public:
    // Prepares the default camera and microphone with the room's device settings, makes them
    // the publish set and raises CAMERA_ACTIV {cam, mic} at once; nothing is published yet.
    virtual void publishStream() = 0;
    // A newly chosen camera: `front` is 1 for a camera after the first in the list, 0 for the
    // first one.
    virtual void switchCamera(std::shared_ptr<Camera> camera, int front) = 0;
    // The call partner's played stream, handed over while ADD_USER_STREAM is being delivered.
    virtual void addUserStream(const std::string& username, std::shared_ptr<NetStream> stream) = 0;
};

} // namespace quillo
