// The chat board shows a received message's translation under it, in the same conversation.

#include "ChatBoardFixture.h"

#include "model/TranslationEvents.h"

namespace quillo::test {
namespace {

// Checks that a translation event adds a line below the messages of the conversation it belongs
// to, and only there. The class adds a helper that raises the event, with sender and mode choosing
// the conversation as they do for a message. The original has to arrive first, because a
// translation does not open a conversation of its own.
class ChatBoardTranslationTest : public ChatBoardTest {
protected:
    void translated(const std::string& from, const std::string& msg, const char* mode, const std::string& translation)
    {
        raise(TranslationEvents::MESSAGE_TRANSLATED,
            Record { { "fromUser", from }, { "msg", msg }, { "msgMode", mode }, { "spracheFrom", "SPANISH" },
                { "spracheFromKZ", "es" }, { "translation", translation }, { "note", "translated from SPANISH" } });
    }
};

TEST_F(ChatBoardTranslationTest, ATranslationGoesUnderItsOriginalInItsConversation)
{
    receive("bob", "Tengo un perro.", "public");
    translated("bob", "Tengo un perro.", "public", "I have a dog.");
    EXPECT_EQ(shown(), "bob: Tengo un perro.\ntranslated from SPANISH: I have a dog.");
    const TextField& output = board->publicArea().outputField();
    ASSERT_GE(output.runs().size(), 4u);
    // The first two runs are bob's name and text; the translation's label after them is not bold,
    // so it does not look like a sender.
    EXPECT_FALSE(output.runs()[2].style.bold);

    room({ { "bob", "12" }, { "carl", "13" } });
    receive("bob", "hola", "private");
    // Taken after the original has raised its notice, so that only what the translation adds would
    // show.
    const auto before = performance();
    translated("bob", "hola", "private", "<b>hello</b> & bye");
    EXPECT_EQ(board->privateArea("bob")->plainText(), "bob: hola\ntranslated from SPANISH: <b>hello</b> & bye");
    EXPECT_EQ(performance(), before) << "the original raised the notice; its translation raises nothing";
    EXPECT_EQ(shown(), "bob: Tengo un perro.\ntranslated from SPANISH: I have a dog.") << "the public conversation is unchanged";
}

TEST_F(ChatBoardTranslationTest, ATranslationWithoutItsConversationOrTextShowsNothing)
{
    room({ { "bob", "12" }, { "carl", "13" } });
    // Each call fails for one reason: no private area, the own name, an empty translation or an
    // empty sender.
    translated("carl", "hola", "private", "hello"); // no conversation with carl yet
    EXPECT_EQ(board->privateArea("carl"), nullptr);
    translated("anna", "hola", "public", "hello"); // the own message
    translated("bob", "hola", "public", "");
    translated("", "hola", "public", "hello");
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(noticeShown());
}

} // namespace
} // namespace quillo::test
