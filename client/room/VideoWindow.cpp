#include "room/VideoWindow.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "widgets/FittedText.h"

#include <algorithm>

namespace quillo {

namespace {
// The picture's box in the window layouts (video_container's square about its centre).
constexpr double kPictureX = 9.25;
constexpr double kPictureY = 0;
constexpr double kPictureSize = 281.5;
} // namespace

VideoWindow::VideoWindow(Kind kind, const std::string& username)
    : m_kind(kind)
    , m_username(username)
    , m_cameraOff(username, kPictureX, kPictureY, kPictureSize)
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
    m_thumbPad = layout.require<DisplayObject>("volume_leiste.thumb.thumb_pad");
    m_cameraPlace = m_cameraButton->boundsInParent();
    auto label = layout.require<TextField>("username_txt");
    fitOneLine(*label, username, label->fontSize());
    layout.require<DisplayObject>("videos_bg");
    // No black box where no picture is: the picture draws only what it receives, over the card.
    m_picture->setBackground(std::nullopt);
    m_root->addChildAt(m_cameraOff.root(), static_cast<std::size_t>(m_root->childIndex(*m_videoContainer)));
    if (kind == Kind::Partner) {
        // The ban button says what it does, and asks before it does it.
        auto banLabel = std::make_shared<TextField>();
        banLabel->setName("ban_txt");
        banLabel->setMouseEnabled(false);
        banLabel->setFontSize(18);
        banLabel->setBold(true);
        banLabel->setColor(VideoStateColours::current().text);
        banLabel->setAlign(TextAlign::Right);
        banLabel->setPosition(166, 316);
        banLabel->setWidth(62);
        banLabel->setHeight(28);
        banLabel->setText("ban");
        m_root->addChild(banLabel);
        m_banQuestion = std::make_unique<BanQuestion>(username);
        m_root->addChild(m_banQuestion->root());
    }

    m_own += m_cameraButton->on<PointerEvent>(DisplayEventType::CLICK, [this](const PointerEvent&) {
        if (auto action = onCameraButton) // a copy: the action may end this window
            action();
    });
    wireSlider();
}

VideoWindow::~VideoWindow() = default;

void VideoWindow::setSize(double width)
{
    // The window is scaled by its drawn size: the parts grown for a finger go back to the
    // layout's size first, or each new size would scale by the last one's growth.
    m_cameraButton->setScaleX(1);
    m_cameraButton->setScaleY(1);
    m_cameraButton->setPosition(m_cameraPlace.x, m_cameraPlace.y);
    m_thumbPad->setScaleX(1);
    m_thumbPad->setScaleY(1);
    m_thumbPad->setPosition(0, -10);
    m_root->setWidth(width);
    m_root->setHeight(width / kAspect);
    keepFingerSized();
}

void VideoWindow::keepFingerSized()
{
    const double scale = m_root->scaleX();
    if (!(scale > 0))
        return;
    const double least = kFinger / scale; // a finger's size in the layout's units
    const double grow = std::max(1.0, least / std::max(1.0, m_cameraPlace.height));
    m_cameraButton->setScaleX(grow);
    m_cameraButton->setScaleY(grow);
    // Grown parts stay within the window's height: below it lies the chat board.
    const double bottom = kLayoutWidth / kAspect;
    const double cx = m_cameraPlace.x + m_cameraPlace.width / 2;
    const double cy = m_cameraPlace.y + m_cameraPlace.height / 2;
    const double side = m_cameraPlace.height * grow;
    m_cameraButton->setPosition(cx - m_cameraPlace.width * grow / 2, std::min(cy - side / 2, bottom - side));
    // The pad lies under the drawn thumb, centred on it.
    const double padWidth = std::max(kThumbWidth, least);
    const double padHeight = least;
    m_thumbPad->setWidth(padWidth);
    m_thumbPad->setHeight(padHeight);
    m_thumbPad->setPosition(
        kThumbWidth / 2 - padWidth / 2, std::min(kThumbHeight / 2 - padHeight / 2, bottom - m_slider->y() - padHeight));
}

void VideoWindow::setSliderValue(double value)
{
    double span = kSliderSpan - kThumbWidth;
    m_thumb->setX(std::clamp(span * value, 0.0, kThumbMaxX));
}

double VideoWindow::sliderValue() const
{
    double span = kSliderSpan - kThumbWidth;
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
