/*
 * Turns pointer events into a pressed flag and a frame to show, trying labelled frames first and
 * plain frame numbers second.
 */
#include "display/Button.h"

namespace quillo {

void Button::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setMouseEnabled(enabled);
    // A button disabled in mid-press would otherwise stay marked as pressed.
    m_pressed = false;
    showState("up");
}

void Button::showState(std::string_view state)
{
    if (totalFrames() < 2)
        return;
    if (gotoAndStop(state))
        return;
    // Two unlabelled frames: 1 is up, 2 is down; "over" has no frame of its own.
    gotoAndStop(state == "down" ? 2 : 1);
}

void Button::onPointer(const PointerEvent& event)
{
    const std::string& type = event.type();
    if (type == DisplayEventType::MOUSE_DOWN) {
        m_pressed = true;
        showState("down");
    } else if (type == DisplayEventType::MOUSE_UP || type == DisplayEventType::ROLL_OUT) {
        m_pressed = false;
        // After a release the pointer is still on the button, so "over" is shown if more than two
        // labels exist.
        showState(type == DisplayEventType::MOUSE_UP && frameLabels().size() > 2 ? "over" : "up");
    } else if (type == DisplayEventType::ROLL_OVER && !m_pressed) {
        showState("over");
    }
}

} // namespace quillo
