#pragma once
// LoadingWindow: the small window with a turning ring that the login and registration screens
// show while they wait. It sits on the stage above everything else; its cancel button stays
// hidden and its text empty, as the screens never use them.

#include "display/Container.h"

#include <memory>

namespace quillo {

class TextField;

class LoadingWindow {
public:
    LoadingWindow();

    const std::shared_ptr<Container>& root() const { return m_root; }

    // Puts the window on top of everything on `stage` (visibility unchanged).
    void raiseOn(Container& stage);
    // Takes it off the stage.
    void remove();
    void show(bool shown);
    bool shown() const { return m_root->visible(); }
    // The screen's place and size.
    void place(double x, double y, double width, double height);

private:
    std::shared_ptr<Container> m_root;
    std::shared_ptr<Container> m_spinner;
};

} // namespace quillo
