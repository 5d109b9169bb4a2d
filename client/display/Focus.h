#pragma once
// KeyboardNavigator: every action of the stage within reach of the keyboard alone.
//
//  - Tab and Shift+Tab move the focus through the shown controls that a press could reach
//    (display/Controls.h), in tree order, wrapping at either end: buttons, inputs, and each list
//    as one stop (its focused row, else its first row in view). The focus moved by a key is
//    ringed on screen (Stage::focusVisible) until the pointer is pressed.
//  - Enter and Space work a focused button or row as a tap would (in an input they stay the
//    input's: Enter sends, Space types); Up and Down move between a list's rows, bringing the
//    next one into view; on a slider the arrows step its value (Right/Up up, Left/Down down).
//  - Shortcuts (Ctrl+Enter, Ctrl+D, …) work a control by instance name when it is shown and
//    reachable, whatever has the focus; otherwise the key goes on to the tree as usual, so a
//    shortcut never eats what is typed.
//  - A focus that would stay on a control that vanished or was covered (a panel closed, a
//    dialog opened, a row scrolled away) moves on: to the first control that was not there at
//    the last key (what just opened), else to the next shown one after where it was.
// Escape goes to the tree like any key (the menu bar closes its panel on it).

#include "display/Controls.h"
#include "model/EventDispatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class KeyEvent;
class Stage;

struct Shortcut {
    unsigned modifiers { 0 }; // KeyModifier bits
    std::uint32_t keyCode { 0 }; // KeyCode, or the upper-case letter
    std::string control; // the instance name (or dotted path) of the control it works
    std::string keys; // how people write it: "Ctrl+D"
    std::string does; // what it does, for the help
};

class KeyboardNavigator {
public:
    KeyboardNavigator(Stage& stage, std::vector<Shortcut> shortcuts);
    ~KeyboardNavigator();
    KeyboardNavigator(const KeyboardNavigator&) = delete;
    KeyboardNavigator& operator=(const KeyboardNavigator&) = delete;

    // The controls Tab visits now, in order.
    std::vector<std::shared_ptr<DisplayObject>> tabStops() const;
    // Tab (forward) or Shift+Tab.
    void moveFocus(bool forward);
    // Puts the keyboard focus on `control` and rings it.
    void focusControl(DisplayObject& control);
    // Works the control as Enter does; the focus stays on it while it still shows.
    bool activate(DisplayObject& control);
    // What the stage's key hook runs; true when the key was the navigator's.
    bool onKey(const KeyEvent& key);
    // Moves a focus that no longer lies on a stop (see above); run once a frame.
    void repairFocus();

private:
    std::shared_ptr<DisplayObject> stopFor(const ControlEntry& entry, const std::vector<ControlEntry>& all) const;
    bool moveInList(DisplayObject& row, int step);
    bool runShortcut(const KeyEvent& key);
    void remember(const std::vector<std::shared_ptr<DisplayObject>>& stops, const DisplayObject* focused);

    Stage& m_stage;
    std::vector<Shortcut> m_shortcuts;
    // The stops at the last key and where the focus stood among them.
    std::vector<std::weak_ptr<DisplayObject>> m_lastStops;
    std::size_t m_lastIndex { 0 };
    std::weak_ptr<DisplayObject> m_focused; // what the navigator last focused
    Subscription m_frames;
};

} // namespace quillo
