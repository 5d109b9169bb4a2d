/*
 * Keeps the shortcuts in one table and builds the help text from it, so a new entry appears in the
 * help without further work.
 */
#include "app/Shortcuts.h"

#include "display/DisplayEvents.h"

namespace quillo {

std::vector<Shortcut> keyboardShortcuts()
{
    return {
        { KeyModifier::CTRL, KeyCode::ENTER, "call_acsepted_btn", "Ctrl+Enter", "accept the incoming call" },
        { KeyModifier::CTRL, 'D', "call_close_btn", "Ctrl+D", "hang up" },
    };
}

std::string keyboardHelp()
{
    std::string help = "Keyboard:\n"
                       "  Tab, Shift+Tab     move between the controls\n"
                       "  Enter, Space       press the focused button or choose the focused row\n"
                       "  Up, Down           move between the rows of a list\n"
                       "  Escape             close the open panel\n";
    for (const Shortcut& shortcut : keyboardShortcuts()) {
        std::string keys = shortcut.keys;
        // Pads to the 19 columns used by the fixed lines above: "Ctrl+D" gets 13 spaces. Taking
        // the larger size keeps longer key names from being cut.
        keys.resize(std::max<std::size_t>(keys.size(), 19), ' ');
        help += "  " + keys + shortcut.does + "\n";
    }
    return help;
}

} // namespace quillo
