// The shell and chat translation: the document's two translation attributes reach the
// translator, received messages go to the chat board first and then to the translator, whose
// request carries the user's token, and its answer goes on to the chat board.

#include "support/client/RoomHarness.h"

#include "model/TranslationEvents.h"
#include "webservice/QuilloTranslator.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::RoomHarness;

// Used both in the document's attribute and to look up requests in the fake HTTP layer, so the two
// cannot differ.
constexpr const char* kTranslate = "http://svc/api/translate";

class ShellTranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before enter(), so the room starts with both attributes in place. A pair reads
        // source:target, so a reader of English can have Spanish and Catalan translated, and a
        // reader of Spanish has English.
        room.configurationExtra = std::string(" translateURL=\"") + kTranslate + "\" translatePairs=\"es:en,en:es,ca:en\"";
        room.enter();
        // Entering leaves routes of its own; without this the exact comparison of routes() in the
        // tests would include them.
        room.clearLog();
        subscriptions += room.chatBoard()->on<QuilloEvent>(TranslationEvents::MESSAGE_TRANSLATED,
            [this](const QuilloEvent& event) { shown.push_back(event.data().asRecord()); });
        subscriptions += room.menuBar()->on<QuilloEvent>(TranslationEvents::TRANSLATABLE_LANGUAGES,
            [this](const QuilloEvent& event) { languages.push_back(event.data().asRecord()); });
    }

    RoomHarness room;
    std::vector<Record> shown;
    std::vector<Record> languages;
    // Declared last and so destroyed first, while the room and the two vectors that the handlers
    // write to still exist.
    Subscriptions subscriptions;
};

TEST_F(ShellTranslationTest, AReceivedMessageIsShownAtOnceAndItsTranslationFollows)
{
    room.serverCalls("receivePublicMsg", { "bob", "Tengo un perro.", "SPANISH", "es", "ENGLISH", "en" });
    // The whole list is compared: the message has reached the chat board although the request
    // found below is still unanswered.
    EXPECT_EQ(room.routes(), std::vector<std::string> { "chatboard<RECEIVE_MESSAGE" });
    auto request = room.fake.http.last(kTranslate);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->field("token"), "t.anna");
    EXPECT_EQ(request->field("source"), "es");
    EXPECT_EQ(request->field("target"), "en");
    EXPECT_TRUE(shown.empty());
    // The fake leaves a request open until the test answers it. The body is form-encoded, so the
    // plus signs arrive as spaces.
    request->complete("status=ok&translation=I+have+a+dog.");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["translation"], "I have a dog.");
    EXPECT_EQ(shown[0]["msgMode"], "public");

    room.serverCalls("receivePrivateMsg", { "bob", "Hola.", "SPANISH", "es", "ENGLISH", "en" });
    ASSERT_EQ(room.fake.http.requestsTo(kTranslate).size(), 2u);
    room.fake.http.last(kTranslate)->fail();
    EXPECT_EQ(shown.size(), 1u) << "a failed request shows nothing more";
}

TEST_F(ShellTranslationTest, TheLanguageChosenInTheMenuBarIsTheOneTranslatedTo)
{
    room.raise(RoomPart::MenuBar, QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST,
        Record { { "Language", "SPANISH" }, { "LanguageKZ", "es" } });
    ASSERT_FALSE(languages.empty());
    // Of the three pairs, en:es alone has es as its target, so en is the one source left.
    EXPECT_EQ(languages.back(), (Record { { "LanguageKZ", "es" }, { "sources", List { Value("en") } } }));
    // The call still names English as the target, but the menu's choice of es counts; source and
    // target are then equal and no request goes out.
    room.serverCalls("receivePublicMsg", { "bob", "Hola.", "SPANISH", "es", "ENGLISH", "en" });
    EXPECT_TRUE(room.fake.http.requestsTo(kTranslate).empty()) << "Spanish to a Spanish reader";
    room.serverCalls("receivePublicMsg", { "bob", "Hello.", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_EQ(room.fake.http.requestsTo(kTranslate).size(), 1u);
    EXPECT_EQ(room.fake.http.last(kTranslate)->field("target"), "es");
}

TEST(ShellTranslation, ADocumentWithoutTheAttributesTranslatesNothing)
{
    RoomHarness room;
    room.enter();
    room.serverCalls("receivePublicMsg", { "bob", "Tengo un perro.", "SPANISH", "es", "ENGLISH", "en" });
    // There is no configured URL to look up here, so the requests are searched for the word
    // instead.
    for (const auto& request : room.fake.http.requests())
        EXPECT_EQ(request->url().find("translate"), std::string::npos) << request->url();
    EXPECT_EQ(room.app->connectionData().size(), 29u) << "the configuration record keeps its attributes";
}

} // namespace
} // namespace quillo
