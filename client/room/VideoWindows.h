#pragma once
// VideoWindows: the room's video row — the two frames behind its halves, the own window and,
// during a call, the partner's, with the partner's played stream. It keeps at most one window
// per name, lays the row out, turns the pictures and detaches and re-attaches them; what the
// windows' controls do is the controller's.
//
// Showing and taking away go out as ADD_TO_STAGE / REMOVE_FROM_STAGE through the raise the
// controller hands in; a raise returns false when the controller did not survive it, and the
// operation then stops at once (so do the [[nodiscard]] operations here).

#include "display/Container.h"
#include "model/RoomScreen.h"
#include "model/Value.h"
#include "room/VideoStates.h"
#include "room/VideoWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class Camera;
class NetStream;

class VideoWindows {
public:
    using Raise = std::function<bool(const char* type, Value data)>;

    // The pictures' turn: the own picture (and a partner's) upright, or turned over.
    static constexpr double kUpright = 90;
    static constexpr double kTurned = 270;

    explicit VideoWindows(Raise raise);
    ~VideoWindows();
    VideoWindows(const VideoWindows&) = delete;
    VideoWindows& operator=(const VideoWindows&) = delete;

    const std::vector<std::shared_ptr<VideoWindow>>& list() const { return m_list; }
    // The window of that user, or null.
    std::shared_ptr<VideoWindow> find(std::string_view username) const;
    // The own window, once shown.
    const std::shared_ptr<VideoWindow>& own() const { return m_own; }
    const std::shared_ptr<Container>& ownFrame() const { return m_ownFrame; }
    const std::shared_ptr<Container>& partnerFrame() const { return m_partnerFrame; }
    // What the partner's half says while no partner window covers it.
    CallStatePanel& callState() { return m_callState; }
    const CallStatePanel& callState() const { return m_callState; }
    // The call state said on both the partner's half and the compact strip.
    void showCallState(CallStatePanel::State state, const std::string& name);
    // The strip a phone shows in place of the row while no picture is.
    CompactStrip& strip() { return m_strip; }
    const CompactStrip& strip() const { return m_strip; }
    bool compact() const { return m_compact; }
    // The row as the strip (the frames and the own window hidden) or as itself; the strip goes
    // on the stage the first time it is needed.
    [[nodiscard]] bool setCompact(bool compact);

    // The partner's played stream: one at a time (a new one closes the one before).
    const std::shared_ptr<NetStream>& partnerStream() const { return m_partnerStream; }
    void setPartnerStream(std::shared_ptr<NetStream> stream);
    void closePartnerStream();

    // A new window for `username`, sized for the row and placed on its half; not yet shown.
    std::shared_ptr<VideoWindow> make(VideoWindow::Kind kind, const std::string& username) const;
    // The frames shown (the own one moved to the corner), before the own window goes on them.
    [[nodiscard]] bool showFrames();
    // Appended and shown above the frames (the own one becomes own()); every picture is then
    // turned upright.
    [[nodiscard]] bool add(const std::shared_ptr<VideoWindow>& window);
    // Takes every window of that name away; a partner window's stream ends with it.
    [[nodiscard]] bool remove(const std::string& username);
    // The row goes: every window, then the partner's frame, then the own one.
    [[nodiscard]] bool removeAll();

    void turnPartners(double degrees);
    // The row for the screen: the frames on its halves, every window sized to its half, the
    // own picture upright, a partner window on the partner's half.
    void layout(const RoomScreen& screen);
    // Background: pictures whose camera button shows "on" lose their source.
    void sleep();
    // Foreground: the own picture gets `camera` back if its button shows "on"; a partner's
    // picture its stream, during a call.
    void wake(const std::shared_ptr<Camera>& camera, bool inCall);

private:
    [[nodiscard]] bool takeAway(const std::shared_ptr<VideoWindow>& window);

    Raise m_raise;
    std::vector<std::shared_ptr<VideoWindow>> m_list;
    std::shared_ptr<VideoWindow> m_own;
    std::shared_ptr<Container> m_ownFrame;
    std::shared_ptr<Container> m_partnerFrame;
    CallStatePanel m_callState;
    CompactStrip m_strip;
    bool m_compact { false };
    bool m_stripShown { false };
    std::shared_ptr<NetStream> m_partnerStream;
};

} // namespace quillo
