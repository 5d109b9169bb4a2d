// The receiving client's translation requests: when it asks, what it sends, what it raises.

#include "webservice/QuilloTranslator.h"

#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using test::FakePlatform;

// The fixture configures the translator with this address and the fake replies are registered
// under it, so both sides have to use the same string.
const std::string kUrl = "http://svc/api/translate";

// Builds an incoming chat line as a Record; `name` and `code` describe the language it was written
// in.
Record message(const std::string& from, const std::string& text, const std::string& name, const std::string& code,
    const std::string& mode = "public")
{
    // The target fields are fixed at English. They do not steer the request: after the user
    // chooses Catalan, the same kind of record is asked for with target "ca".
    return { { "fromUser", from }, { "msg", text }, { "msgMode", mode }, { "spracheFrom", name }, { "spracheFromKZ", code },
        { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" } };
}

// Each test drives the translator through events, as a receiving client would: sign-in and
// configuration first, then incoming lines. Requests are read from the fake HTTP side, and answers
// arrive when the fake clock runs its pending work.
class QuilloTranslatorTest : public ::testing::Test {
protected:
    // Subscribing comes before configure(), because the first announcement of languages is raised
    // during this setup and one test reads it without any further action.
    QuilloTranslatorTest()
    {
        // One handler serves both event types and sorts the records by type, so a test can count
        // translations without the announcements getting in the way.
        for (const char* type : { QuilloTranslator::MESSAGE_TRANSLATED, QuilloTranslator::TRANSLATABLE_LANGUAGES })
            subscriptions += translator.on<QuilloEvent>(type, [this](const QuilloEvent& event) {
                (event.type() == QuilloTranslator::MESSAGE_TRANSLATED ? translated : announced)
                    .push_back(event.data().asRecord());
            });
        // The name decides which lines count as the user's own and are skipped; the token goes out
        // as the "token" field of a request.
        translator.signIn("bob", "bob-token");
        // Pairs read source:target. English can be reached from es and ca, Spanish from en, and
        // Catalan from es alone.
        configure("es:en,en:es,ca:en,es:ca");
    }

    // Passing an empty `url` stands for a server that offers no translation service.
    void configure(const std::string& pairs, const std::string& url = kUrl)
    {
        translator.dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE,
            Record { { "logURL", "http://svc/api/login" }, { "translateURL", url }, { "translatePairs", pairs } }));
    }
    // Changes the language the user reads, which becomes the target of later requests.
    void choose(const std::string& name, const std::string& code)
    {
        translator.dispatchEvent(
            QuilloEvent(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, Record { { "Language", name }, { "LanguageKZ", code } }));
    }
    void receive(Record payload) { translator.dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_MESSAGE, std::move(payload))); }

    // Declared before the translator, which is constructed with `fake.http`; members are destroyed
    // in reverse order, so the fake outlives it.
    FakePlatform fake;
    QuilloTranslator translator { fake.http };
    std::vector<Record> translated;
    std::vector<Record> announced;
    // Declared last and so destroyed first, ahead of the vectors its handlers push into.
    Subscriptions subscriptions;
};

TEST_F(QuilloTranslatorTest, AsksForAnotherLanguageAndRaisesTheTranslation)
{
    // The body is form-encoded: each plus sign becomes a space in the translation expected below.
    fake.http.reply(kUrl, "status=ok&translation=I+have+a+dog.");
    receive(message("anna", "Tengo un perro.", "SPANISH", "es", "private"));
    auto request = fake.http.last(kUrl);
    ASSERT_TRUE(request);
    // The whole field set is compared, so a sender name or message mode slipping into the request
    // would fail here too.
    EXPECT_EQ(request->fields(),
        (FormFields { { "source", "es" }, { "target", "en" }, { "text", "Tengo un perro." }, { "token", "bob-token" } }));
    EXPECT_TRUE(translated.empty()); // the answer comes later, on the event loop
    fake.clock.runPending();
    ASSERT_EQ(translated.size(), 1u);
    // The original text stays in "msg" and the translation is added beside it. The two target
    // fields of the incoming line are not carried over.
    EXPECT_EQ(translated[0],
        (Record { { "fromUser", "anna" }, { "msg", "Tengo un perro." }, { "msgMode", "private" }, { "spracheFrom", "SPANISH" },
            { "spracheFromKZ", "es" }, { "translation", "I have a dog." }, { "note", "translated from SPANISH" } }));
}

TEST_F(QuilloTranslatorTest, AsksOnlyWhenAPairLeadsToTheUsersLanguage)
{
    struct Case {
        Record message;
        bool asks;
    };
    // Every row but the first breaks one condition for asking. The long text has 4001 characters,
    // and the last record lacks the language fields altogether.
    const Case cases[] = {
        { message("anna", "hola", "SPANISH", "es"), true },
        { message("anna", "hello", "ENGLISH", "en"), false }, // already the user's language
        { message("anna", "hallo", "GERMAN", "de"), false }, // no pair installed
        { message("bob", "hola", "SPANISH", "es"), false }, // the user's own message
        { message("anna", "", "SPANISH", "es"), false }, { message("anna", std::string(4001, 'a'), "SPANISH", "es"), false },
        { Record { { "fromUser", "anna" }, { "msg", "hola" } }, false }, // an old client sends no languages
    };
    for (const auto& c : cases) {
        // Clearing the record before each line makes the count below belong to that line alone.
        fake.http.clearRecord();
        receive(c.message);
        EXPECT_EQ(fake.http.requests().size(), c.asks ? 1u : 0u) << c.message["msg"].toText().substr(0, 20);
    }
    // Once the user reads Catalan, Spanish goes to Catalan and English stays untranslated.
    choose("CATALAN", "ca");
    fake.http.clearRecord();
    receive(message("anna", "hola", "SPANISH", "es"));
    ASSERT_EQ(fake.http.requests().size(), 1u);
    EXPECT_EQ(fake.http.requests()[0]->field("target"), "ca");
    fake.http.clearRecord();
    // The pairs en:es and es:ca are both installed, yet nothing is asked: pairs are not chained
    // through a third language.
    receive(message("anna", "hello", "ENGLISH", "en"));
    EXPECT_TRUE(fake.http.requests().empty());
}

TEST_F(QuilloTranslatorTest, AFailedOrRefusedRequestLeavesTheOriginalAlone)
{
    // These cover a status other than ok, an ok without a translation, an empty one, one identical
    // to the source text "hola", and a body that cannot be decoded.
    for (const char* reply : { "status=timeout", "status=busy", "status=ok",
             "status=ok&translation=", "status=ok&translation=hola", "not%form%encoded" }) {
        fake.http.reply(kUrl, reply);
        receive(message("anna", "hola", "SPANISH", "es"));
    }
    fake.http.fail(kUrl);
    receive(message("anna", "hola", "SPANISH", "es"));
    // The body alone would be a good answer, so it must be the HTTP status 503 that gets it
    // refused.
    fake.http.reply(kUrl, "status=ok&translation=hello", 503);
    receive(message("anna", "hola", "SPANISH", "es"));
    // Answers wait until here. Without this run the list would be empty whatever the translator
    // did with them.
    fake.clock.runPending();
    EXPECT_TRUE(translated.empty());
}

TEST_F(QuilloTranslatorTest, WithoutTheServiceNothingIsAsked)
{
    configure("", "");
    receive(message("anna", "hola", "SPANISH", "es"));
    // Here a fitting pair is present, which shows that the missing address is enough to stop a
    // request.
    configure("es:en", "");
    receive(message("anna", "hola", "SPANISH", "es"));
    EXPECT_TRUE(fake.http.requests().empty());
}

TEST_F(QuilloTranslatorTest, KeepsABoundedNumberOfRequestsUnderWay)
{
    // The clock is not run inside the loop, so no answer frees a place. The number in each text
    // keeps the lines distinct.
    for (std::size_t i = 0; i < QuilloTranslator::kMaxInFlight + 5; ++i)
        receive(message("anna", "hola " + std::to_string(i), "SPANISH", "es"));
    EXPECT_EQ(fake.http.requests().size(), QuilloTranslator::kMaxInFlight);
}

TEST_F(QuilloTranslatorTest, AnnouncesWhichLanguagesReachTheUsersLanguage)
{
    ASSERT_FALSE(announced.empty());
    // The sources are listed as ca, es although es:en stands before ca:en in the configured
    // string, so the order does not follow the configuration.
    EXPECT_EQ(announced.back(), (Record { { "LanguageKZ", "en" }, { "sources", List { Value("ca"), Value("es") } } }));
    choose("SPANISH", "es");
    EXPECT_EQ(announced.back(), (Record { { "LanguageKZ", "es" }, { "sources", List { Value("en") } } }));
    choose("CATALAN", "ca");
    EXPECT_EQ(announced.back(), (Record { { "LanguageKZ", "ca" }, { "sources", List { Value("es") } } }));
    // Of these entries only es:en is whole; the others are empty or lack a source, a colon or a
    // target. Since es:en does not lead to Catalan the list is empty, and the user's earlier
    // choice of "ca" survives the new configuration.
    configure("es:en,,:x,bad,de:");
    EXPECT_EQ(announced.back(), (Record { { "LanguageKZ", "ca" }, { "sources", List {} } }));
}

// A page of kept lines: every translatable one is asked for at once, and the page comes back
// whole, once, when the last answer is in; a failed or refused answer leaves its line alone.
TEST_F(QuilloTranslatorTest, APageOfKeptLinesComesBackOnceWithItsTranslations)
{
    List page { message("anna", "Tengo un perro.", "SPANISH", "es"), message("carl", "hello", "ENGLISH", "en"),
        message("dora", "Bon dia.", "CATALAN", "ca"), message("bob", "Hola.", "SPANISH", "es") };
    // The two outcomes are used up in order: the reply goes to the first request and the failure
    // to the second.
    fake.http.reply(kUrl, "status=ok&translation=I+have+a+dog.");
    fake.http.fail(kUrl);
    // Collects one entry per callback, so its size tells how often the page was handed back.
    std::vector<List> done;
    translator.translateAll(page, [&](List lines) { done.push_back(std::move(lines)); });
    // English is the user's own, bob is the user: two requests, the second of which fails.
    ASSERT_EQ(fake.http.requests().size(), 2u);
    EXPECT_EQ(fake.http.requests()[0]->field("text"), "Tengo un perro.");
    EXPECT_EQ(fake.http.requests()[1]->field("text"), "Bon dia.");
    EXPECT_TRUE(done.empty()); // the answers come on the event loop
    fake.clock.runPending();
    ASSERT_EQ(done.size(), 1u);
    ASSERT_EQ(done[0].size(), 4u);
    EXPECT_EQ(done[0][0]["translation"], "I have a dog.");
    EXPECT_EQ(done[0][0]["note"], "translated from SPANISH");
    // These lines stay untranslated for three different reasons: already English, a failed
    // request, and the user's own message.
    for (std::size_t i : { 1u, 2u, 3u })
        EXPECT_FALSE(done[0][i].asRecord().has("translation")) << i;

    // Nothing to ask: at once.
    translator.translateAll(List { message("carl", "hi", "ENGLISH", "en") }, [&](List lines) { done.push_back(std::move(lines)); });
    // The clock has not run since the call, so the callback was invoked inside translateAll(). A
    // caller must be ready for that.
    EXPECT_EQ(done.size(), 2u);
}

} // namespace
} // namespace quillo
