/*
 * Drives a 400 by 400 Stage through its pointer, key and frame calls and checks which objects hear
 * about it. Each test builds a small display tree, then compares the hit-test result or the log
 * its listeners wrote with the expected one. The comparisons are of whole ordered lists, so an
 * extra, missing or reordered event fails just like a wrong one. Coordinates passed to the stage
 * are stage coordinates, while shapes and clip rectangles are given in the space of their parent
 * or their own.
 */
#include "display/Button.h"
#include "display/Shape.h"
#include "display/Stage.h"
#include "display/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

// The rectangle is drawn from the shape's own origin, so x and y move the shape and not the
// drawing. box("second", 0, 50, 100, 50) covers y from 50 to 100 in its parent.
std::shared_ptr<Shape> box(std::string name, double x, double y, double w, double h)
{
    auto shape = std::make_shared<Shape>();
    shape->setName(std::move(name));
    shape->setPosition(x, y);
    shape->graphics().beginFill(0x00FF00);
    shape->graphics().drawRect(0, 0, w, h);
    return shape;
}

std::shared_ptr<Container> clip(std::string name)
{
    auto c = std::make_shared<Container>();
    c->setName(std::move(name));
    return c;
}

// Gives a printable answer for every case, so a failed comparison reads as "null" for no object
// and "?" for an unnamed one, and a null pointer is never followed.
std::string nameOf(const DisplayObject* object)
{
    return object ? (object->name().empty() ? "?" : object->name()) : "null";
}

// Records "type:currentTarget" for every pointer event on the listed objects.
struct PointerLog {
    std::vector<std::string> entries;
    // Declared after entries and therefore destroyed first, while the vector the handlers append
    // to still exists.
    Subscriptions subs;
    // The handlers capture this, so a log has to stay where it is once it watches something; don't
    // copy or move it. Since currentTarget is what gets recorded, one event bubbling through three
    // watched objects leaves three entries, in the order of delivery.
    void watch(DisplayObject& object, std::initializer_list<const char*> types)
    {
        for (const char* type : types) {
            subs += object.on<PointerEvent>(
                type, [this](const PointerEvent& e) { entries.push_back(e.type() + ":" + nameOf(e.currentTarget())); });
        }
    }
};

class StageInput : public testing::Test {
protected:
    void SetUp() override { stage->setName("stage"); }
    // A fresh stage for each test, as the framework builds a new fixture every time. It outlives
    // the locals of the test body, including the listeners that capture it.
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 400);
};

TEST_F(StageInput, HitTestTakesTheTopmostVisibleObject)
{
    // The boxes overlap between 50 and 100 on both axes. So (60, 60) lies in both and tests the
    // order, (140, 140) lies only in the upper one, and (300, 300) in neither, where the stage
    // itself is the answer rather than null.
    auto below = box("below", 0, 0, 100, 100);
    auto above = box("above", 50, 50, 100, 100);
    stage->addChild(below);
    stage->addChild(above);

    struct Case {
        Point at;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case> {
             { { 10, 10 }, "below" }, { { 60, 60 }, "above" }, { { 140, 140 }, "above" }, { { 300, 300 }, "stage" } })
        EXPECT_EQ(nameOf(stage->hitTest(c.at).get()), c.expected) << c.at.x << "," << c.at.y;

    // Hiding the upper box uncovers what lies behind it: the lower box at (60, 60), but only the
    // stage at (140, 140), which the lower box doesn't reach.
    above->setVisible(false);
    EXPECT_EQ(nameOf(stage->hitTest({ 60, 60 }).get()), "below");
    EXPECT_EQ(nameOf(stage->hitTest({ 140, 140 }).get()), "stage");
    above->setVisible(true);
    // The box is visible again but takes no pointer, so the hit passes through to the one behind
    // it.
    above->setMouseEnabled(false);
    EXPECT_EQ(nameOf(stage->hitTest({ 60, 60 }).get()), "below");
    above->setMouseEnabled(true);
    // Adding a child that is already there moves it to the end of the order, which makes it win
    // over the other box at the shared point.
    stage->addChild(below); // to the top
    EXPECT_EQ(nameOf(stage->hitTest({ 60, 60 }).get()), "below");
}

TEST_F(StageInput, HitTestHonoursParentsClipAndInvisibility)
{
    auto list = clip("list");
    auto row = box("row", 0, 0, 200, 50);
    list->addChild(row);
    list->setPosition(100, 100);
    // The clip is in the list's own coordinates, so on the stage it spans x 100 to 200 and y 100
    // to 130. The row alone would reach to (300, 150): the misses at (250, 110) and (150, 140) are
    // both on the row and fail only because of the clip.
    list->setClipRect(Rect { 0, 0, 100, 30 });
    stage->addChild(list);

    EXPECT_EQ(nameOf(stage->hitTest({ 150, 110 }).get()), "row");
    EXPECT_EQ(nameOf(stage->hitTest({ 250, 110 }).get()), "stage"); // clipped away
    EXPECT_EQ(nameOf(stage->hitTest({ 150, 140 }).get()), "stage");
    list->setVisible(false);
    EXPECT_EQ(nameOf(stage->hitTest({ 150, 110 }).get()), "stage");
}

TEST_F(StageInput, HitTestFollowsRotationAndScale)
{
    auto holder = clip("holder");
    auto bar = box("bar", 0, 0, 100, 10);
    holder->addChild(bar);
    holder->setPosition(200, 100);
    // The scale applies along the holder's own x axis before the turn, so a bar point (u, v) lands
    // on the stage at (200 - v, 100 + 2u). For (195, 280) that gives u = 90 and v = 5, inside the
    // 100 by 10 bar; (195, 320) gives u = 110, past its end.
    holder->setRotation(90);
    holder->setScaleX(2);
    stage->addChild(holder);
    // Rotated 90° clockwise and twice as long: the bar now runs down from (200, 100) to (200, 300).
    EXPECT_EQ(nameOf(stage->hitTest({ 195, 280 }).get()), "bar");
    EXPECT_EQ(nameOf(stage->hitTest({ 195, 320 }).get()), "stage");
    // An unrotated bar would cover this point, so a hit here would mean the rotation was ignored.
    EXPECT_EQ(nameOf(stage->hitTest({ 250, 105 }).get()), "stage");
}

TEST_F(StageInput, ClipWithoutMouseChildrenIsTheTarget)
{
    auto button = std::make_shared<Button>();
    button->setName("button");
    // The point tested lies on this child, yet the button has to be reported. The test sets no
    // flag for that, so it relies on how a Button is constructed.
    button->addChild(box("art", 0, 0, 50, 50));
    stage->addChild(button);
    EXPECT_EQ(nameOf(stage->hitTest({ 10, 10 }).get()), "button");
}

TEST_F(StageInput, PointerEventsBubbleFromTargetToStage)
{
    auto list = clip("list");
    auto row = box("row", 0, 0, 100, 100);
    list->addChild(row);
    list->setPosition(10, 20);
    stage->addChild(list);
    PointerLog log;
    log.watch(*row, { "mouseDown", "mouseUp", "click" });
    log.watch(*list, { "mouseDown", "mouseUp", "click" });
    log.watch(*stage, { "mouseDown", "mouseUp", "click" });
    Point seenLocal;
    DisplayObject* seenTarget = nullptr;
    // Listens on the parent to tell the two targets apart: target stays the row that was hit,
    // while the local point is worked out for the list that is being notified.
    auto sub = list->on<PointerEvent>("mouseDown", [&](const PointerEvent& e) {
        seenLocal = e.localPoint();
        seenTarget = e.target();
    });

    // With the list at (10, 20), the press at (15, 25) is (5, 5) in the list. The release is a
    // pixel away but still on the row, so a click follows. Each event finishes its way up to the
    // stage before the next begins, and click comes after mouseUp.
    stage->pointerDown(15, 25);
    stage->pointerUp(16, 26);
    EXPECT_EQ(log.entries,
        (std::vector<std::string> { "mouseDown:row", "mouseDown:list", "mouseDown:stage", "mouseUp:row", "mouseUp:list",
            "mouseUp:stage", "click:row", "click:list", "click:stage" }));
    EXPECT_EQ(seenTarget, row.get());
    EXPECT_DOUBLE_EQ(seenLocal.x, 5); // in the list's own coordinates
    EXPECT_DOUBLE_EQ(seenLocal.y, 5);
}

TEST_F(StageInput, StopPropagationKeepsParentsUninformed)
{
    auto list = clip("list");
    auto row = box("row", 0, 0, 100, 100);
    list->addChild(row);
    stage->addChild(list);
    PointerLog log;
    log.watch(*list, { "mouseDown" });
    log.watch(*stage, { "mouseDown" });
    // The row isn't in the log, so an empty log means that neither parent was reached.
    auto stop = row->on<PointerEvent>("mouseDown", [](const PointerEvent& e) { e.stopPropagation(); });
    stage->pointerDown(5, 5);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(StageInput, ClickGoesToTheCommonAncestorOfPressAndRelease)
{
    auto list = clip("list");
    auto first = box("first", 0, 0, 100, 50);
    auto second = box("second", 0, 50, 100, 50);
    list->addChild(first);
    list->addChild(second);
    stage->addChild(list);
    PointerLog log;
    log.watch(*first, { "click" });
    log.watch(*second, { "click" });
    log.watch(*list, { "click" });

    // The press lands on the first box and the release at y 70 on the second, so neither gets the
    // click; their nearest shared parent does. The stage isn't watched, so the click bubbling on
    // to it would not show in the log.
    stage->pointerDown(10, 10);
    stage->pointerUp(10, 70);
    EXPECT_EQ(log.entries, (std::vector<std::string> { "click:list" }));
}

TEST_F(StageInput, OverAndOutFollowThePointer)
{
    auto a = box("a", 0, 0, 50, 50);
    auto b = box("b", 100, 0, 50, 50);
    stage->addChild(a);
    stage->addChild(b);
    PointerLog log;
    log.watch(*a, { "mouseOver", "mouseOut", "rollOver", "rollOut" });
    log.watch(*b, { "mouseOver", "rollOver" });
    // Entering a gives one over pair, and the second move inside it adds nothing. On the way to b,
    // the object being left hears its out events before the new one hears its over events, and
    // within each pair the mouse event precedes the roll event.
    stage->pointerMove(10, 10);
    stage->pointerMove(20, 20); // still over a: nothing new
    stage->pointerMove(110, 10);
    EXPECT_EQ(log.entries,
        (std::vector<std::string> { "mouseOver:a", "rollOver:a", "mouseOut:a", "rollOut:a", "mouseOver:b", "rollOver:b" }));
}

TEST_F(StageInput, CaptureSendsMovesAndReleaseToTheCapturer)
{
    auto scroller = box("scroller", 0, 0, 100, 100);
    auto other = box("other", 200, 0, 100, 100);
    stage->addChild(scroller);
    stage->addChild(other);
    PointerLog log;
    log.watch(*scroller, { "mouseMove", "mouseUp" });
    log.watch(*other, { "mouseMove", "mouseUp" });
    // Takes the capture from inside the press handler, as a dragged control would, so it must
    // already hold for the very next move.
    auto capture = scroller->on<PointerEvent>("mouseDown", [&](const PointerEvent&) { stage->capturePointer(*scroller); });

    stage->pointerDown(50, 50);
    // This point is over the other box, which must hear neither this move nor the release at the
    // same place. Only the last move, after the release, reaches it.
    stage->pointerMove(250, 50);
    stage->pointerMove(350, 390); // over nothing at all
    stage->pointerUp(250, 50);
    stage->pointerMove(250, 60); // the capture ended with the release
    EXPECT_EQ(log.entries,
        (std::vector<std::string> { "mouseMove:scroller", "mouseMove:scroller", "mouseUp:scroller", "mouseMove:other" }));
    EXPECT_EQ(stage->pointerCapture(), nullptr);
}

TEST_F(StageInput, WithoutCaptureAReleaseOutsideIsNotSeenByTheObject)
{
    auto list = box("list", 0, 0, 100, 100);
    stage->addChild(list);
    PointerLog log;
    log.watch(*list, { "mouseUp" });
    stage->pointerDown(50, 50);
    // The counterpart of the capture test: without a capture the release goes to whatever is under
    // the pointer, here the bare stage, and not to the object that was pressed.
    stage->pointerUp(300, 300);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(StageInput, TargetRemovedAndDroppedInsideItsOwnHandlerIsSafe)
{
    auto list = clip("list");
    auto row = box("row", 0, 0, 100, 100);
    list->addChild(row);
    stage->addChild(list);
    int stageSaw = 0;
    // The handler cuts the row off from the stage and drops the last references held by the test
    // while the event is still on its way. The dispatch therefore has to keep the target alive
    // itself and follow a path fixed beforehand, or the stage would miss the event and stageSaw
    // stay 0.
    auto sub = row->on<PointerEvent>("mouseUp", [&](const PointerEvent&) {
        stage->removeChild(*list);
        list.reset();
        row.reset(); // the last outside owner is gone too
    });
    auto onStage = stage->on<PointerEvent>("mouseUp", [&](const PointerEvent&) { ++stageSaw; });
    stage->pointerDown(10, 10);
    stage->pointerUp(10, 10);
    // After the removal, the stage must not reach for the vanished row as the object last under
    // the pointer.
    stage->pointerMove(10, 10);
    EXPECT_EQ(stageSaw, 1);
}

TEST_F(StageInput, PressOnInputFocusesItAndElsewhereClearsFocus)
{
    auto input = std::make_shared<TextField>();
    input->setName("username_txt");
    input->setType(TextFieldType::Input);
    // The size matters here, since the press at (10, 10) has to fall inside the field.
    input->setWidth(100);
    input->setHeight(30);
    stage->addChild(input);
    stage->addChild(box("button", 200, 0, 50, 50));
    std::vector<std::string> log;
    Subscriptions subs;
    // Both the field and the stage listen, which shows that focusIn bubbles: one change of focus
    // writes "in:username_txt" and then "in:stage".
    subs += input->on<FocusEvent>("focusIn", [&](const FocusEvent& e) { log.push_back("in:" + nameOf(e.currentTarget())); });
    subs += stage->on<FocusEvent>("focusIn", [&](const FocusEvent& e) { log.push_back("in:" + nameOf(e.currentTarget())); });
    subs += input->on<FocusEvent>("focusOut", [&](const FocusEvent&) { log.push_back("out"); });

    stage->pointerDown(10, 10);
    stage->pointerUp(10, 10);
    EXPECT_EQ(stage->focus(), input);
    EXPECT_TRUE(stage->inputHasFocus());
    EXPECT_TRUE(input->hasFocus());
    // The focus moves on the press, so no release is needed. The shape hit here takes no text
    // input, which leaves the focus empty instead of passing it on.
    stage->pointerDown(210, 10);
    EXPECT_EQ(stage->focus(), nullptr);
    EXPECT_FALSE(input->hasFocus());
    EXPECT_EQ(log, (std::vector<std::string> { "in:username_txt", "in:stage", "out" }));
}

TEST_F(StageInput, KeysGoToTheFocusedInputThenTheStage)
{
    auto screen = clip("screen");
    auto password = std::make_shared<TextField>();
    password->setName("password_txt");
    password->setType(TextFieldType::Input);
    screen->addChild(password);
    stage->addChild(screen);
    std::vector<std::string> log;
    Subscriptions subs;
    // The same listener sits on the field, its parent and the stage, so the log shows the whole
    // path of a key.
    for (DisplayObject* object : std::initializer_list<DisplayObject*> { password.get(), screen.get(), stage.get() }) {
        subs += object->on<KeyEvent>("keyDown",
            [&log](const KeyEvent& e) { log.push_back(nameOf(e.currentTarget()) + ":" + std::to_string(e.charCode())); });
    }
    // The first argument is the character code and the second the key code; the log holds the
    // first, so 'x' appears as 120.
    stage->keyDown('x', 'X');
    EXPECT_EQ(log, (std::vector<std::string> { "stage:120" })); // no focus: the stage alone
    EXPECT_EQ(password->text(), "");

    log.clear();
    // With the focus set, each key starts at the field and bubbles up through the screen to the
    // stage, and all three entries for 'p' (112) come before those for Enter (13).
    stage->setFocus(password.get());
    stage->keyDown('p', 'P');
    stage->keyDown(13, KeyCode::ENTER);
    EXPECT_EQ(log,
        (std::vector<std::string> { "password_txt:112", "screen:112", "stage:112", "password_txt:13", "screen:13", "stage:13" }));
    EXPECT_EQ(password->text(), "p"); // Enter edits nothing on one line
}

TEST_F(StageInput, FocusedInputLeavingTheStageLosesFocus)
{
    auto input = std::make_shared<TextField>();
    input->setType(TextFieldType::Input);
    stage->addChild(input);
    stage->setFocus(input.get());
    // Removal alone has to clear the focus on both sides, the stage's pointer and the field's own
    // state. The test still owns the field, so it isn't destruction that does it.
    stage->removeChild(*input);
    EXPECT_EQ(stage->focus(), nullptr);
    EXPECT_FALSE(input->hasFocus());
    stage->keyDown('a', 'A'); // nowhere to go but the stage
    EXPECT_EQ(input->text(), "");
}

TEST_F(StageInput, EnterFrameReachesListenersOnStageOnly)
{
    auto onStage = box("on", 0, 0, 1, 1);
    // Never added to the stage, so its listener must stay silent although it is subscribed.
    auto offStage = box("off", 0, 0, 1, 1);
    stage->addChild(onStage);
    std::vector<std::string> log;
    Subscriptions subs;
    subs += onStage->addEventListener("enterFrame", [&](const Event&) { log.push_back("on"); });
    subs += offStage->addEventListener("enterFrame", [&](const Event&) { log.push_back("off"); });
    subs += stage->addEventListener("enterFrame", [&](const Event&) { log.push_back("stage"); });
    stage->tickFrame();
    EXPECT_EQ(log, (std::vector<std::string> { "on", "stage" }));
    EXPECT_EQ(stage->frameCount(), 1u);
}

TEST_F(StageInput, ObjectRemovedDuringEnterFrameIsSkipped)
{
    auto first = box("first", 0, 0, 1, 1);
    auto second = box("second", 0, 0, 1, 1);
    stage->addChild(first);
    stage->addChild(second);
    int secondTicks = 0;
    Subscriptions subs;
    // The first box ticks before the second, as it was added first, and removes it in the middle
    // of the same frame. The second box stays alive through the local pointer, so a count of 0
    // comes from the skipped delivery and not from its destruction.
    subs += first->addEventListener("enterFrame", [&](const Event&) { stage->removeChild(*second); });
    subs += second->addEventListener("enterFrame", [&](const Event&) { ++secondTicks; });
    stage->tickFrame();
    EXPECT_EQ(secondTicks, 0);
}

TEST_F(StageInput, ResizeAndFrameRateAreAnnouncedOnChange)
{
    int resizes = 0, rateChanges = 0;
    Subscriptions subs;
    subs += stage->addEventListener("resize", [&](const Event&) { ++resizes; });
    subs += stage->addEventListener("frameRateChange", [&](const Event&) { ++rateChanges; });
    // The stage already has this size, so no event is raised; only the next call counts.
    stage->resize(400, 400);
    stage->resize(800, 480);
    EXPECT_EQ(resizes, 1);
    EXPECT_DOUBLE_EQ(stage->stageWidth(), 800);
    // Three calls, one announcement: 0 is clamped to the 1 already in force, and of the two calls
    // before it one repeats the rate it finds.
    stage->setFrameRate(Stage::kIdleFrameRate);
    stage->setFrameRate(1);
    stage->setFrameRate(0); // clamped to 1
    EXPECT_EQ(rateChanges, 1);
    EXPECT_DOUBLE_EQ(stage->frameRate(), 1);
}

} // namespace
} // namespace quillo
