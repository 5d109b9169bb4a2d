#pragma once
// The program's keyboard shortcuts: each works a control of the room by its instance name,
// whatever has the focus, while that control shows (else the key goes on as typed).

#include "display/Focus.h"

#include <string>
#include <vector>

namespace quillo {

std::vector<Shortcut> keyboardShortcuts();
// The keyboard's use, for `quillo --help`: the navigation keys and every shortcut, one a line.
std::string keyboardHelp();

} // namespace quillo
