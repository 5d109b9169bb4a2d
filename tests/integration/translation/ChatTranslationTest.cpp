// Chat translation end to end on loopback: the real quillo-conference relays anna's messages,
// bobby's client hands each received message to its QuilloTranslator (as the shell does), which
// asks the real quillo-web, whose Apertium chains translate them. The conference never waits
// for a translation: the originals arrive first, and keep arriving when the web service stops.

#include "model/QuilloEvent.h"
#include "qt/QtConference.h"
#include "qt/QtHttp.h"
#include "shell/ConferenceCallbacks.h"
#include "shell/QuilloRoomJoin.h"
#include "support/qt/QtWait.h"
#include "support/servers/RoomServers.h"
#include "webservice/QuilloTranslator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace quillo {
namespace {

using namespace std::chrono_literals;

// Plays a chat between two clients on one event loop, with a conference relaying lines and a web
// service translating them. A line sent by say returns through the callbacks bound to the room
// connection, is stored in received and goes on to the translator, whose answers collect in
// translated. A Client must have entered the room before it speaks, since say uses the joined
// connection. The tests wait on the sizes of these two lists, then compare their contents.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s)
{
    return test::runEventLoopUntil(done, limit, 2ms);
}

std::string lower(std::string text)
{
    // Works byte by byte; the cast to unsigned char keeps UTF-8 bytes above 127 from reaching
    // tolower as negative values, which would be undefined behaviour.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Both servers, with the configuration document read once.
class Deployment : public test::RoomServers {
public:
    Deployment()
        : configuration(RoomServers::configuration())
    {
    }

    // Hides the base function of the same name, so the base call must be qualified. The token is
    // copied into the user because Client later signs its translator in with it.
    UserPtr registerUser(const std::string& name)
    {
        const Account account = RoomServers::registerUser(name, name);
        auto user = std::make_shared<QuilloUser>(account.id, name);
        user->token = account.token;
        return user;
    }

    // Hides the base function configuration(), which is why the constructor calls it by its
    // qualified name.
    Record configuration; // the document's root attributes, as the shell hands them on
};

// Shared by all clients, so anna and bobby meet in the same room.
const RoomRecord kRoom { { "id", "3" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Plaza" },
    { "description", "" } };

// A client in the room; received chat messages go to its translator the way the shell routes them.
class Client {
public:
    // Members are built in declaration order: user before join, http before translator. The
    // handlers are subscribed before the wait at the end runs the event loop. A failed entry is
    // only recorded by EXPECT_TRUE, so the constructor still returns, with complete false.
    Client(Conference& conference, Deployment& deployment, const std::string& name)
        : user(deployment.registerUser(name))
        , join(std::make_unique<QuilloRoomJoin>(conference, user, kRoom, deployment.configuration["rtmp"].toText()))
        , translator(http)
    {
        // Account and configuration are in place before the chat handler is subscribed, so no
        // message can reach a translator that lacks them.
        translator.signIn(user->username, user->token);
        translator.dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, deployment.configuration));
        m_subscriptions += join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [this](const QuilloEvent& e) {
            callbacks.bind(e.data()["connection"].as<NetConnection>());
            complete = true;
        });
        // Arguments 1 to 5 follow the order in which say sends them: text, source name and code,
        // target name and code. Argument 0 is the sender.
        m_subscriptions += callbacks.on<ConferenceCallbackEvent>("receivePublicMsg", [this](const ConferenceCallbackEvent& e) {
            Record message { { "fromUser", e.text(0) }, { "msg", e.text(1) }, { "msgMode", "public" },
                { "spracheFrom", e.text(2) }, { "spracheFromKZ", e.text(3) }, { "spracheTo", e.text(4) },
                { "spracheToKZ", e.text(5) } };
            // Stored before the dispatch, so an original is in received even if the translator
            // were to answer at once.
            received.push_back(message);
            translator.dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_MESSAGE, message));
        });
        m_subscriptions += translator.on<QuilloEvent>(
            QuilloTranslator::MESSAGE_TRANSLATED, [this](const QuilloEvent& e) { translated.push_back(e.data().asRecord()); });
        EXPECT_TRUE(waitUntil([this] { return complete; })) << name << " could not enter";
    }

    // Every line names English as its target, so one sent as "ENGLISH", "en" has equal source and
    // target.
    void say(const std::string& text, const char* name, const char* code)
    {
        join->connection()->call("send_public", std::nullopt, { user->username, text, name, code, "ENGLISH", "en" });
    }
    // The translation of `original`, or "" when none came.
    std::string translationOf(const std::string& original) const
    {
        // The first match wins, so texts within a test must differ for the lookup to be
        // meaningful.
        for (const auto& record : translated) {
            if (record["msg"] == std::string_view(original))
                return record["translation"].toText();
        }
        return {};
    }

    UserPtr user;
    std::unique_ptr<QuilloRoomJoin> join;
    ConferenceCallbacks callbacks;
    QtHttp http;
    QuilloTranslator translator;
    bool complete { false };
    std::vector<Record> received;
    std::vector<Record> translated;

private:
    // Declared last and so destroyed first, while the objects and lists its handlers use still
    // exist.
    Subscriptions m_subscriptions;
};

class ChatTranslationTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are built but before the test body creates a Client, whose
    // constructor needs the event loop.
    void SetUp() override { test::ensureQtApplication("chat_translation_test"); }

    Deployment deployment;
    // Declared after deployment, so it is destroyed while the servers object still exists.
    QtConference conference { RtmpNetConnection::Options { .connectTimeoutMs = 5000 } };
};

TEST_F(ChatTranslationTest, AnnaWritesSpanishAndBobbyReadsTheOriginalThenEnglish)
{
    ASSERT_NE(deployment.configuration["translatePairs"].toText().find("es:en"), std::string::npos)
        << "scripts/setup-deps installs apertium-eng-spa";
    Client anna(conference, deployment, "anna");
    Client bob(conference, deployment, "bobby");
    struct Case {
        std::string text;
        std::vector<const char*> words;
    };
    const std::vector<Case> cases = {
        { "Tengo un perro y una casa grande.", { "dog", "house" } },
        { "El gato come pescado.", { "cat", "fish" } },
        { "Mañana vamos a la playa con mis amigos.", { "tomorrow", "beach", "friends" } },
    };
    for (const auto& c : cases)
        anna.say(c.text, "SPANISH", "es");
    anna.say("Hallo, wie geht es dir?", "GERMAN", "de"); // no German pair: the original only
    anna.say("Good morning everybody.", "ENGLISH", "en"); // bobby's own language: nothing to ask

    // Three cases plus the German and English lines make 5 received but only 3 translated. Both
    // counts are awaited because originals and translations arrive independently.
    ASSERT_TRUE(waitUntil([&] { return bob.received.size() == cases.size() + 2 && bob.translated.size() == cases.size(); }))
        << bob.received.size() << " received, " << bob.translated.size() << " translated";
    // Each original was there before its translation; the board shows both.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cases were sent first and in order, so received[i] matches cases[i]. Translations
        // are looked up by text, so their order of arrival does not matter.
        EXPECT_EQ(bob.received[i]["msg"], std::string_view(cases[i].text));
        const std::string translation = bob.translationOf(cases[i].text);
        EXPECT_NE(translation, cases[i].text);
        for (const char* word : cases[i].words)
            EXPECT_NE(lower(translation).find(word), std::string::npos) << cases[i].text << " → " << translation;
    }
    EXPECT_EQ(bob.translated.front()["note"], "translated from SPANISH");
    // The condition is never true, so the loop runs for the full 300 ms and an unwanted late
    // translation would show in the counts below.
    test::runEventLoopUntil([] { return false; }, 300ms, 5ms);
    EXPECT_EQ(bob.translated.size(), cases.size()) << "German and English stay untranslated";
    EXPECT_TRUE(anna.translated.empty()) << "nobody translates their own messages";
}

TEST_F(ChatTranslationTest, WithTheServiceStoppedMidChatMessagesStillArriveUntranslated)
{
    Client anna(conference, deployment, "anna");
    Client bob(conference, deployment, "bobby");
    anna.say("El perro come.", "SPANISH", "es");
    // Proves that translation works before the stop, and leaves no answer pending that could raise
    // the count later.
    ASSERT_TRUE(waitUntil([&] { return bob.translated.size() == 1; }));

    deployment.web->stop();
    const std::vector<std::string> later = { "La casa es grande.", "El gato duerme.", "Buenas noches." };
    for (const auto& text : later)
        anna.say(text, "SPANISH", "es");
    ASSERT_TRUE(waitUntil([&] { return bob.received.size() == 1 + later.size(); }));
    // Index 0 holds "El perro come." from before the stop, so the later lines start at 1.
    for (std::size_t i = 0; i < later.size(); ++i)
        EXPECT_EQ(bob.received[1 + i]["msg"], std::string_view(later[i]));
    test::runEventLoopUntil([] { return false; }, 500ms, 5ms);
    EXPECT_EQ(bob.translated.size(), 1u);
}

} // namespace
} // namespace quillo
