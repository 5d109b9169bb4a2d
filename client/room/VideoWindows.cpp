/*
 * Runs the video row. m_list holds the windows in it, m_own points at the own one among them, and
 * the two frames and the strip stand behind or in place of them. A window is built by make, enters
 * through add and leaves through remove or removeAll, while layout and make both place a partner
 * window by the partner's frame. Stage changes go out through m_raise; once it returns false this
 * object may be gone, so the methods return without touching a member.
 */
#include "room/VideoWindows.h"

#include "display/Layout.h"
#include "model/QuilloEvent.h"
#include "platform/Conference.h"
#include "platform/Media.h"

#include <algorithm>

namespace quillo {

VideoWindows::VideoWindows(Raise raise)
    : m_raise(std::move(raise))
    , m_ownFrame(Layout::load("videoList_layout_me").root())
    , m_partnerFrame(Layout::load("videoList_layout_partner").root())
{
    m_ownFrame->setName("VideoLayoutMe");
    m_partnerFrame->setName("VideoLayoutPartner");
    // As a child of the partner's frame, the call state moves, scales and hides with it and needs
    // no layout of its own.
    m_partnerFrame->addChild(m_callState.root());
}

VideoWindows::~VideoWindows()
{
    if (m_partnerStream)
        m_partnerStream->close();
}

std::shared_ptr<VideoWindow> VideoWindows::find(std::string_view username) const
{
    for (const auto& window : m_list)
        if (window->username() == username)
            return window;
    return nullptr;
}

void VideoWindows::setPartnerStream(std::shared_ptr<NetStream> stream)
{
    // Setting the stream already held must not close it, hence the comparison. A null stream
    // closes the old one and leaves none.
    if (m_partnerStream && m_partnerStream != stream)
        m_partnerStream->close();
    m_partnerStream = std::move(stream);
}

void VideoWindows::closePartnerStream()
{
    if (!m_partnerStream)
        return;
    m_partnerStream->close();
    m_partnerStream.reset();
}

std::shared_ptr<VideoWindow> VideoWindows::make(VideoWindow::Kind kind, const std::string& username) const
{
    auto window = std::make_shared<VideoWindow>(kind, username);
    // The size comes from the partner frame as it stands now: a frame 150 wide gives a window
    // 199.95 wide and about 185.5 high.
    window->setSize(m_partnerFrame->width() * VideoWindow::kWidthPerFrame);
    if (kind == VideoWindow::Kind::Own)
        window->root()->setPosition(0, 0);
    else
        window->root()->setPosition(m_partnerFrame->x(), m_partnerFrame->y());
    return window;
}

bool VideoWindows::showFrames()
{
    m_ownFrame->setPosition(0, 0);
    // The && keeps the order and the stop: the own frame is read and raised only if the first
    // raise returned true.
    return m_raise(QuilloEvent::ADD_TO_STAGE, Value(m_partnerFrame)) && m_raise(QuilloEvent::ADD_TO_STAGE, Value(m_ownFrame));
}

void VideoWindows::showCallState(CallStatePanel::State state, const std::string& name)
{
    m_callState.show(state, name);
    // The strip copies the panel's text, so the panel has to be updated first.
    m_strip.setState(m_callState.text());
}

bool VideoWindows::setCompact(bool compact)
{
    m_compact = compact;
    m_strip.root()->setVisible(compact);
    m_ownFrame->setVisible(!compact);
    m_partnerFrame->setVisible(!compact);
    if (m_own)
        m_own->root()->setVisible(!compact);
    // Leaving compact mode only hides the strip. It stays on the stage, so a later switch back
    // needs no second raise.
    if (!compact || m_stripShown)
        return true;
    // Set before the raise, because no member may be touched after one that returns false.
    m_stripShown = true;
    return m_raise(QuilloEvent::ADD_TO_STAGE, Value(m_strip.root()));
}

bool VideoWindows::add(const std::shared_ptr<VideoWindow>& window)
{
    if (window->kind() == VideoWindow::Kind::Own) {
        m_own = window;
        // An own window added while the row is compact starts hidden, as setCompact would have
        // left it.
        m_own->root()->setVisible(!m_compact);
        m_strip.setOwner(window->username());
    }
    // Listed before the raise, so whatever the raise runs already finds the window here.
    m_list.push_back(window);
    if (!m_raise(QuilloEvent::ADD_TO_STAGE, Value(window->root())))
        return false;
    for (const auto& each : m_list)
        each->setPictureRotation(kUpright);
    return true;
}

bool VideoWindows::takeAway(const std::shared_ptr<VideoWindow>& window)
{
    window->picture().clear();
    if (window->kind() == VideoWindow::Kind::Partner)
        closePartnerStream();
    // Dropped before the raise; the caller's pointer keeps the window alive until the raise is
    // done.
    if (window == m_own)
        m_own.reset();
    return m_raise(QuilloEvent::REMOVE_FROM_STAGE, Value(window->root()));
}

bool VideoWindows::remove(const std::string& username)
{
    // The matches leave m_list before any raise, so the loop runs over a local vector that stays
    // valid even if a raise changes the list or ends this object.
    std::vector<std::shared_ptr<VideoWindow>> named;
    std::erase_if(m_list, [&](const std::shared_ptr<VideoWindow>& window) {
        if (window->username() != username)
            return false;
        named.push_back(window);
        return true;
    });
    for (const auto& window : named)
        if (!takeAway(window))
            return false;
    return true;
}

bool VideoWindows::removeAll()
{
    // Moved to a local for the same reason as in remove: the list is already empty when the first
    // raise goes out.
    auto windows = std::move(m_list);
    m_list.clear();
    for (const auto& window : windows) {
        window->picture().clear();
        if (!m_raise(QuilloEvent::REMOVE_FROM_STAGE, Value(window->root())))
            return false;
    }
    m_own.reset();
    if (!m_raise(QuilloEvent::REMOVE_FROM_STAGE, Value(m_partnerFrame))
        || !m_raise(QuilloEvent::REMOVE_FROM_STAGE, Value(m_ownFrame)))
        return false;
    if (!m_stripShown)
        return true;
    // Cleared so that the next setCompact(true) puts the strip on the stage again.
    m_stripShown = false;
    return m_raise(QuilloEvent::REMOVE_FROM_STAGE, Value(m_strip.root()));
}

void VideoWindows::turnPartners(double degrees)
{
    for (const auto& window : m_list)
        if (window->kind() == VideoWindow::Kind::Partner)
            window->setPictureRotation(degrees);
}

void VideoWindows::layout(const RoomScreen& screen)
{
    // The video row's halves; on a wide screen the row is the left pane's width, not W.
    // A frame backs its half of the row: its picture part (frame_bg) frameWidth / 1.066 high,
    // and under it a band down to the row's bottom, as a window has its name band, so the
    // partner's half ends with the own window while no partner window covers it.
    const double frameWidth = screen.videoWidth / 2;
    for (const auto& frame : { m_ownFrame, m_partnerFrame }) {
        frame->setWidth(frameWidth);
        frame->setHeight(screen.videoHeight);
    }
    m_ownFrame->setPosition(0, 0);
    m_partnerFrame->setPosition(frameWidth, 0);
    // Outside compact mode the strip still gets the height of a compact row, so it is already laid
    // out when setCompact shows it.
    m_strip.layout(screen.videoWidth, screen.compact ? screen.videoHeight : RoomScreen::compactRowHeight(screen.videoWidth));
    // Runs after the frames are placed, since partner windows take their position from the
    // partner's frame. A partner's rotation is left alone, so a turn made by turnPartners outlasts
    // a new layout.
    for (const auto& window : m_list) {
        window->setSize(frameWidth * VideoWindow::kWidthPerFrame);
        if (window->kind() == VideoWindow::Kind::Own)
            window->setPictureRotation(kUpright);
        else
            window->root()->setPosition(m_partnerFrame->x(), m_partnerFrame->y());
    }
}

void VideoWindows::sleep()
{
    // Only the picture lets go of its source; m_partnerStream stays held, so wake can attach it
    // again.
    for (const auto& window : m_list)
        if (window->cameraButton().currentFrame() == 1)
            window->picture().clear();
}

void VideoWindows::wake(const std::shared_ptr<Camera>& camera, bool inCall)
{
    for (const auto& window : m_list) {
        if (window->kind() == VideoWindow::Kind::Own) {
            if (window->cameraButton().currentFrame() == 1)
                window->picture().attach(camera);
        } else if (inCall) {
            window->picture().attach(m_partnerStream);
        }
    }
}

} // namespace quillo
