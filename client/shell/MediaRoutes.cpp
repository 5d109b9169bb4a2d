// The participants controller's and the menu bar's media requests, decided by the MediaDesk.

#include "shell/QuilloApp.h"

#include "model/QuilloEvent.h"

namespace quillo {

void QuilloApp::publishOwnStream(const Record& set)
{
    const auto& connection = m_room.connection();
    if (!connection || !m_user)
        return;
    // The stream is published under the user's name because playPartner() looks streams up by user
    // name; the two have to agree.
    if (auto stream = m_media.publish(*connection, set, m_user->username))
        send(RoomPart::Controller, QuilloEvent::NET_STREAM_PUBLISHED, stream);
}

void QuilloApp::withdrawOwnStream()
{
    // Without an own stream no part is told anything, as there is no call display to clear.
    if (!m_media.withdraw())
        return;
    send(RoomPart::MenuBar, QuilloEvent::RECEIVE_PRIVAT_CALL_STOP);
    send(RoomPart::MenuBar, QuilloEvent::TELEPHON_CLOSE_MENUE);
    send(RoomPart::ChatBoard, QuilloEvent::TELEFON_WEG);
    send(RoomPart::Controller, QuilloEvent::CLOSECALLMY);
}

void QuilloApp::playPartner(const Record& partner)
{
    const auto& connection = m_room.connection();
    // Checked before playing, so no stream is started that nobody could show.
    if (!connection || !m_view || !m_view->controller())
        return;
    const std::string username = partner["username"].toText();
    // By name, never by id; handed over before this delivery returns.
    if (auto stream = m_media.play(*connection, username, ownName()))
        m_view->controller()->addUserStream(username, stream);
}

void QuilloApp::switchCamera()
{
    // nextCamera() already changes the desk's current camera, so it must not run without a
    // controller to pass the switch on to.
    if (!m_view || !m_view->controller())
        return;
    if (auto next = m_media.nextCamera())
        m_view->controller()->switchCamera(next->camera, next->front);
}

} // namespace quillo
