#pragma once
// The events of the display tree. Pointer, key and focus events bubble: the stage delivers
// them to the target, then to each parent up to and including the stage itself. Everything
// else here (enterFrame, resize, added/removed-from-stage, change) goes to one object only.
//
// While an event is being delivered, `target()` and `currentTarget()` are kept alive by the
// stage; a listener that wants either for longer keeps a weak_ptr (`weak_from_this()`).

#include "display/Geometry.h"
#include "model/Event.h"

#include <cstdint>

namespace quillo {

class DisplayObject;

namespace DisplayEventType {
// Pointer (PointerEvent). A touch is a pointer too: down, moves, up.
inline constexpr const char* MOUSE_DOWN = "mouseDown";
inline constexpr const char* MOUSE_MOVE = "mouseMove";
inline constexpr const char* MOUSE_UP = "mouseUp";
// After mouseUp, on the deepest object that holds both the press target and the release target.
inline constexpr const char* CLICK = "click";
inline constexpr const char* MOUSE_OVER = "mouseOver"; // the pointer entered the target (bubbles)
inline constexpr const char* MOUSE_OUT = "mouseOut"; // the pointer left the target (bubbles)
inline constexpr const char* ROLL_OVER = "rollOver"; // to each object the pointer entered, no bubbling
inline constexpr const char* ROLL_OUT = "rollOut"; // to each object the pointer left, no bubbling
// Keys (KeyEvent), to the focused object and up to the stage; the stage alone without focus.
inline constexpr const char* KEY_DOWN = "keyDown";
inline constexpr const char* KEY_UP = "keyUp";
// Focus (FocusEvent), bubbling: focusOut on the object losing focus, then focusIn on the new one.
inline constexpr const char* FOCUS_IN = "focusIn";
inline constexpr const char* FOCUS_OUT = "focusOut";
// Plain Events, not bubbling.
inline constexpr const char* ENTER_FRAME = "enterFrame"; // each frame tick, to listeners on stage
inline constexpr const char* ADDED_TO_STAGE = "addedToStage"; // object became part of the stage's tree
inline constexpr const char* REMOVED_FROM_STAGE = "removedFromStage"; // object is about to leave it
inline constexpr const char* ADDED = "added"; // object got a parent
inline constexpr const char* REMOVED = "removed"; // object is about to lose its parent
inline constexpr const char* RESIZE = "resize"; // stage size changed (on the stage)
inline constexpr const char* FRAME_RATE_CHANGE = "frameRateChange"; // stage frame rate changed (on the stage)
inline constexpr const char* REDRAW_REQUEST = "redrawRequest"; // something must be drawn before the next frame (on the stage)
inline constexpr const char* CHANGE = "change"; // an input's text was edited by the user
} // namespace DisplayEventType

// Base of the bubbling events: who was hit, who is listening now, and a way to stop.
class BubblingEvent : public Event {
public:
    using Event::Event;

    // The object the event is about (the hit object, the focused input).
    DisplayObject* target() const { return m_target; }
    // The object whose listeners are running now.
    DisplayObject* currentTarget() const { return m_currentTarget; }
    // The remaining objects up the chain are not told (the current one's other listeners are).
    void stopPropagation() const { m_stopped = true; }
    bool propagationStopped() const { return m_stopped; }
    // Cancels the tree's own reaction that follows the listeners (an input inserting the
    // typed character, a press moving the focus).
    void preventDefault() const { m_defaultPrevented = true; }
    bool defaultPrevented() const { return m_defaultPrevented; }

    // Set by the stage while it delivers.
    void setTarget(DisplayObject* target) { m_target = target; }
    void setCurrentTarget(DisplayObject* current) const { m_currentTarget = current; }

private:
    DisplayObject* m_target { nullptr };
    mutable DisplayObject* m_currentTarget { nullptr };
    mutable bool m_stopped { false };
    mutable bool m_defaultPrevented { false };
};

class PointerEvent final : public BubblingEvent {
public:
    PointerEvent(std::string type, Point stagePoint)
        : BubblingEvent(std::move(type))
        , m_stage(stagePoint)
    {
    }

    double stageX() const { return m_stage.x; }
    double stageY() const { return m_stage.y; }
    // The pointer in the coordinates of currentTarget().
    double localX() const { return m_local.x; }
    double localY() const { return m_local.y; }
    Point stagePoint() const { return m_stage; }
    Point localPoint() const { return m_local; }
    // True while the pointer is down (a drag), for moves.
    bool buttonDown() const { return m_buttonDown; }

    void setLocalPoint(Point local) const { m_local = local; }
    void setButtonDown(bool down) { m_buttonDown = down; }

private:
    Point m_stage;
    mutable Point m_local;
    bool m_buttonDown { false };
};

// Key codes: the usual desktop codes for the editing keys, plus the device's back and home
// keys (values far above any character so that they never collide with one).
namespace KeyCode {
inline constexpr std::uint32_t BACKSPACE = 8;
inline constexpr std::uint32_t TAB = 9;
inline constexpr std::uint32_t ENTER = 13;
inline constexpr std::uint32_t ESCAPE = 27;
inline constexpr std::uint32_t SPACE = 32;
inline constexpr std::uint32_t END = 35;
inline constexpr std::uint32_t KEYBOARD_HOME = 36; // the keyboard's Home key (start of line)
inline constexpr std::uint32_t LEFT = 37;
inline constexpr std::uint32_t UP = 38;
inline constexpr std::uint32_t RIGHT = 39;
inline constexpr std::uint32_t DOWN = 40;
inline constexpr std::uint32_t DELETE_KEY = 46;
inline constexpr std::uint32_t BACK = 0x01000061; // the device's back key
inline constexpr std::uint32_t HOME = 0x01000062; // the device's home key
inline constexpr std::uint32_t MENU = 0x01000063; // the device's menu key
} // namespace KeyCode

// The modifier keys held with a key, as bits.
namespace KeyModifier {
inline constexpr unsigned NONE = 0;
inline constexpr unsigned SHIFT = 1;
inline constexpr unsigned CTRL = 2;
inline constexpr unsigned ALT = 4;
} // namespace KeyModifier

class KeyEvent final : public BubblingEvent {
public:
    // charCode: the Unicode code point the key types (13 for Enter), 0 for keys that type
    // nothing. keyCode: which key (KeyCode, or the upper-case letter / digit for those keys).
    // modifiers: KeyModifier bits.
    KeyEvent(std::string type, std::uint32_t charCode, std::uint32_t keyCode, unsigned modifiers = KeyModifier::NONE)
        : BubblingEvent(std::move(type))
        , m_charCode(charCode)
        , m_keyCode(keyCode)
        , m_modifiers(modifiers)
    {
    }

    std::uint32_t charCode() const { return m_charCode; }
    std::uint32_t keyCode() const { return m_keyCode; }
    unsigned modifiers() const { return m_modifiers; }
    bool shift() const { return (m_modifiers & KeyModifier::SHIFT) != 0; }
    bool ctrl() const { return (m_modifiers & KeyModifier::CTRL) != 0; }

private:
    std::uint32_t m_charCode;
    std::uint32_t m_keyCode;
    unsigned m_modifiers;
};

class FocusEvent final : public BubblingEvent {
public:
    FocusEvent(std::string type, DisplayObject* related)
        : BubblingEvent(std::move(type))
        , m_related(related)
    {
    }
    // The object gaining focus (for focusOut) or losing it (for focusIn); may be null.
    DisplayObject* relatedObject() const { return m_related; }

private:
    DisplayObject* m_related;
};

} // namespace quillo
