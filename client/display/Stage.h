#pragma once
// Stage: the root of the display tree and its connection to the window. The window driver
// (client/qt) reports the screen size, runs tickFrame() at frameRate() and feeds pointer and
// key input in here; the stage turns that into the tree's events:
//
//  - Pointer: each press, move and release is hit-tested against the visible objects, topmost
//    first (the last child of a clip is on top; invisible objects, objects outside their
//    frame, clipped-away parts and objects with mouseEnabled false are skipped). The event goes
//    to the hit object and bubbles up to the stage; over nothing, the stage itself is the
//    target. A release is followed by "click" on the deepest object holding both the press and
//    the release target. Moves also raise mouseOut/rollOut and mouseOver/rollOver when the
//    object under the pointer changes.
//  - Capture: while an object holds the pointer capture, moves and the release go to it (and
//    bubble from it) wherever the pointer is; the capture ends after the release.
//  - Keys: to the focused object, bubbling up to the stage; with no focus, to the stage.
//    A press on an object that takes focus (an input) focuses it; a press anywhere else
//    clears the focus.
//  - enterFrame: each tickFrame() first advances playing clips, then raises enterFrame on every
//    object of the tree that listens for it (tree order), the stage last.
//  - resize on the stage whenever the size changes; frameRateChange when the rate does.
//  - Redraws: the window draws after every input, and after a frame only if something in the
//    tree changed since it last painted (changedSincePaint(), see display/Changes.h), so a
//    still screen costs no paints. What changes on its own without touching the tree (a live
//    picture) calls requestRedraw(); the first call after a paint raises redrawRequest on the
//    stage, later ones wait until the window says it painted (painted()), so a burst of
//    requests costs one paint.
//
// Like every display object, the stage lives in a std::shared_ptr.

#include "display/Container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace quillo {

class Stage final : public Container {
public:
    static constexpr double kIdleFrameRate = 1;
    static constexpr double kActiveFrameRate = 25;

    Stage(double width = 0, double height = 0)
        : m_stageWidth(width)
        , m_stageHeight(height)
    {
    }

    double stageWidth() const { return m_stageWidth; }
    double stageHeight() const { return m_stageHeight; }
    // Called by the window on resize and orientation change; raises "resize" if the size changed.
    void resize(double width, double height);

    // Frames per second the window drives tickFrame() at (1 idle, 25 active).
    double frameRate() const { return m_frameRate; }
    // Rates below 1 or above 60 are clamped; raises "frameRateChange" if the rate changed.
    void setFrameRate(double fps);
    // One frame: advance playing clips, then raise enterFrame.
    void tickFrame();
    std::uint64_t frameCount() const { return m_frameCount; }

    // Asks the window to draw the stage soon, outside the frame tick.
    void requestRedraw();
    // The window drew the stage: the next requestRedraw() raises redrawRequest again.
    void painted()
    {
        m_redrawPending = false;
        m_paintedChanges = displayChangeCount();
    }
    // Whether anything that draws changed since the last painted() (true before the first).
    bool changedSincePaint() const { return displayChangeCount() != m_paintedChanges; }
    bool redrawPending() const { return m_redrawPending; }

    // ── pointer input, in stage coordinates ──
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    // The pointer went away (a cancelled touch, the mouse left the window): ends a press
    // without a click and tells the hovered objects they were left.
    void pointerCancel();
    bool pointerIsDown() const { return m_pointerDown; }
    // The topmost object that a pointer at this stage point hits; the stage if none.
    std::shared_ptr<DisplayObject> hitTest(Point stagePoint);

    // Sends moves and the release to `object` until the release or releasePointerCapture().
    void capturePointer(DisplayObject& object);
    void releasePointerCapture();
    std::shared_ptr<DisplayObject> pointerCapture() const;

    // ── keys ──
    void keyDown(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers = KeyModifier::NONE);
    void keyUp(std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers = KeyModifier::NONE);
    // Sees every key press before the focused object does; returning true keeps the key from
    // the tree (a shortcut that must win over the input it was typed in). One at a time.
    using KeyHook = std::function<bool(const KeyEvent&)>;
    void setKeyHook(KeyHook hook) { m_keyHook = std::move(hook); }
    // Text committed by an input method (or pasted): inserted into the focused input.
    void inputText(std::string_view utf8);

    // ── focus ──
    std::shared_ptr<DisplayObject> focus() const;
    // Moves the focus (null clears it), raising focusOut then focusIn.
    void setFocus(DisplayObject* object);
    // Whether an input field has the focus (the window shows the device's keyboard then).
    bool inputHasFocus() const;
    // Whether the focus is the keyboard's (moved by a key), so that the window rings the
    // focused control; a press of the pointer ends it.
    bool focusVisible() const { return m_focusVisible; }
    void setFocusVisible(bool visible) { m_focusVisible = visible; }

    // The stage's size is the screen's, whatever it contains.
    Rect contentBounds() const override { return { 0, 0, m_stageWidth, m_stageHeight }; }
    bool hitsLocal(Point) const override { return false; }
    void setWidth(double) override { }
    void setHeight(double) override { }

private:
    using Path = std::vector<std::shared_ptr<DisplayObject>>;
    static std::shared_ptr<DisplayObject> hitIn(DisplayObject& object, Point parentPoint);
    static Path pathToRoot(DisplayObject& target);
    // Delivers a bubbling event from `target` up; returns whether the default was prevented.
    bool deliver(BubblingEvent& event, DisplayObject& target);
    bool deliverPointer(std::string_view type, DisplayObject& target, Point stagePoint);
    void deliverRoll(std::string_view type, DisplayObject& object, Point stagePoint);
    void updateHover(const std::shared_ptr<DisplayObject>& now, Point stagePoint);
    void deliverKey(std::string_view type, std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers);
    // Whether `object` is alive and still part of this stage's tree.
    bool onThisStage(const std::shared_ptr<DisplayObject>& object) const;

    double m_stageWidth;
    double m_stageHeight;
    double m_frameRate { kActiveFrameRate };
    std::uint64_t m_frameCount { 0 };
    bool m_redrawPending { false };
    std::uint64_t m_paintedChanges { UINT64_MAX };
    bool m_pointerDown { false };
    bool m_focusVisible { false };
    KeyHook m_keyHook;
    std::weak_ptr<DisplayObject> m_pressTarget;
    std::weak_ptr<DisplayObject> m_hover;
    std::weak_ptr<DisplayObject> m_capture;
    std::weak_ptr<DisplayObject> m_focus;
};

} // namespace quillo
