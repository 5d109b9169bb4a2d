#pragma once
// QtAccessible: the stage's controls as Qt accessibility objects, so that a screen reader
// (through Qt's AT-SPI bridge on Linux) reads and works what the window draws.
//
// The window gets an interface of its own (installed with QAccessible::installFactory); its
// children are one interface per shown control (display/Controls.h), with lists, dialogs and
// alerts holding theirs. Each interface holds its display object weakly: one whose object is
// gone, or off the stage, is invalid and answers nothing, so a reader that walks the tree while
// a panel closes never reaches a freed object. After every frame and input the tree is compared
// with the last one: controls that appeared or went, names and texts that changed and the
// focus are told to the reader as events; a new chat line and an alert (the incoming call)
// are announced. Interfaces of controls that went are unregistered at once.

#include "display/DisplayObject.h"

#include <QAccessible>
#include <QObject>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillo {

class KeyboardNavigator;
class QtStageWindow;
class ControlAccessible;

class StageAccessibility final : public QObject {
    Q_OBJECT
public:
    // One per program, for its one window; the keyboard works the controls a reader presses.
    StageAccessibility(QtStageWindow& window, KeyboardNavigator* keyboard);
    ~StageAccessibility() override;

    // Compares the stage with the last walk and tells the reader what changed.
    void sync();

    // ── for the interfaces ──
    QtStageWindow& window() const { return m_window; }
    KeyboardNavigator* keyboard() const { return m_keyboard; }
    // The children of a node (null: the window) as of the last walk.
    std::vector<QAccessibleInterface*> childrenOf(const ControlAccessible* parent) const;
    QAccessibleInterface* windowInterface() const;
    // The interface of a control as of the last walk, or null.
    QAccessibleInterface* interfaceOf(const DisplayObject* object) const;
    static StageAccessibility* current();
    // The window's interface was asked for: a reader (or a test) is there.
    void markAsked() { m_asked = true; }

private:
    struct Node {
        std::weak_ptr<DisplayObject> object;
        ControlAccessible* iface { nullptr };
        QAccessible::Id id { 0 };
        std::string name;
        std::string value;
        bool hidden { false };
        bool seen { false };
    };

    void forget(Node& node);
    void post(QAccessibleInterface* iface, QAccessible::Event type);

    QtStageWindow& m_window;
    KeyboardNavigator* m_keyboard;
    std::unordered_map<const DisplayObject*, Node> m_nodes;
    std::vector<std::pair<ControlAccessible*, ControlAccessible*>> m_order; // (node, parent) in walk order
    std::weak_ptr<DisplayObject> m_focus;
    bool m_firstWalk { true };
    bool m_asked { false };
};

} // namespace quillo
