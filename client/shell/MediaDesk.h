#pragma once
// MediaDesk: the shell's media decisions — the own published stream, the current camera and
// microphone, the device's camera list, the partner's played stream and the camera switch.
//
// Every device that is published is followed once for its permission status; each report
// sets the current user's videoActive / audioActive (true exactly for "…Unmuted"). The user is
// read through `currentUser` at the moment of the report: it changes with each jump and is
// gone after a teardown.

#include "model/EventDispatcher.h"
#include "model/QuilloUser.h"
#include "model/Value.h"
#include "platform/Conference.h"
#include "platform/Media.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

class MediaDesk {
public:
    MediaDesk(MediaDevices& devices, std::function<QuilloUser*()> currentUser);
    ~MediaDesk();
    MediaDesk(const MediaDesk&) = delete;
    MediaDesk& operator=(const MediaDesk&) = delete;

    // CAMERA_ACTIV {cam, mic}: kept unless a camera is held already.
    void devicesPrepared(const Record& devices);
    // PUBLISH_STREAM {cam, mic}: the published stream replaced by a new one, live under `name`.
    std::shared_ptr<NetStream> publish(NetConnection& connection, const Record& set, const std::string& name);
    // UNPUBLISH_STREAM: closes the current stream, which stays current; false when there is none.
    bool withdraw();
    // Jump and teardown: the own stream closed and forgotten.
    void closeOwnStream();
    // ADD_USER_STREAM: a played stream at full volume; playing `partner` unless that is `ownName`.
    // Null when the partner is the own user (nothing is played then).
    std::shared_ptr<NetStream> play(NetConnection& connection, const std::string& partner, const std::string& ownName);

    // The device's camera names, read at the room view build.
    const std::vector<std::string>& readCameraNames();
    const std::vector<std::string>& cameraNames() const { return m_camnames; }
    // SWITCH_CAM: the next camera and its front value, with the room's camera settings applied,
    // or nothing when there is no current camera or the next one is the same.
    struct Switch {
        std::shared_ptr<Camera> camera;
        int front;
    };
    std::optional<Switch> nextCamera();

    const std::shared_ptr<NetStream>& ownStream() const { return m_nsPublish; }
    const std::shared_ptr<Camera>& activeCam() const { return m_activeCam; }
    const std::shared_ptr<Microphone>& activeMic() const { return m_activeMic; }

private:
    void follow(EventDispatcher& device, bool camera);

    MediaDevices& m_devices;
    std::function<QuilloUser*()> m_currentUser;
    std::shared_ptr<NetStream> m_nsPublish;
    std::shared_ptr<Camera> m_activeCam;
    std::shared_ptr<Microphone> m_activeMic;
    std::vector<std::string> m_camnames;
    std::vector<const EventDispatcher*> m_followed;
    Subscriptions m_permissions;
};

} // namespace quillo
