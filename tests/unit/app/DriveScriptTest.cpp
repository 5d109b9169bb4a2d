/*
 * Checks the parser that turns the text of a drive script into steps. Text goes into
 * parseDriveScript and comes back either as a script, whose steps carry their line, command,
 * arguments and decoded numbers, or as an error with a line and a message. Good scripts are
 * checked field by field, faulty ones through a table, and the last test covers the limits on the
 * text as a whole. No stage or clock is involved, and the tests share no state.
 */
#include "app/DriveScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

TEST(DriveScript, ReadsStepsWordsQuotesAndComments)
{
    const auto parsed = parseDriveScript("# signing in\n"
                                         "\n"
                                         "  type username_txt \"anna maria\"   # trailing comment\n"
                                         "tap login_btn\r\n"
                                         "wait-text \"online: 2\" 15000\n"
                                         "wait-shown wall_layout.close_btn\n"
                                         "type inputField \"say \\\"hi\\\" \\\\ #1\"\n"
                                         "type inputField \"\"\n"
                                         "resize 800 480\n"
                                         "key back\n"
                                         "quit");
    ASSERT_TRUE(parsed.script) << parsed.error.line << ": " << parsed.error.message;
    const auto& steps = parsed.script->steps;
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].command, "type");
    EXPECT_EQ(steps[0].args, (std::vector<std::string> { "username_txt", "anna maria" }));
    EXPECT_EQ(steps[1].source, "tap login_btn");
    EXPECT_EQ(steps[2].args[0], "online: 2");
    EXPECT_EQ(steps[2].ms, 15000);
    EXPECT_EQ(steps[3].ms, DriveScript::kDefaultWaitMs);
    // Inside quotes a backslash keeps a following quote or backslash as text, and # does not start
    // a comment.
    EXPECT_EQ(steps[4].args[1], "say \"hi\" \\ #1");
    // type accepts an empty text, while tap and scroll-to refuse one in the fault table below.
    EXPECT_EQ(steps[5].args[1], "");
    EXPECT_EQ(steps[6].width, 800);
    EXPECT_EQ(steps[6].height, 480);
    EXPECT_EQ(steps[8].line, 11);
}

TEST(DriveScript, ReadsTheFingersSteps)
{
    const auto parsed = parseDriveScript("drag roomList_layout 0 -400\n"
                                         "drag inputField -12 30 1000\n"
                                         "scroll-to SPANISH\n"
                                         "scroll-to \"Book club\" 150\n");
    ASSERT_TRUE(parsed.script) << parsed.error.line << ": " << parsed.error.message;
    const auto& steps = parsed.script->steps;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].dx, 0);
    EXPECT_EQ(steps[0].dy, -400);
    EXPECT_EQ(steps[0].ms, DriveScript::kDefaultDragMs);
    EXPECT_EQ(steps[1].dx, -12);
    EXPECT_EQ(steps[1].ms, 1000);
    EXPECT_EQ(steps[2].args[0], "SPANISH");
    // Without MS a scroll-to gets the default of a drag, not that of a wait.
    EXPECT_EQ(steps[2].ms, DriveScript::kDefaultDragMs);
    EXPECT_EQ(steps[3].args[0], "Book club");
    EXPECT_EQ(steps[3].ms, 150);
    // The help lists them with the others.
    EXPECT_NE(driveStepUsages().find("  drag NAME DX DY [MS]\n"), std::string::npos);
    // The leading blanks and the line break are part of the match, so the usage must end right
    // there.
    EXPECT_NE(driveStepUsages().find("  scroll-to TEXT [MS]\n"), std::string::npos);
    EXPECT_NE(driveStepUsages().find("  tap NAME\n"), std::string::npos);
    EXPECT_NE(driveStepUsages().find("  wait-sound NAME [MS]\n"), std::string::npos);
}

TEST(DriveScript, EveryFaultNamesItsLine)
{
    struct Case {
        // A std::string and not a plain pointer, because one script holds a NUL: it is built from
        // 7 counted bytes and would otherwise end after "tap a".
        std::string script;
        int line;
        const char* message;
    };
    // The numeric cases try a word, a fraction, a sign and values out of range, such as 600001 for
    // a wait, 0 for a hold or a width and -16385 for a drag. In the second unterminated quote the
    // last quote mark is escaped, so it belongs to the text and closes nothing.
    const Case cases[] = {
        { "tap a\ntapp login_btn", 2, "unknown step \"tapp\"" },
        { "tap", 1, "missing argument: tap NAME" },
        { "\ntype inputField", 2, "missing argument: type NAME TEXT" },
        { "tap a b", 1, "too many arguments: tap NAME" },
        { "quit now", 1, "too many arguments: quit" },
        { "key f1", 1, "unknown key \"f1\"" },
        { "wait-shown a soon", 1, "MS must be a whole number" },
        { "wait-text a -1", 1, "MS must be a whole number" },
        { "wait-gone a 600001", 1, "MS must be a whole number" },
        { "sleep 1.5", 1, "MS must be a whole number" },
        { "hold a", 1, "missing argument: hold NAME MS" },
        { "hold a 0", 1, "MS must be a whole number" },
        { "hold a long", 1, "MS must be a whole number" },
        { "resize 0 800", 1, "W and H must be whole numbers" },
        { "resize 480 huge", 1, "W and H must be whole numbers" },
        { "drag a 10", 1, "missing argument: drag NAME DX DY [MS]" },
        { "drag a 1 2 3 4", 1, "too many arguments: drag NAME DX DY [MS]" },
        { "drag a 1.5 0", 1, "DX and DY must be whole numbers" },
        { "drag a 0 -16385", 1, "DX and DY must be whole numbers" },
        { "drag a 0 10 -5", 1, "MS must be a whole number" },
        { "scroll-to", 1, "missing argument: scroll-to TEXT [MS]" },
        { "scroll-to \"\"", 1, "empty argument" },
        { "scroll-to SPANISH slowly", 1, "MS must be a whole number" },
        { "tap \"login_btn", 1, "unterminated quote" },
        { "tap ok\ntype a \"b \\\"", 2, "unterminated quote" },
        { "tap \"\"", 1, "empty argument" },
        { "wait-sound Ring", 1, "unknown sound \"Ring\"" },
        { "wait-sound \"\"", 1, "unknown sound" },
        { "wait-sound Telephone soon", 1, "MS must be a whole number" },
        { "wait-no-sound 600001", 1, "MS must be a whole number" },
        { "wait-no-sound 10 20", 1, "too many arguments: wait-no-sound [MS]" },
        { "tap a\n" + std::string(DriveScript::kMaxLineBytes + 1, 'x'), 2, "the line is longer than" },
        { std::string("tap a\0b", 7), 1, "NUL" },
    };
    for (const Case& c : cases) {
        const auto parsed = parseDriveScript(c.script);
        // One faulty line refuses the whole script, even when the line before it was good.
        EXPECT_FALSE(parsed.script) << c.message;
        EXPECT_EQ(parsed.error.line, c.line) << c.message;
        EXPECT_NE(parsed.error.message.find(c.message), std::string::npos) << parsed.error.message;
    }
}

TEST(DriveScript, ReadsTheEarsSteps)
{
    const auto parsed = parseDriveScript("wait-sound Telephone\n"
                                         "wait-sound telephonHangupSound 2500\n"
                                         "wait-no-sound\n"
                                         "wait-no-sound 4000\n");
    ASSERT_TRUE(parsed.script) << parsed.error.line << ": " << parsed.error.message;
    const auto& steps = parsed.script->steps;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].ms, DriveScript::kDefaultWaitMs);
    EXPECT_EQ(steps[1].args[0], "telephonHangupSound");
    EXPECT_EQ(steps[1].ms, 2500);
    EXPECT_EQ(steps[2].ms, DriveScript::kDefaultWaitMs);
    EXPECT_EQ(steps[3].ms, 4000);
}

TEST(DriveScript, IsBoundedAsAWhole)
{
    std::string many;
    // The loop runs to kMaxSteps inclusive and so writes one step too many; the error must point
    // at that surplus line.
    for (std::size_t i = 0; i <= DriveScript::kMaxSteps; ++i)
        many += "quit\n";
    const auto tooMany = parseDriveScript(many);
    EXPECT_FALSE(tooMany.script);
    EXPECT_EQ(tooMany.error.line, static_cast<int>(DriveScript::kMaxSteps) + 1);

    const auto tooLong = parseDriveScript(std::string(DriveScript::kMaxBytes + 1, '#'));
    EXPECT_FALSE(tooLong.script);
    EXPECT_EQ(tooLong.error.line, 0);

    const auto empty = parseDriveScript("# nothing to do\n\n");
    ASSERT_TRUE(empty.script);
    // A script of comments and blank lines is valid and simply has no steps.
    EXPECT_TRUE(empty.script->steps.empty());
}

} // namespace
} // namespace quillo
