/*
 * Keeps at most one notice window on the stage. The timer's tick, hide() and the destructor all
 * end in takeAway(), which does nothing when no window is held, so they may come in any order.
 */
#include "shell/BanNotice.h"

#include "display/Layout.h"
#include "display/TextField.h"

namespace quillo {

BanNotice::BanNotice(Stage& stage, Timers& timers)
    : m_stage(stage)
    , m_bannTimer(timers, kShowMs, 0)
{
    m_tick = m_bannTimer.addEventListener(Timer::TIMER, [this](const Event&) {
        m_bannTimer.stop();
        takeAway();
    });
}

BanNotice::~BanNotice()
{
    takeAway();
}

void BanNotice::show(const std::string& bannerName)
{
    takeAway();
    const Layout layout = Layout::load(kLayout);
    layout.require<TextField>("bannedfrom_txt")->setText("from " + bannerName);
    m_window = layout.root();
    m_window->setName(kLayout); // scripts and tests find the notice by its layout's name
    // Centres by halves: a stage 800 wide and a window 300 wide give x = 400 - 150 = 250.
    m_window->setX(m_stage.stageWidth() / 2 - m_window->width() / 2);
    m_window->setY(m_stage.stageHeight() / 2 - m_window->height() / 2);
    m_stage.addChild(m_window);
    // takeAway() leaves the timer alone, so a replaced notice's countdown may still be running
    // here.
    m_bannTimer.reset();
    m_bannTimer.start();
}

void BanNotice::hide()
{
    m_bannTimer.stop();
    takeAway();
}

void BanNotice::takeAway()
{
    if (!m_window)
        return;
    if (auto* parent = m_window->parent())
        parent->removeChild(*m_window);
    m_window.reset();
}

} // namespace quillo
