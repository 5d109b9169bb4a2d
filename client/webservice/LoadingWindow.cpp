/*
 * Builds the waiting window from the "loading" layout once and afterwards only moves, shows or
 * hides it; stage membership and visibility are set separately.
 */
#include "webservice/LoadingWindow.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/TextField.h"

namespace quillo {

LoadingWindow::LoadingWindow()
{
    Layout layout = Layout::load("loading");
    m_root = layout.root();
    m_root->setName("loading_window");
    m_spinner = layout.require<Container>("spinner");
    layout.require<Button>("cancel_btn")->setVisible(false);
    layout.require<TextField>("output_txt")->setText("");
    m_spinner->play();
}

void LoadingWindow::raiseOn(Container& stage)
{
    stage.addChild(m_root);
}

void LoadingWindow::remove()
{
    m_root->removeFromParent();
}

void LoadingWindow::show(bool shown)
{
    m_root->setVisible(shown);
    // The ring stops with the window, so nothing goes on turning while it is hidden.
    if (shown)
        m_spinner->play();
    else
        m_spinner->stop();
}

void LoadingWindow::place(double x, double y, double width, double height)
{
    // The whole window takes the given size, not only the ring.
    m_root->setWidth(width);
    m_root->setHeight(height);
    m_root->setPosition(x, y);
}

} // namespace quillo
