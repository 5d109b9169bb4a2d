#include "room/IncomingCall.h"

#include "display/Layout.h"
#include "display/TextField.h"
#include "model/RoomScreen.h"
#include "widgets/FittedText.h"

#include <algorithm>

namespace quillo {

namespace {
constexpr double kPanelMargin = 100; // the panel's width is W less this
constexpr double kPanelAspect = 1.44;
constexpr double kLeastPanelWidth = 300; // its buttons a finger high
constexpr double kLeastMargin = 20;
constexpr double kCallerMinFontScale = 0.6;
} // namespace

IncomingCall::IncomingCall(Timers& timers, Sounds& sounds)
    : m_sounds(sounds)
    , m_timer(timers, kRingMs, 1)
{
    Layout layout = Layout::load("youHaveCall");
    m_window = layout.root();
    m_window->setName("youHaveCall");
    m_background = layout.require<DisplayObject>("call_background");
    m_panel = layout.require<Container>("call_win_panel");
    m_title = layout.require<TextField>("call_win_panel.call_txt");
    m_callerText = layout.require<TextField>("call_win_panel.call_user_txt");
    m_callerFontSize = m_callerText->fontSize();
    auto accept = layout.require<Button>("call_win_panel.call_acsepted_btn");
    auto decline = layout.require<Button>("call_win_panel.call_not_acsepted_btn");

    m_own += accept->on<PointerEvent>(DisplayEventType::CLICK, [this](const PointerEvent&) {
        if (onAccept)
            onAccept();
    });
    m_own += decline->on<PointerEvent>(DisplayEventType::CLICK, [this](const PointerEvent&) {
        if (onDecline)
            onDecline();
    });
    m_own += m_timer.addEventListener(Timer::TIMER_COMPLETE, [this](const Event&) {
        if (onTimeout)
            onTimeout();
    });
}

IncomingCall::~IncomingCall()
{
    silence();
    // silence() leaves the hang-up tone alone, so it is stopped here.
    if (m_hangupTone)
        m_hangupTone->stop();
}

void IncomingCall::setCaller(const std::string& caller)
{
    m_title->setText("YOU HAVE A CALL");
    // Who calls matters more than how large it is written: the line may shrink further.
    fitOneLine(*m_callerText, caller + " IS CALLING", m_callerFontSize, kCallerMinFontScale);
}

void IncomingCall::layout(double width, double height)
{
    m_window->setPosition(0, 0);
    m_background->setPosition(0, 0);
    m_background->setWidth(width);
    m_background->setHeight(height);
    // W − 100 wide in its proportion, as long as that leaves 50 above and below; on a wide
    // screen the height decides, so the panel and its buttons stay on the screen.
    double panelWidth = std::min({ width - kPanelMargin, (height - kPanelMargin) * kPanelAspect, RoomScreen::kMaxDialogWidth });
    // On a narrow phone the margins give way before the buttons shrink under a finger's size.
    panelWidth = std::max(
        0.0, std::max(panelWidth, std::min({ kLeastPanelWidth, width - kLeastMargin, (height - kLeastMargin) * kPanelAspect })));
    double panelHeight = panelWidth / kPanelAspect;
    m_panel->setWidth(panelWidth);
    m_panel->setHeight(panelHeight);
    m_panel->setPosition(width / 2 - panelWidth / 2, height / 2 - panelHeight / 2);
}

void IncomingCall::startRing()
{
    // Ends a ring still going, so that two loops do not sound together.
    silence();
    // Stays set from here on; stopRing() may then play the hang-up tone after any later call.
    m_everRang = true;
    m_ringTone = m_sounds.play(Sounds::RING, true);
    m_timer.reset(); // start() alone does nothing while the timer runs
    m_timer.start();
}

void IncomingCall::stopRing()
{
    if (!m_everRang)
        return;
    silence();
    // A hang-up tone still sounding from an earlier stop is cut off before the new one.
    if (m_hangupTone)
        m_hangupTone->stop();
    m_hangupTone = m_sounds.play(Sounds::HANGUP, false);
}

void IncomingCall::silence()
{
    m_timer.reset();
    if (m_ringTone) {
        m_ringTone->stop();
        m_ringTone.reset();
    }
}

} // namespace quillo
