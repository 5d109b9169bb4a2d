#pragma once
// VideoWindow: one user's video window in the room's video row — the own window
// (layout Video_window) or the call partner's (Video_window_partner). The window's root clip is
// named after its user; the controller sizes, turns and fills it and reacts to its controls.
//
// The layouts are 400 wide and draw everything in their left three quarters and in the band
// below the picture: a window is made 1.333 times the width of its half of the row, so the rest
// of it lies over the neighbouring half (or past the stage edge) and must stay empty.

#include "display/Controls.h"
#include "display/Container.h"
#include "display/VideoSurface.h"
#include "room/VideoStates.h"

#include <functional>
#include <memory>
#include <string>

namespace quillo {

class VideoWindow {
public:
    enum class Kind { Own, Partner };

    // The thumb's value scale: v = x / (kSliderSpan − thumb width); the thumb moves within [0, kThumbMaxX].
    static constexpr double kSliderSpan = 153;
    static constexpr double kThumbMaxX = 81;
    // The drawn thumb's width (its pad, what a finger hits, may be wider).
    static constexpr double kThumbWidth = 72;
    static constexpr double kThumbHeight = 28;
    // The layouts' width (their height is this / kAspect).
    static constexpr double kLayoutWidth = 400;
    // The least size on the screen of what a finger taps.
    static constexpr double kFinger = 48;
    // Window width per width of the row's half, and width per height.
    static constexpr double kWidthPerFrame = 1.333;
    static constexpr double kAspect = 1.078;

    // Loads the layout; throws LayoutError if it lacks a control used here.
    VideoWindow(Kind kind, const std::string& username);
    ~VideoWindow();
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    Kind kind() const { return m_kind; }
    const std::string& username() const { return m_username; }
    // What ADD_TO_STAGE and REMOVE_FROM_STAGE carry.
    const std::shared_ptr<Container>& root() const { return m_root; }

    VideoSurface& picture() const { return *m_picture; }
    const std::shared_ptr<VideoSurface>& pictureSurface() const { return m_picture; }
    Container& videoContainer() const { return *m_videoContainer; }
    Container& cameraButton() const { return *m_cameraButton; }
    DisplayObject& thumb() const { return *m_thumb; }
    // Where the picture would be while there is none: the initial on a disc and "camera off".
    // It lies under the picture, which covers it whenever it shows one.
    CameraOffCard& cameraOffCard() { return m_cameraOff; }
    const CameraOffCard& cameraOffCard() const { return m_cameraOff; }
    // A partner window's question before its ban button bans; null in the own window.
    BanQuestion* banQuestion() const { return m_banQuestion.get(); }

    // Width as given; height from the window's aspect.
    void setSize(double width);
    void setPictureRotation(double degrees) { m_videoContainer->setRotation(degrees); }
    // Thumb position for a value 0–1.
    void setSliderValue(double value);
    // The value at the thumb's position.
    double sliderValue() const;

    // A press on the camera button (the clip's frames are its state; it is no Button).
    std::function<void()> onCameraButton;
    // The slider was pressed (true) or let go (false), with its value then.
    std::function<void(bool pressed, double value)> onSlider;

private:
    // On a small window the camera button and the thumb's pad grow back to a finger's size
    // about their centres.
    void keepFingerSized();

    void wireSlider();
    void follow(Point stagePoint);
    void endDrag();

    Kind m_kind;
    std::string m_username;
    std::shared_ptr<Container> m_root;
    std::shared_ptr<Container> m_videoContainer;
    std::shared_ptr<VideoSurface> m_picture;
    std::shared_ptr<Container> m_cameraButton;
    std::shared_ptr<Container> m_slider;
    std::shared_ptr<Container> m_thumbClip;
    DisplayObject* m_thumb { nullptr };
    CameraOffCard m_cameraOff;
    std::unique_ptr<BanQuestion> m_banQuestion;
    std::shared_ptr<DisplayObject> m_thumbPad;
    Rect m_cameraPlace; // the camera button's place in the layout
    bool m_dragging { false };
    double m_grabOffset { 0 };
    Subscriptions m_own;
    SliderRegistration m_sliderAccess; // the keyboard's and a reader's way to the slider
};

} // namespace quillo
