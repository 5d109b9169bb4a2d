// The caller's side of a private call: the call button of the room-user and contact panels, the
// wait for the answer (tone and timer, OutgoingCall) and the call notices the shell raises here.
// The wait ends on every way out of calling — answer, refusal, hang-up, timeout, the partner
// leaving — and with the menu bar itself, so that no tone outlives the call it belongs to.

#include "menubar/QuilloMenueBar.h"
#include "menubar/UserListPanel.h"

#include "model/QuilloEvent.h"

namespace quillo {

namespace {
const char* const kSelectUser = "Pleace select user";
const char* const kBanned = "you are banned";
const char* const kNotAvailable = "User is not avaible";
constexpr int kCallFrame = 1;
constexpr int kHangUpFrame = 2;
} // namespace

void QuilloMenueBar::connectCalls()
{
    m_call.onTimeout = [this] { onWaitTimeout(); };
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, [this](const QuilloEvent&) { closeList(); });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, [this](const QuilloEvent&) { onCallAccepted(); });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, [this](const QuilloEvent&) { onCallNotAccepted(); });
    m_own += on<QuilloEvent>(QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, [this](const QuilloEvent&) { onCallStopped(); });
    m_own += on<QuilloEvent>(
        QuilloEvent::TELEPHON_CLOSE_MENUE, [this](const QuilloEvent& event) { onTelephonCloseMenue(event.data()); });
    m_own += on<QuilloEvent>(QuilloEvent::CALL_STOP, [this](const QuilloEvent&) { onCallStop(); });
    m_own += on<QuilloEvent>(QuilloEvent::REMOVE_USER, [this](const QuilloEvent&) { onRemoveUser(); });
}

std::shared_ptr<Container> QuilloMenueBar::callButton() const
{
    if (!dynamic_cast<UserListPanel*>(m_panel.get()))
        return nullptr;
    return m_panel->control<Container>("anruff_btn");
}

void QuilloMenueBar::setCallMode(bool hangUp) const
{
    if (auto button = callButton())
        button->gotoAndStop(hangUp ? kHangUpFrame : kCallFrame);
}

void QuilloMenueBar::emitTelephonClose()
{
    emit(QuilloEvent::TELEPHON_CLOSE, Record { { "username", m_privatCaller.value_or("") } });
}

// ── the call button ──

void QuilloMenueBar::onCallButton()
{
    auto button = callButton();
    if (button && button->currentFrame() == kHangUpFrame)
        onTelZu();
    else
        onSendPrivatCall();
}

void QuilloMenueBar::onSendPrivatCall()
{
    const std::string callee = m_selectedUser.username;
    if (callee.empty() || callee == ownName() || m_selectedUser.banned != "false") {
        if (m_panel)
            m_panel->setStatus(m_selectedUser.banned == "true" && !callee.empty() && callee != ownName() ? kBanned : kSelectUser);
        m_privatCaller.reset();
        return;
    }
    const UserPtr record = m_latestUserList->byName(callee);
    if (!record || !record->onlineStatus) {
        if (m_panel)
            m_panel->setStatus(kNotAvailable);
        m_privatCaller.reset();
        return;
    }
    m_privatCaller = callee;
    emit(QuilloEvent::REQUEST_PRIVAT_CALL_USER, Record { { "fromUser", ownName() }, { "receiver", record->id } });
    setCallMode(true);
    m_call.startWait();
    showCallStatus(callingText(callee));
}

std::string QuilloMenueBar::callingText(const std::string& callee)
{
    return "calling " + callee + "…";
}

void QuilloMenueBar::showCallStatus(const std::string& text) const
{
    // Above the call button, which hangs up while it calls: what the call is doing.
    if (callButton())
        m_panel->setStatus(text);
}

void QuilloMenueBar::onTelZu()
{
    setCallMode(false);
    if (m_call.waiting())
        showCallStatus(m_privatCaller.value_or(""));
    emitTelephonClose();
    m_call.stopWait();
}

void QuilloMenueBar::onWaitTimeout()
{
    setCallMode(false);
    showCallStatus("no answer");
    // The same hang-up, marked as one nobody answered (the video row says "no answer").
    emit(QuilloEvent::TELEPHON_CLOSE, Record { { "username", m_privatCaller.value_or("") }, { "unanswered", true } });
    m_call.stopWait();
}

// ── the call notices ──

void QuilloMenueBar::onCallAccepted()
{
    m_call.stopWait();
    setCallMode(true);
    if (m_panel)
        closeList();
}

void QuilloMenueBar::onCallNotAccepted()
{
    if (m_call.waiting() && m_privatCaller)
        showCallStatus(*m_privatCaller + " declined");
    m_call.stopWait();
    setCallMode(false);
}

void QuilloMenueBar::onCallStopped()
{
    // The wait stops whether a panel is open or not: a call that ends (a jump, the own stream
    // withdrawn) never leaves the wait tone looping or its timer running.
    setCallMode(false);
    m_call.stopWait();
}

void QuilloMenueBar::onTelephonCloseMenue(const Value& notice)
{
    // Two notices share the name: the accept at this end (with the partner's record) leaves the
    // button hanging up; the empty one after the own stream was withdrawn ends the call, so the
    // button shows call mode at once rather than when the list is next drawn.
    m_call.hangUpTone();
    setCallMode(!notice.isRecord() || !notice.asRecord().empty());
}

void QuilloMenueBar::onCallStop()
{
    setCallMode(false);
    emitTelephonClose();
    m_call.stopWait();
}

void QuilloMenueBar::onRemoveUser()
{
    emit(QuilloEvent::UPDATE_ROOMUSER_LIST);
    m_call.stopWait();
    if (!callButton())
        return;
    setCallMode(false);
    m_selectedUser.username.clear();
    m_privatCaller.reset();
    m_panel->setStatus("");
}

} // namespace quillo
