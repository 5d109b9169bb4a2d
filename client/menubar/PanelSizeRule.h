#pragma once
// PanelSizeRule: how a panel is laid out for the screen width W and height H. The rule follows
// the mode, not the panel's layout: a panel reused for another mode takes that mode's rule, and
// controls the rule names but the panel lacks are passed over.

#include <string_view>

namespace quillo {

class ListPanel;

enum class PanelRule {
    None,
    User, // room users, contacts
    ChatPartner,
    Search,
    BanList,
    RoomDirectory,
    Wall,
    Language,
    CreateRoomForm, // the form's rule is CreateRoomForm::applySize
};

// Where a panel's list sits and how high it is.
struct ListGeometry {
    double top { 0 };
    double height { 0 };
};

PanelRule ruleForMode(std::string_view mode);
ListGeometry listGeometry(PanelRule rule, double screenHeight);
// Lays the panel's controls out (not its list: the bar resizes that with listGeometry).
void applySizeRule(PanelRule rule, ListPanel& panel, double width, double height);

} // namespace quillo
