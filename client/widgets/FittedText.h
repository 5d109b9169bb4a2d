#pragma once
// One line of text in a box that may be too narrow for it (a user name, a caller's line): the
// font shrinks, down to kMinFontScale of its size, and what still does not fit is cut between
// two characters (never between a letter and its accents) and ends in "…". The box's edge
// never cuts through a letter. A wrapped field is fitted the same way to its box's height.

#include <string_view>

namespace quillo {

class TextField;

inline constexpr double kMinFontScale = 0.7;

// Shows `text` in `field` at `fontSize` or, when too wide for the field's box, as above (down
// to `minScale` of the size, where a text matters more than its size).
void fitOneLine(TextField& field, std::string_view text, double fontSize, double minScale = kMinFontScale);
// The same for a line of three parts where only the middle one may be cut ("ROOM - " + a
// room's name + "  online: 3"): the others are always shown whole.
void fitOneLine(TextField& field, std::string_view before, std::string_view cuttable, std::string_view after, double fontSize,
    double minScale = kMinFontScale);

} // namespace quillo
