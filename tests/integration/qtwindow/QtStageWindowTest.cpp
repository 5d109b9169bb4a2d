/*
 * Drives a real QtStageWindow on the offscreen platform and checks what reaches the stage and what
 * gets painted. Input tests send Qt mouse, touch, key and input method events to the window and
 * compare what display objects receive. Frame and paint tests run the event loop and watch the
 * counters of the stage, the window and the video surface. The fixture shares one stage with the
 * window and waits until the window's width has arrived there, so a test starts with a stage of
 * known size.
 */
#include "OffscreenApp.h"

#include "display/Shape.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"
#include "qt/QtStageWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTest>

namespace quillo {
namespace {

class QtStageWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::offscreenApp();
        window = std::make_unique<QtStageWindow>(stage);
        window->resize(300, 200);
        window->show();
        // Let the resize reach the stage.
        waitFor([this] { return stage->stageWidth() == 300; });
    }
    // Runs the event loop until `done` holds (gives up after 5 s; the test then fails on its checks).
    template <typename F> static void waitFor(F done)
    {
        // The condition is tested before any event is handled, so one that holds already returns
        // at once and leaves pending events pending. The deadline is looked at between rounds of
        // event handling.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void mouse(QEvent::Type type, QPointF at)
    {
        // Qt's list of held buttons describes the state after the event, so a release passes none
        // while press and move still pass the left one. sendEvent delivers before it returns,
        // which lets the tests check their log without waiting.
        QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void key(int qtKey, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window.get(), &press);
    }

    // Members are destroyed in reverse order, so the window goes first and the stage is still
    // there while it does.
    std::shared_ptr<Stage> stage = std::make_shared<Stage>();
    std::unique_ptr<QtStageWindow> window;
};

TEST_F(QtStageWindowTest, WindowSizeIsTheStageSize)
{
    EXPECT_DOUBLE_EQ(stage->stageWidth(), 300);
    EXPECT_DOUBLE_EQ(stage->stageHeight(), 200);
    int resizes = 0;
    auto sub = stage->addEventListener("resize", [&](const Event&) { ++resizes; });
    window->resize(200, 300); // turned to portrait
    // Waits on the width alone; the height and the event count are checked afterwards. Both sides
    // change in this resize, yet the stage has to report it once, not once per side.
    waitFor([this] { return stage->stageWidth() == 200; });
    EXPECT_DOUBLE_EQ(stage->stageHeight(), 300);
    EXPECT_EQ(resizes, 1);
}

TEST_F(QtStageWindowTest, MouseBecomesPointerEventsAndAClick)
{
    auto button = std::make_shared<Shape>();
    button->graphics().beginFill(0xFF0000);
    button->graphics().drawRect(0, 0, 100, 50);
    button->setPosition(50, 50);
    stage->addChild(button);
    std::vector<std::string> log;
    Subscriptions subs;
    for (const char* type : { "mouseDown", "mouseMove", "mouseUp", "click" }) {
        subs += button->on<PointerEvent>(type,
            [&log](const PointerEvent& e) { log.push_back(e.type() + "@" + std::to_string(static_cast<int>(e.localX()))); });
    }
    mouse(QEvent::MouseButtonPress, { 60, 60 });
    mouse(QEvent::MouseMove, { 70, 60 });
    mouse(QEvent::MouseButtonRelease, { 70, 60 });
    // The button sits at x = 50, so stage x 60 and 70 become local 10 and 20. Press and release
    // fall on the same object, which adds the click after the mouseUp.
    EXPECT_EQ(log, (std::vector<std::string> { "mouseDown@10", "mouseMove@20", "mouseUp@20", "click@20" }));
}

TEST_F(QtStageWindowTest, FirstFingerIsThePointer)
{
    auto row = std::make_shared<Shape>();
    row->graphics().beginFill(0x0000FF);
    row->graphics().drawRect(0, 0, 300, 100);
    stage->addChild(row);
    std::vector<std::string> log;
    Subscriptions subs;
    for (const char* type : { "mouseDown", "mouseMove", "mouseUp", "click" }) {
        subs += row->on<PointerEvent>(type,
            [&log](const PointerEvent& e) { log.push_back(e.type() + "@" + std::to_string(static_cast<int>(e.stageY()))); });
    }
    // Qt's device registry keeps the device for the rest of the run; so does this pointer.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // Qt sends the touch points gathered by one such statement when its temporary object is
    // destroyed, so each line here is one touch event, even where it speaks of two fingers.
    QTest::touchEvent(window.get(), screen).press(0, QPoint(10, 10));
    QTest::touchEvent(window.get(), screen).move(0, QPoint(10, 20)).press(1, QPoint(200, 50)); // a second finger is ignored
    QTest::touchEvent(window.get(), screen).move(0, QPoint(10, 30)).release(1, QPoint(200, 50));
    QTest::touchEvent(window.get(), screen).release(0, QPoint(10, 30));
    // The entries carry the stage's y, as the first finger moves down. The second finger lies on
    // the same row at y = 50, so a "@50" entry would show that it had been taken for the pointer.
    EXPECT_EQ(log, (std::vector<std::string> { "mouseDown@10", "mouseMove@20", "mouseMove@30", "mouseUp@30", "click@30" }));
}

TEST_F(QtStageWindowTest, KeysReachTheFocusedInput)
{
    auto input = std::make_shared<TextField>();
    input->setType(TextFieldType::Input);
    stage->addChild(input);
    // The events are sent to the window, and it is the stage's focus that decides which field gets
    // them.
    stage->setFocus(input.get());
    std::vector<std::uint32_t> charCodes;
    auto sub = input->on<KeyEvent>("keyDown", [&](const KeyEvent& e) { charCodes.push_back(e.charCode()); });
    key(Qt::Key_H, "h");
    key(Qt::Key_I, "i");
    key(Qt::Key_Backspace, "\b");
    key(Qt::Key_Return, "\r");
    // Backspace takes the "i" away again and Return adds nothing to this field, but both still
    // show up as keyDown events, with the codes 8 and 13.
    EXPECT_EQ(input->text(), "h");
    EXPECT_EQ(charCodes, (std::vector<std::uint32_t> { 'h', 'i', 8, 13 }));
}

TEST_F(QtStageWindowTest, InputMethodTextGoesToTheFocusedInput)
{
    auto input = std::make_shared<TextField>();
    input->setType(TextFieldType::Input);
    stage->addChild(input);
    stage->setFocus(input.get());
    QInputMethodEvent event;
    // The committed text holds two letters of two UTF-8 bytes each. It travels as a QString and
    // has to come out of the field as the same six bytes.
    event.setCommitString(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"));
    QCoreApplication::sendEvent(window.get(), &event);
    EXPECT_EQ(input->text(), "gr\xC3\xBC\xC3\x9F");
}

TEST_F(QtStageWindowTest, FramesTickAtTheStageRate)
{
    int frames = 0;
    auto sub = stage->addEventListener("enterFrame", [&](const Event&) { ++frames; });
    stage->setFrameRate(Stage::kActiveFrameRate);
    waitFor([&] { return frames >= 3; });
    EXPECT_GE(frames, 3);
    // This compares with the stage's whole count, not with a difference, so it also requires that
    // no frame ran before the listener was added.
    EXPECT_EQ(stage->frameCount(), static_cast<std::uint64_t>(frames));
}

TEST_F(QtStageWindowTest, AStillSceneIsNotPaintedAgainButAChangeIsOnTheNextFrame)
{
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0x00FF00);
    shape->graphics().drawRect(0, 0, 50, 50);
    stage->addChild(shape);
    stage->setFrameRate(Stage::kActiveFrameRate);
    // The first paint of the new shape has to be over before paints are counted, or it would look
    // like a needless one.
    waitFor([&] { return !stage->changedSincePaint(); });
    ASSERT_FALSE(stage->changedSincePaint()) << "the scene was never painted";
    // Ten frames of a scene that does not change: no paint.
    const std::uint64_t paints = window->paintCount();
    const std::uint64_t frames = stage->frameCount();
    waitFor([&] { return stage->frameCount() >= frames + 10; });
    // Without this check a frame clock that stands still would pass the next one, because then
    // nothing would be painted either.
    ASSERT_GE(stage->frameCount(), frames + 10);
    EXPECT_EQ(window->paintCount(), paints) << "an unchanged scene was painted again";
    // A change made between frames, by no input (a reply from the network), shows on a frame.
    shape->setX(20);
    waitFor([&] { return window->paintCount() > paints; });
    EXPECT_GT(window->paintCount(), paints) << "the moved shape was never painted";
    EXPECT_FALSE(stage->changedSincePaint());
    // So does one made by a frame's own enterFrame listener.
    const std::uint64_t paintsBefore = window->paintCount();
    // Moves the shape by one on each frame, so each frame has a change to paint. The baseline is
    // taken just before, which keeps the paint for setX out of the three awaited.
    auto sub = stage->addEventListener("enterFrame", [&](const Event&) { shape->setY(shape->y() + 1); });
    waitFor([&] { return window->paintCount() >= paintsBefore + 3; });
    EXPECT_GE(window->paintCount(), paintsBefore + 3) << "frames that move the shape were not painted";
}

TEST_F(QtStageWindowTest, GrabStageShowsTheTree)
{
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0x00FF00);
    shape->graphics().drawRect(0, 0, 300, 200);
    stage->addChild(shape);
    // No event is handled between adding the shape and this call, so the grab has to draw the tree
    // as it stands now, not hand out an earlier paint.
    QImage image = window->grabStage();
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(image.pixelColor(150, 100), QColor(0, 255, 0));
}

// A source whose pictures come when the test says.
class PushedPictures final : public VideoSource {
public:
    std::shared_ptr<const VideoFrame> latestFrame() const override { return m_frame; }
    void next(int counter)
    {
        // Builds a new frame rather than changing the old one, which a reader may still hold. The
        // frame is stored before it is announced, so whoever reacts by calling latestFrame() gets
        // the new one. The capture time, 80,000 times the counter, tells the pictures apart: the
        // third has 240,000.
        auto frame = std::make_shared<VideoFrame>();
        frame->width = 4;
        frame->height = 4;
        frame->pixels.assign(64, static_cast<std::uint8_t>(counter * 10));
        frame->captureTimeUs = counter * 80'000;
        m_frame = frame;
        announcePicture();
    }

private:
    std::shared_ptr<const VideoFrame> m_frame;
};

TEST_F(QtStageWindowTest, ALivePictureIsPaintedAsItComesNotOnTheIdleFrame)
{
    auto surface = std::make_shared<VideoSurface>(100, 80);
    auto pictures = std::make_shared<PushedPictures>();
    stage->addChild(surface);
    surface->attach(pictures);
    stage->setFrameRate(Stage::kIdleFrameRate);
    // Handles the events already pending before the frame count is taken.
    QCoreApplication::processEvents();
    // Twenty pictures, each waited for on the screen. Drawn only on the frame tick they would
    // take some twenty seconds of frames; drawn as they come they take hardly one.
    const std::uint64_t framesBefore = stage->frameCount();
    int painted = 0;
    for (int i = 1; i <= 20; ++i) {
        pictures->next(i);
        waitFor([&] { return surface->paintedPictureTimeUs() == i * 80'000; });
        // Adds 1 if the picture was painted and 0 if the wait ran out, so a missed picture shows
        // in the sum.
        painted += surface->paintedPictureTimeUs() == i * 80'000;
    }
    EXPECT_EQ(painted, 20);
    EXPECT_EQ(surface->paintedPictures(), 20u);
    EXPECT_LT(stage->frameCount() - framesBefore, 10u) << "the pictures waited for the idle frame";
    // A grab for a screenshot is not the screen: it counts no painted picture (no event is
    // handled in between, so the window has not painted it either).
    pictures->next(21);
    window->grabStage();
    EXPECT_EQ(surface->paintedPictures(), 20u);
}

TEST_F(QtStageWindowTest, AHiddenPictureAsksForNoPaint)
{
    auto clip = std::make_shared<Container>();
    auto surface = std::make_shared<VideoSurface>(100, 80);
    auto pictures = std::make_shared<PushedPictures>();
    clip->addChild(surface);
    stage->addChild(clip);
    surface->attach(pictures);
    // Hides the parent and not the surface itself, so the surface has to take its ancestors into
    // account. Its count runs from its creation, which means that attaching a source with no
    // picture yet must not have asked for a redraw either.
    clip->setVisible(false);
    for (int i = 1; i <= 5; ++i)
        pictures->next(i);
    EXPECT_EQ(surface->redrawsAsked(), 0u);
}

} // namespace
} // namespace quillo
