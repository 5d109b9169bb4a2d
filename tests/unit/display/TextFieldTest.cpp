/*
 * Checks how a TextField measures, styles, wraps, aligns and masks its text, and how keys sent
 * through a Stage edit it. Fake metrics make the widths plain arithmetic: a regular character is
 * half the font size wide, and a line is the font size plus 4 high. The layout tests use a bare
 * field, while the editing tests need one that is on a stage and has the focus, because typing
 * reaches it only that way.
 */
#include "FakeTextMetrics.h"

#include "display/Stage.h"
#include "display/TextField.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

class TextFieldTest : public testing::Test {
protected:
    // As a member of the base fixture it is built before the stage and field of InputEditing and
    // destroyed after them.
    test::UseFakeTextMetrics metrics;
};

TEST_F(TextFieldTest, MeasuresThroughTheMetrics)
{
    TextField field;
    field.setFontSize(20);
    field.setText("hello");
    EXPECT_DOUBLE_EQ(field.textWidth(), 50); // 5 × 10
    EXPECT_DOUBLE_EQ(field.textHeight(), 24); // one line of 20 + 4
    // Bold widens each character from 10 to 12 at this size, and the width has to follow without
    // the text being set again.
    field.setBold(true);
    EXPECT_DOUBLE_EQ(field.textWidth(), 60);
    field.setText("");
    EXPECT_DOUBLE_EQ(field.textWidth(), 0);
    EXPECT_DOUBLE_EQ(field.textHeight(), 0);
}

TEST_F(TextFieldTest, MarkupKeepsPlainTextAndStyles)
{
    TextField field;
    field.setColor(0x111111);
    field.setHtmlText("<b>anna: </b><font color=\"#333333\">hi &amp; bye</font><br>");
    EXPECT_EQ(field.text(), "anna: hi & bye\n");
    // The bold part, the coloured part and the line break, which stands outside both tags, make
    // three runs. The bold run sets no colour of its own and so keeps the field's 0x111111.
    ASSERT_EQ(field.runs().size(), 3u);
    EXPECT_EQ(field.runs()[0].style, (TextStyle { true, 0x111111 }));
    EXPECT_EQ(field.runs()[1].style.color, 0x333333u);
    // The break at the end opens a second line, although nothing follows it.
    EXPECT_EQ(field.numLines(), 2u);
    field.appendText("<b>");
    EXPECT_EQ(field.text(), "anna: hi & bye\n<b>"); // appended text is literal
}

TEST_F(TextFieldTest, WordWrapBreaksAtSpacesWithinTheBox)
{
    TextField field;
    field.setFontSize(10); // 5 per character
    field.setWidth(54); // 50 inside the gutters: ten characters
    field.setWordWrap(true);
    field.setMultiline(true);
    // "aaaa bbbb " is exactly ten characters, so the space at the break still fits and stays on
    // the upper line. Two lines of 10 + 4 give the height of 28.
    field.setText("aaaa bbbb cccc");
    ASSERT_EQ(field.numLines(), 2u);
    EXPECT_EQ(field.lines()[0].runs[0].text, "aaaa bbbb ");
    EXPECT_EQ(field.lines()[1].runs[0].text, "cccc");
    EXPECT_DOUBLE_EQ(field.textHeight(), 28);

    field.setText("abcdefghijklmnop"); // one word longer than the line is cut
    ASSERT_EQ(field.numLines(), 2u);
    EXPECT_EQ(field.lines()[0].runs[0].text, "abcdefghij");
    EXPECT_EQ(field.lines()[1].runs[0].text, "klmnop");

    // Without wrapping, the fourteen characters stay on one line even though only ten fit the box.
    field.setWordWrap(false);
    field.setText("aaaa bbbb cccc");
    EXPECT_EQ(field.numLines(), 1u);
}

TEST_F(TextFieldTest, VeryLongTextIsLaidOutWhole)
{
    TextField field;
    field.setFontSize(10);
    field.setWidth(54); // ten characters a line
    field.setWordWrap(true);
    field.setText(std::string(100000, 'x'));
    EXPECT_EQ(field.numLines(), 10000u);

    field.setWordWrap(false);
    std::string words;
    for (int i = 0; i < 50000; ++i)
        words += "ab ";
    // 50000 words of three characters make 150000 characters at 5 each. The space at the end
    // counts towards the width too.
    field.setText(words);
    EXPECT_EQ(field.numLines(), 1u);
    EXPECT_DOUBLE_EQ(field.textWidth(), 150000 * 5);
}

TEST_F(TextFieldTest, AlignmentPlacesLinesInTheBox)
{
    TextField field;
    field.setFontSize(10);
    field.setWidth(104);
    field.setText("abcd"); // 20 wide
    struct Case {
        TextAlign align;
        double x;
    };
    // The gutters of 2 leave 100 inside the box, 80 of it free beside the text. Centred, the line
    // starts at 2 + 40, and right-aligned at 2 + 80. Each change of alignment must lay out text
    // that is already set.
    for (const Case& c : { Case { TextAlign::Left, 2 }, Case { TextAlign::Center, 42 }, Case { TextAlign::Right, 82 } }) {
        field.setAlign(c.align);
        EXPECT_DOUBLE_EQ(field.lines()[0].runs[0].x, c.x);
    }
}

TEST_F(TextFieldTest, PasswordIsShownMasked)
{
    TextField field;
    field.setType(TextFieldType::Input);
    field.setDisplayAsPassword(true);
    field.setText("s3cr\xC3\xA9t"); // six characters, one of them two bytes
    EXPECT_EQ(field.text(), "s3cr\xC3\xA9t");
    ASSERT_EQ(field.lines().size(), 1u);
    std::string masked;
    // One mask for each character, not each byte: the seven bytes of the text give six masks. Only
    // the laid-out line is masked; text() still returns what was set.
    for (int i = 0; i < 6; ++i)
        masked += TextField::kPasswordMask;
    EXPECT_EQ(field.lines()[0].runs[0].text, masked);
}

class InputEditing : public TextFieldTest {
protected:
    // The field has to be an input and on the stage before it takes the focus. The change listener
    // comes last, so changes starts from 0 for the edits of the test.
    void SetUp() override
    {
        input->setType(TextFieldType::Input);
        input->setFontSize(10);
        input->setWidth(200);
        stage->addChild(input);
        stage->setFocus(input.get());
        sub = input->addEventListener("change", [this](const Event&) { ++changes; });
    }
    void type(std::string_view text)
    {
        // Sends one key press per byte, so it suits ASCII only; longer characters go through
        // inputText. The cast keeps a byte above 127 from becoming a negative code.
        for (char c : text)
            stage->keyDown(static_cast<unsigned char>(c), 0);
    }

    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 400);
    std::shared_ptr<TextField> input = std::make_shared<TextField>();
    int changes { 0 };
    Subscription sub;
};

TEST_F(InputEditing, TypingEditsAtTheCaretAndRaisesChange)
{
    type("helo");
    // The caret steps back from 4 to 3, so the next "l" goes in before the "o". Moving it raises
    // no change, which is why five typed letters give five.
    stage->keyDown(0, KeyCode::LEFT);
    type("l");
    EXPECT_EQ(input->text(), "hello");
    EXPECT_EQ(changes, 5);
    // Delete at the start leaves "ello" and Backspace at the end "ell", for seven changes so far.
    // Three more Backspaces empty the field and bring the count to 10.
    stage->keyDown(0, KeyCode::KEYBOARD_HOME);
    stage->keyDown(0, KeyCode::DELETE_KEY);
    stage->keyDown(0, KeyCode::END);
    stage->keyDown(8, KeyCode::BACKSPACE);
    EXPECT_EQ(input->text(), "ell");
    stage->keyDown(8, KeyCode::BACKSPACE);
    stage->keyDown(8, KeyCode::BACKSPACE);
    stage->keyDown(8, KeyCode::BACKSPACE);
    stage->keyDown(8, KeyCode::BACKSPACE); // nothing left: no change
    EXPECT_EQ(input->text(), "");
    EXPECT_EQ(changes, 10);
}

TEST_F(InputEditing, EnterTypesALineBreakOnlyWhenMultiline)
{
    type("a");
    stage->keyDown(13, KeyCode::ENTER);
    EXPECT_EQ(input->text(), "a");
    input->setMultiline(true);
    stage->keyDown(13, KeyCode::ENTER);
    type("b");
    EXPECT_EQ(input->text(), "a\nb");
    EXPECT_EQ(input->numLines(), 2u);
    EXPECT_DOUBLE_EQ(input->caretRect().y, input->lines()[1].top);
}

TEST_F(InputEditing, ListenerCanPreventTheEdit)
{
    // The listener runs before the field applies the key, so preventing the default drops the "x"
    // and the "b" lands right after the "a".
    auto block = input->on<KeyEvent>("keyDown", [](const KeyEvent& e) {
        if (e.charCode() == 'x')
            e.preventDefault();
    });
    type("axb");
    EXPECT_EQ(input->text(), "ab");
}

TEST_F(InputEditing, InputMethodTextAndMaxChars)
{
    input->setMaxChars(4);
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // escape before it. The limit counts characters, so the four kept take six bytes, and the
    // whole insertion raises a single change.
    stage->inputText("gr\xC3\xBC\xC3\x9F"
                     "e"); // "grüße": five characters, four fit
    EXPECT_EQ(input->text(), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(changes, 1);
    stage->keyDown(8, KeyCode::BACKSPACE); // removes the whole two-byte character
    EXPECT_EQ(input->text(), "gr\xC3\xBC");
    // With three of four characters used there is room left, so it isn't the limit that turns
    // these away.
    stage->inputText("\x01\x02"); // control characters type nothing
    EXPECT_EQ(input->text(), "gr\xC3\xBC");
    EXPECT_EQ(changes, 2);
}

TEST_F(InputEditing, CaretFollowsTheText)
{
    type("abc");
    EXPECT_EQ(input->caretIndex(), 3u);
    // The gutter of 2 plus three characters of 5; one step left takes off a single character's
    // width.
    EXPECT_DOUBLE_EQ(input->caretRect().x, 2 + 15);
    stage->keyDown(0, KeyCode::LEFT);
    EXPECT_DOUBLE_EQ(input->caretRect().x, 2 + 10);
}

} // namespace
} // namespace quillo
