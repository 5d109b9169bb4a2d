#include "room/VideoWindow.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "widgets/FittedText.h"

#include <algorithm>

namespace quillo {

VideoWindow::VideoWindow(Kind kind, const std::string& username)
    : m_kind(kind)
    , m_username(username)
{
    Layout layout = Layout::load(kind == Kind::Own ? "Video_window" : "Video_window_partner");
    m_root = layout.root();
    m_root->setName(username);
    m_videoContainer = layout.require<Container>("video_container");
    m_picture = layout.require<VideoSurface>("video_container.user_video");
    m_cameraButton = layout.require<Container>("camera_btn");
    m_slider = layout.require<Container>("volume_leiste");
    m_thumbClip = layout.require<Container>("volume_leiste.thumb");
    m_thumb = m_thumbClip.get();
    auto label = layout.require<TextField>("username_txt");
    fitOneLine(*label, username, label->fontSize());
    layout.require<DisplayObject>("videos_bg");

    m_own += m_cameraButton->on<PointerEvent>(DisplayEventType::CLICK, [this](const PointerEvent&) {
        if (onCameraButton)
            onCameraButton();
    });
    wireSlider();
}

VideoWindow::~VideoWindow() = default;

void VideoWindow::setSize(double width)
{
    m_root->setWidth(width);
    m_root->setHeight(width / kAspect);
}

void VideoWindow::setSliderValue(double value)
{
    double span = kSliderSpan - m_thumb->width();
    m_thumb->setX(std::clamp(span * value, 0.0, kThumbMaxX));
}

double VideoWindow::sliderValue() const
{
    double span = kSliderSpan - m_thumb->width();
    return span > 0 ? m_thumb->x() / span : 0;
}

// The thumb follows the pointer sideways while pressed; its value counts at the press and at
// the end of the drag only.
void VideoWindow::wireSlider()
{
    m_own += m_thumbClip->on<PointerEvent>(DisplayEventType::MOUSE_DOWN, [this](const PointerEvent& event) {
        if (m_dragging)
            return;
        m_dragging = true;
        m_grabOffset = m_slider->globalToLocal(event.stagePoint()).x - m_thumb->x();
        if (Stage* stage = m_thumb->stage())
            stage->capturePointer(*m_thumb);
        if (onSlider)
            onSlider(true, sliderValue());
    });
    // The thumb holds the pointer capture, so every move comes here: the thumb catches up, and
    // the drag ends once the pointer is off the thumb where the drag put it (past either end of
    // the track, or above or below it). A roll-out the stage reports says the same.
    auto moved = [this](const PointerEvent& event) {
        if (!m_dragging)
            return;
        follow(event.stagePoint());
        if (!m_thumb->getBounds(nullptr).contains(event.stagePoint()))
            endDrag();
    };
    m_own += m_thumbClip->on<PointerEvent>(DisplayEventType::MOUSE_MOVE, moved);
    m_own += m_thumbClip->on<PointerEvent>(DisplayEventType::ROLL_OUT, moved);
    m_own += m_thumbClip->on<PointerEvent>(DisplayEventType::MOUSE_UP, [this](const PointerEvent&) { endDrag(); });
    // A step from the keyboard or a reader counts as a press and a let-go at the new value.
    m_sliderAccess = makeSlider(*m_slider,
        { [this] { return sliderValue(); },
            [this](double value) {
                setSliderValue(value);
                if (onSlider) {
                    onSlider(true, sliderValue());
                    onSlider(false, sliderValue());
                }
            } });
}

void VideoWindow::follow(Point stagePoint)
{
    double x = m_slider->globalToLocal(stagePoint).x - m_grabOffset;
    m_thumb->setX(std::clamp(x, 0.0, kThumbMaxX));
}

void VideoWindow::endDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    if (Stage* stage = m_thumb->stage(); stage && stage->pointerCapture().get() == m_thumb)
        stage->releasePointerCapture();
    if (onSlider)
        onSlider(false, sliderValue());
}

} // namespace quillo
