// The window skips the frame paint of a scene it has already painted, so every change to
// what a tree draws must mark the stage as changed since its last paint, and setting what is
// already there must not (else a still screen would paint every frame).
#include "FakeTextMetrics.h"

#include "display/Bitmap.h"
#include "display/Button.h"
#include "display/Container.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillo {
namespace {

// Has no picture to give, so in the cases that use it the mark can come only from attaching or
// clearing and not from a new frame.
class StillSource final : public VideoSource {
public:
    std::shared_ptr<const VideoFrame> latestFrame() const override { return nullptr; }
};

// A small screen with one node of each kind, painted once.
struct Scene {
    Scene()
    {
        stage->addChild(clip);
        clip->addChild(shape);
        shape->graphics().beginFill(0x336699);
        shape->graphics().drawRect(0, 0, 40, 20);
        clip->addChild(field);
        field->setText("hello");
        // The focus, caret and typing cases need an input; a plain text would not take the keys.
        field->setType(TextFieldType::Input);
        clip->addChild(bitmap);
        clip->addChild(video);
        // The second frame has a face of its own, so going to "down" changes what is drawn.
        button->setFrameLabels({ "up", "down" });
        auto downFace = std::make_shared<Shape>();
        downFace->setFrames(2, 2);
        button->addChild(downFace);
        clip->addChild(button);
        // Has no drawing and is the last child. The cases use it where that matters: moving it to
        // index 0 is a real move, copying a drawing into it is a real change, and clearing it is
        // none.
        clip->addChild(spare);
        // Building the tree marks the stage many times over, so this must stay the last step: the
        // cases start from a scene that counts as painted.
        stage->painted();
    }
    // Declared before the stage and the field so that text is measured with the fake metrics from
    // the start.
    test::UseFakeTextMetrics metrics;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(320, 240);
    std::shared_ptr<Container> clip = std::make_shared<Container>();
    std::shared_ptr<Shape> shape = std::make_shared<Shape>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    std::shared_ptr<Bitmap> bitmap = std::make_shared<Bitmap>("icons/online.png", 16, 16);
    std::shared_ptr<VideoSurface> video = std::make_shared<VideoSurface>(160, 120);
    std::shared_ptr<Button> button = std::make_shared<Button>();
    std::shared_ptr<Shape> spare = std::make_shared<Shape>();
};

// One row of the tables below: a name for the failure message and one change, made to a scene that
// no other row has touched.
struct Case {
    const char* what;
    std::function<void(Scene&)> change;
};

TEST(StageChanges, EveryKindOfChangeMarksTheStage)
{
    // The values must differ from what Scene sets up, or the row would be asking for a mark where
    // nothing changed: x is 0 there, so setX(3) moves the shape. The last row changes no node at
    // all; new metrics can give text another size, so they have to mark the stage as well.
    const std::vector<Case> cases = {
        { "x", [](Scene& s) { s.shape->setX(3); } },
        { "y", [](Scene& s) { s.shape->setY(3); } },
        { "position", [](Scene& s) { s.clip->setPosition(0, 9); } },
        { "scaleX", [](Scene& s) { s.shape->setScaleX(2); } },
        { "scaleY", [](Scene& s) { s.shape->setScaleY(2); } },
        { "width of a shape", [](Scene& s) { s.shape->setWidth(80); } },
        { "frame width of a shape", [](Scene& s) { s.shape->setFrameWidth(60); } },
        { "rotation", [](Scene& s) { s.clip->setRotation(90); } },
        { "alpha", [](Scene& s) { s.clip->setAlpha(0.5); } },
        { "visible", [](Scene& s) { s.field->setVisible(false); } },
        { "drop shadow", [](Scene& s) { s.shape->setDropShadow(DropShadow {}); } },
        { "frames of a child", [](Scene& s) { s.spare->setFrames(2, 2); } },
        { "child added", [](Scene& s) { s.clip->addChild(std::make_shared<Shape>()); } },
        { "child brought to the top", [](Scene& s) { s.clip->addChild(s.shape); } },
        { "child removed", [](Scene& s) { s.clip->removeChild(*s.spare); } },
        { "child reordered", [](Scene& s) { s.clip->setChildIndex(*s.spare, 0); } },
        { "clip rectangle",
            [](Scene& s) {
                // No child changes here, but what lies outside 10 by 10 is no longer drawn.
                s.clip->setClipRect(Rect { 0, 0, 10, 10 });
            } },
        { "frame shown", [](Scene& s) { s.button->gotoAndStop("down"); } },
        { "graphics drawn", [](Scene& s) { s.shape->graphics().drawCircle(5, 5, 5); } },
        { "graphics path", [](Scene& s) { s.clip->graphics().lineTo(5, 5); } },
        { "graphics cleared", [](Scene& s) { s.shape->graphics().clear(); } },
        { "graphics replaced", [](Scene& s) { s.spare->graphics() = s.shape->graphics(); } },
        { "text", [](Scene& s) { s.field->setText("world"); } },
        { "markup", [](Scene& s) { s.field->setHtmlText("<b>hello</b>"); } },
        { "text appended", [](Scene& s) { s.field->appendText("!"); } },
        { "font size", [](Scene& s) { s.field->setFontSize(20); } },
        { "text colour", [](Scene& s) { s.field->setColor(0xFF0000); } },
        { "text box width", [](Scene& s) { s.field->setWidth(50); } },
        { "text box height", [](Scene& s) { s.field->setHeight(50); } },
        { "text background",
            [](Scene& s) {
                s.field->setBackground(Color { 0xFFFFFF, 1 });
            } },
        { "text border",
            [](Scene& s) {
                s.field->setBorder(Color { 0, 1 });
            } },
        { "password mask", [](Scene& s) { s.field->setDisplayAsPassword(true); } },
        { "caret", [](Scene& s) { s.field->setCaretIndex(1); } },
        { "focus", [](Scene& s) { s.stage->setFocus(s.field.get()); } },
        { "typed",
            [](Scene& s) {
                s.stage->setFocus(s.field.get());
                // Taking the focus marks the stage by itself, as the row above shows. Painting in
                // between clears that mark, so only the typed key can set it again.
                s.stage->painted();
                s.stage->keyDown('x', 'X');
            } },
        { "caret moved by a key",
            [](Scene& s) {
                s.stage->setFocus(s.field.get());
                // Cleared after the focus as in the typed case. LEFT adds no text, so the caret's
                // step alone has to mark the stage.
                s.stage->painted();
                s.stage->keyDown(0, KeyCode::LEFT);
            } },
        { "bitmap smoothing", [](Scene& s) { s.bitmap->setSmoothing(false); } },
        { "video attached", [](Scene& s) { s.video->attach(std::make_shared<StillSource>()); } },
        { "video cleared",
            [](Scene& s) {
                s.video->attach(std::make_shared<StillSource>());
                // Attaching is a change of its own, so it is painted away before clear is tried.
                s.stage->painted();
                s.video->clear();
            } },
        { "video box", [](Scene& s) { s.video->setWidth(200); } },
        { "video mirrored", [](Scene& s) { s.video->setMirrored(true); } },
        { "video background",
            [](Scene& s) {
                s.video->setBackground(Color { 0, 1 });
            } },
        { "stage resized", [](Scene& s) { s.stage->resize(240, 320); } },
        { "fonts installed", [](Scene&) { setTextMetrics(std::make_shared<test::FakeTextMetrics>()); } },
    };
    for (const Case& c : cases) {
        Scene scene;
        // Stops the test if the scene is marked before the change, because the check after it
        // would then pass without proving anything.
        ASSERT_FALSE(scene.stage->changedSincePaint()) << c.what;
        c.change(scene);
        EXPECT_TRUE(scene.stage->changedSincePaint()) << c.what << " left the stage unmarked";
        // A mark that outlived the paint would make the window paint a still screen again in every
        // frame.
        scene.stage->painted();
        EXPECT_FALSE(scene.stage->changedSincePaint()) << c.what << ": a paint leaves it marked";
    }
}

TEST(StageChanges, SettingWhatIsThereAlreadyIsNoChange)
{
    // These values are the ones the scene already has, some from its constructor ("hello", the
    // first frame "up") and some from the defaults, such as position 0, scale 1 and no background.
    // The last two rows set nothing: a tick without listeners and a pointer move must not cost a
    // paint either.
    const std::vector<Case> cases = {
        { "same place", [](Scene& s) { s.shape->setPosition(0, 0); } },
        { "same scale and alpha",
            [](Scene& s) {
                // Two setters in one row: if either of them marks the stage, the row fails.
                s.shape->setScaleX(1);
                s.clip->setAlpha(1);
            } },
        { "same visibility", [](Scene& s) { s.field->setVisible(true); } },
        { "same text", [](Scene& s) { s.field->setText("hello"); } },
        { "same frame", [](Scene& s) { s.button->gotoAndStop("up"); } },
        { "same text background", [](Scene& s) { s.field->setBackground(std::nullopt); } },
        { "clearing an empty drawing", [](Scene& s) { s.spare->graphics().clear(); } },
        { "a frame tick", [](Scene& s) { s.stage->tickFrame(); } },
        { "the pointer over nothing", [](Scene& s) { s.stage->pointerMove(300, 200); } },
    };
    for (const Case& c : cases) {
        Scene scene;
        c.change(scene);
        // The start needs no check of its own here, since a scene that was already marked would
        // fail this line too.
        EXPECT_FALSE(scene.stage->changedSincePaint()) << c.what << " marked the stage";
    }
}

TEST(StageChanges, AChangeMadeOnEnterFrameMarksTheStageOfThatFrame)
{
    Scene scene;
    int frames = 0;
    // The handle is kept in a variable so that the listener stays on for all four ticks.
    auto sub = scene.stage->addEventListener(DisplayEventType::ENTER_FRAME, [&](const Event&) {
        // Moves the shape in the third frame only, by 1 from where it is, so that the setter has a
        // real change to report.
        if (++frames == 3)
            scene.shape->setX(scene.shape->x() + 1);
    });
    for (int i = 1; i <= 4; ++i) {
        scene.stage->tickFrame();
        // The mark must be there as soon as tickFrame returns, so that the change is painted in
        // its own frame and not one later. Frames 1 and 2 show that the tick alone sets no mark,
        // and frame 4 that the one of frame 3 is gone after its paint.
        EXPECT_EQ(scene.stage->changedSincePaint(), i == 3) << "frame " << i;
        scene.stage->painted();
    }
}

} // namespace
} // namespace quillo
