// api/translate on the real quillo-web with the real Apertium pairs installed on this machine
// (scripts/setup-deps installs English–Spanish and English–Catalan), on loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "WebTestServer.h"

namespace quillo::test {
namespace {

// Posts texts to api/translate and judges the answer by its status and translation fields. Each
// test starts its own server, with options for the time limit, rate or modes folder where it needs
// them, so limits used up in one test do not carry into another. Tests that translate first
// register an account, whose token goes with the request. The fixture requires four installed
// Apertium modes before any test body runs.
const std::filesystem::path kModes = "/usr/share/apertium/modes";

// Modes are named by three-letter codes and direction, so "spa-eng" looks for spa-eng.mode; the
// endpoint itself takes two-letter codes such as "es" and "en".
bool installed(const char* pair)
{
    return std::filesystem::exists(kModes / (std::string(pair) + ".mode"));
}

std::string lower(std::string text)
{
    // In the default C locale only A to Z change, so the UTF-8 bytes of "í" in "jardín" pass
    // through and can still be matched.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each direction is a mode of its own, hence four checks. A failure here is fatal and
        // GoogleTest then skips the test body, even for tests that use another modes folder.
        ASSERT_TRUE(installed("spa-eng") && installed("eng-spa") && installed("cat-eng") && installed("eng-cat"))
            << "scripts/setup-deps installs apertium-eng-spa and apertium-eng-cat";
    }
    HttpReply translate(
        WebTestServer& server, const User& user, const std::string& source, const std::string& target, const std::string& text)
    {
        return server.post(
            "api/translate", { { "token", user.token }, { "source", source }, { "target", target }, { "text", text } });
    }
};

TEST_F(Translation, TheDocumentAnnouncesTheEndpointAndTheInstalledPairs)
{
    WebTestServer server(Backend::Sqlite);
    auto document = server.http().get("xml/data.xml").body;
    // Any port is accepted, but the host and path must match exactly.
    EXPECT_TRUE(std::regex_search(document, std::regex("translateURL=\"http://127\\.0\\.0\\.1:[0-9]+/api/translate\"")));
    std::smatch pairs;
    ASSERT_TRUE(std::regex_search(document, pairs, std::regex("translatePairs=\"([^\"]*)\"")));
    // The added commas let the first and last entries match like the others: "es:en,en:es" becomes
    // ",es:en,en:es,", and a search for ",es:en," finds whole entries only.
    const std::string list = "," + pairs[1].str() + ",";
    for (const char* pair : { ",es:en,", ",en:es,", ",ca:en,", ",en:ca,", ",es:ca,", ",ca:es," })
        EXPECT_NE(list.find(pair), std::string::npos) << pair << " in " << list;
    // Holds only on a machine without a German to English mode.
    EXPECT_EQ(list.find(",de:en,"), std::string::npos);
}

TEST_F(Translation, SpanishAndCatalanBecomeEnglishWithTheExpectedWords)
{
    WebTestServer server(Backend::Sqlite);
    const User bob = server.registerUser("bobby");
    struct Case {
        const char* source;
        const char* target;
        const char* text;
        std::vector<const char*> words;
    };
    // Only key words are checked, so the rest of a sentence may be worded differently when the
    // language data changes.
    const std::vector<Case> cases = {
        { "es", "en", "Tengo un perro y una casa grande.", { "dog", "house", "big" } },
        { "es", "en", "El gato come pescado en la cocina.", { "cat", "eats" } },
        { "es", "en", "Mañana vamos a la playa con mis amigos.", { "tomorrow", "beach", "friends" } },
        { "ca", "en", "El gat menja peix.", { "cat", "fish" } },
        { "en", "es", "The dog is in the garden.", { "perro", "jardín" } },
        { "es", "ca", "El gato come pescado.", { "gat", "menja" } }, // through English
    };
    for (const auto& c : cases) {
        auto reply = translate(server, bob, c.source, c.target, c.text);
        ASSERT_EQ(reply.form("status"), "ok") << c.text << ": " << reply.body;
        const std::string translation = reply.form("translation");
        EXPECT_NE(translation, c.text);
        for (const char* word : c.words)
            EXPECT_NE(lower(translation).find(word), std::string::npos) << c.text << " → " << translation << " lacks " << word;
    }
}

TEST_F(Translation, NeedsAValidToken)
{
    WebTestServer server(Backend::Sqlite);
    const User bob = server.registerUser("bobby");
    // Posted directly because translate() always sends a token field; here it is absent
    // altogether.
    EXPECT_EQ(
        server.post("api/translate", { { "source", "es" }, { "target", "en" }, { "text", "hola" } }).form("status"), "denied");
    // Name and id are real and only the token is altered, so the refusal depends on the token. The
    // next request repeats the text with the true token and succeeds.
    EXPECT_EQ(translate(server, User { "bobby", bob.id, bob.token + "x" }, "es", "en", "hola").form("status"), "denied");
    EXPECT_EQ(translate(server, bob, "es", "en", "hola").form("status"), "ok");
}

TEST_F(Translation, BadInputGetsTheOriginalOrAClearStatus)
{
    WebTestServer server(Backend::Sqlite, { "--translate-timeout-ms", "5000" });
    const User bob = server.registerUser("bobby");
    std::string longText;
    // The sentence is 33 bytes long, so the loop stops after 121 copies at 3993 bytes, because
    // 3993 + 34 exceeds 4000.
    while (longText.size() + 34 <= 4000)
        longText += "El perro come en la casa grande. ";
    struct Case {
        const char* source;
        const char* target;
        std::string text;
        const char* status;
    };
    // Padding the 3993 bytes with 8 letters gives 4001, which must be refused as too long. In the
    // invalid text, C3 opens a two-byte UTF-8 sequence but 28 cannot continue it. Empty text
    // counts as success, and a language paired with itself has no pair.
    const Case cases[] = {
        { "es", "en", "", "ok" },
        { "es", "en", longText, "ok" },
        { "es", "en", longText + std::string(4001 - longText.size(), 'a'), "toolong" },
        { "es", "en", "bad \xC3\x28 bytes", "invalid" },
        { "xx", "en", "hola", "nopair" },
        { "de", "en", "Hallo Welt", "nopair" }, // not installed: the client shows the original only
        { "es", "es", "hola", "nopair" },
    };
    for (const auto& c : cases) {
        auto reply = translate(server, bob, c.source, c.target, c.text);
        EXPECT_EQ(reply.form("status"), c.status) << c.text.substr(0, 40);
    }
    // Brackets, braces, ^ and $ have a meaning in Apertium's own stream format, so they must come
    // back as plain text along with the HTML tags.
    auto markup = translate(server, bob, "es", "en", "<b>Hola</b> & <script>alert(1)</script> [7] ^b$ {c}");
    ASSERT_EQ(markup.form("status"), "ok");
    for (const char* kept : { "<b>", "</b>", "&", "<script>", "[7]", "^b$", "{c}" })
        EXPECT_NE(markup.form("translation").find(kept), std::string::npos) << kept << " in " << markup.form("translation");
    // The table checked only the status of this text; the second request also looks at its
    // content.
    auto repeated = translate(server, bob, "es", "en", longText);
    EXPECT_EQ(repeated.form("status"), "ok");
    EXPECT_NE(repeated.form("translation").find("dog"), std::string::npos);
}

TEST_F(Translation, AHangingPairTimesOutAndTheOthersKeepWorking)
{
    // The real Spanish pair beside one that never answers.
    WebTestServer probe(Backend::Sqlite); // for its temporary folder's lifetime only
    const auto modes = probe.folder() / "modes";
    std::filesystem::create_directories(modes);
    std::filesystem::copy_file(kModes / "spa-eng.mode", modes / "spa-eng.mode");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server below starts. Its command never ends, which makes the pair hang.
    std::ofstream(modes / "deu-eng.mode") << "tail -f /dev/null\n";
    WebTestServer server(Backend::Sqlite, { "--apertium-modes", modes.string(), "--translate-timeout-ms", "500" });
    const User bob = server.registerUser("bobby");
    // The second round shows that a timeout leaves neither the hanging pair nor the Spanish one in
    // a worse state.
    for (int round = 0; round < 2; ++round) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(translate(server, bob, "de", "en", "Hallo Welt").form("status"), "timeout");
        // The limit is 500 ms; 5 seconds leaves room for a slow machine while still catching a
        // request that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_NE(lower(translate(server, bob, "es", "en", "El perro").form("translation")).find("dog"), std::string::npos);
    }
    // The rest of the service is not held up.
    EXPECT_EQ(server.post("api/rooms", { { "token", bob.token }, { "owner", "" }, { "searchword", "" } }).form("status"), "ok");
}

TEST_F(Translation, RunsWithoutAnyPairInstalled)
{
    WebTestServer probe(Backend::Sqlite);
    // The test never creates "none", so the server starts with a modes folder that does not exist.
    // The document must still carry the attribute, with an empty value.
    WebTestServer server(Backend::Sqlite, { "--apertium-modes", (probe.folder() / "none").string() });
    const User bob = server.registerUser("bobby");
    EXPECT_NE(server.http().get("xml/data.xml").body.find("translatePairs=\"\""), std::string::npos);
    EXPECT_EQ(translate(server, bob, "es", "en", "hola").form("status"), "nopair");
}

TEST_F(Translation, LimitsEachAccountsRate)
{
    // Three requests use up the burst and the fourth is refused. The results below rely on no
    // allowance returning while the test runs.
    WebTestServer server(Backend::Sqlite, { "--translate-burst", "3", "--translate-refill", "3600" });
    const User anna = server.registerUser("anna");
    const User bob = server.registerUser("bobby");
    const std::string texts[] = { "El perro", "El gato", "La casa", "El río" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(translate(server, anna, "es", "en", texts[i]).form("status"), "ok");
    EXPECT_EQ(translate(server, anna, "es", "en", texts[3]).form("status"), "busy");
    EXPECT_EQ(translate(server, anna, "es", "en", texts[0]).form("status"), "busy")
        << "a cache hit costs like a translation: the rate tells nothing about what others asked";
    // The text refused to anna succeeds for bobby, so the allowance belongs to the account and not
    // to the server.
    EXPECT_EQ(translate(server, bob, "es", "en", texts[3]).form("status"), "ok");
}

TEST_F(Translation, TildesComeBackWhole)
{
    WebTestServer server(Backend::Sqlite);
    const User anna = server.registerUser("anna");
    // A tilde standing alone, at both ends and inside a word: 1, 2 and 1 must return. Only the
    // number is compared, not the position.
    for (const char* text : { "El perro ~ come", "~hola~", "ca~sa" }) {
        const auto reply = translate(server, anna, "es", "en", text);
        ASSERT_EQ(reply.form("status"), "ok") << text;
        const std::string translated = reply.form("translation");
        EXPECT_EQ(std::count(translated.begin(), translated.end(), '~'), std::count(text, text + std::strlen(text), '~'))
            << text << " -> " << translated;
    }
}

TEST_F(Translation, AnAccountSendingLongTextsLeavesTheOthersServed)
{
    WebTestServer server(Backend::Sqlite, { "--translate-timeout-ms", "20000" });
    const User hog = server.registerUser("hogger");
    const User victim = server.registerUser("victim");
    std::string longText;
    // Ends at 3990 bytes, 1330 copies of three; the digit added below makes 3991, still within the
    // length accepted elsewhere in these tests.
    while (longText.size() + 3 <= 3990)
        longText += "'s ";
    std::vector<std::thread> threads;
    std::atomic<int> busy { 0 };
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop changes it while the threads run. It also makes
        // the four texts differ, so none can reuse another's result.
        threads.emplace_back([&, i] {
            const auto status = translate(server, hog, "en", "ca", longText + std::to_string(i)).form("status");
            // Counts every status other than "ok", timeouts included.
            if (status != "ok")
                ++busy;
        });
    }
    // Gives the long requests time to reach the server, so the victim's requests meet it under
    // load.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // EXPECT and not ASSERT: an early return would destroy threads that are still joinable, which
    // ends the whole process.
    EXPECT_EQ(translate(server, victim, "es", "en", "El perro come").form("status"), "ok");
    EXPECT_EQ(translate(server, victim, "en", "ca", "The dog eats").form("status"), "ok") << "the same pair as the long texts";
    // All threads must finish before the count is read and before the locals they use by reference
    // go out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(busy.load(), 0) << "the long texts are served in turn";
}

} // namespace
} // namespace quillo::test
