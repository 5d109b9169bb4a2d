#pragma once
// Button: a clip that reacts to the pointer. With frames labelled "up", "over" and "down" (or
// just two frames: 1 up, 2 down) it shows the pressed state while the pointer is down on it
// and the normal one otherwise. Its children are never hit on their own, so the button is the
// target of every press inside it; listen for "click" on it.

#include "display/Container.h"

namespace quillo {

class Button : public Container {
public:
    static constexpr const char* kKind = "button"; // how error messages name this kind
    Button() { setMouseChildren(false); }

    bool enabled() const { return m_enabled; }
    // A disabled button is not hit and shows its up state.
    void setEnabled(bool enabled);
    bool pressed() const { return m_pressed; }

protected:
    void onPointer(const PointerEvent& event) override;

private:
    void showState(std::string_view state);

    bool m_enabled { true };
    bool m_pressed { false };
};

} // namespace quillo
