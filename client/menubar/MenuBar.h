#pragma once
// MenuBar: the menu bar as the shell sees it — a clip on the stage that raises and serves
// QuilloEvents, plus the one direct call. The program's bar is QuilloMenueBar; the shell's
// routing tests put recording stand-ins in its place.

#include "display/Container.h"

namespace quillo {

class MenuBar : public Container {
public:
    // Hides the switch-camera button (a device with at most one camera).
    virtual void disableSwitchCam() = 0;
};

} // namespace quillo
