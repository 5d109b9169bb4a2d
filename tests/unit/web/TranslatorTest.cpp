// The translation runner without Apertium: mode parsing, the stream form of plain text, and the
// translator's routing, cache, rate limit, deadline and failures over small mode files made of
// standard programs (sed that flushes on NUL, a program that never answers, one that dies).
// Real Apertium pairs are exercised by the integration test.
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/FormCodec.h"
#include "web/ConfigDocument.h"
#include "web/TranslationPipeline.h"
#include "web/Translator.h"

namespace quillo::web {
namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(ConfigDocument, AnnouncesTheTranslationEndpointAndItsPairs)
{
    ConfigDocumentValues values { "http://h:1/", "rtmp://r/app", "https://d/" };
    values.translatePairs = "es:en,ca:en";
    const std::string xml = makeConfigDocument(values);
    EXPECT_NE(xml.find("translateURL=\"http://h:1/api/translate\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("translatePairs=\"es:en,ca:en\""), std::string::npos) << xml;
    values.translatePairs.clear();
    EXPECT_NE(makeConfigDocument(values).find("translatePairs=\"\""), std::string::npos);
}

TEST(TranslationPipeline, ParsesModeFiles)
{
    struct Case {
        const char* mode;
        Commands expected;
    };
    const Case cases[] = {
        { "lt-proc '/p/spa-eng.automorf.bin' | apertium-tagger -g $2 '/p/spa-eng.prob' | lt-proc $1 '/p/gen.bin'\n",
            { { "lt-proc", "-z", "/p/spa-eng.automorf.bin" }, { "apertium-tagger", "-z", "-g", "/p/spa-eng.prob" },
                { "lt-proc", "-z", "-n", "/p/gen.bin" } } },
        { "cg-proc -w '/a b/x|y.bin'", { { "cg-proc", "-z", "-w", "/a b/x|y.bin" } } },
        { "lt-proc a | vislcg3 -g b", {} }, // cannot flush on NUL
        { "lt-proc 'unterminated", {} },
        { "lt-proc a || lt-proc b", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslationPipeline::parseMode(c.mode), c.expected) << c.mode;
}

TEST(TranslationPipeline, StreamFormKeepsEveryCharacterLiterally)
{
    EXPECT_EQ(TranslationPipeline::deformat("a^b$ <i>[x]</i> {y} @z \\ /"),
        "a\\^b\\$ \\<i\\>\\[x\\]\\<\\/i\\> \\{y\\} \\@z \\\\ \\/[]");
    EXPECT_EQ(TranslationPipeline::deformat("~a ~"), "[~]a [~][]") << "tildes travel as format blocks";
    for (std::string text : { "", "hola", "<b>bold</b> & \"q\"", "[]\\[\\]", "^$/@{}<>", "ñandú — 😀", "a\\", "~tilde~" })
        EXPECT_EQ(TranslationPipeline::reformat(TranslationPipeline::deformat(text)), text) << text;
    EXPECT_EQ(TranslationPipeline::reformat(TranslationPipeline::deformat("one\ntwo\tthree\x01")), "one two three ");
    EXPECT_EQ(TranslationPipeline::reformat("x[\\]y]z[unclosed"), "xz");
}

class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modes = std::filesystem::temp_directory_path()
            / ("quillo-modes-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(modes);
        write("spa-eng.mode", "sed -u 's/hola/hello/g'");
        write("eng-cat.mode", "sed -u 's/hello/hola-ca/g' | sed -u 's/world/mon/g'");
        write("eng-cat_valencia.mode", "sed -u 's/hello/variant/g'"); // a variant: not offered
        write("deu-eng.mode", "tail -f /dev/null"); // never answers
        write("fra-eng.mode", "false"); // ends at once
        write("ita-eng.mode", "no-such-program-anywhere");
        write("README", "not a mode");
        options.modesDirectory = modes;
        options.timeout = std::chrono::milliseconds(400);
    }
    void TearDown() override { std::filesystem::remove_all(modes); }
    void write(const std::string& name, const std::string& text) { std::ofstream(modes / name) << text << "\n"; }

    std::filesystem::path modes;
    TranslatorOptions options;
};

TEST_F(TranslatorTest, OffersInstalledPairsDirectAndThroughEnglish)
{
    Translator translator(options);
    EXPECT_TRUE(translator.canTranslate("es", "en"));
    EXPECT_TRUE(translator.canTranslate("en", "ca"));
    EXPECT_TRUE(translator.canTranslate("es", "ca")); // through English
    EXPECT_TRUE(translator.canTranslate("de", "ca"));
    EXPECT_FALSE(translator.canTranslate("en", "es"));
    EXPECT_FALSE(translator.canTranslate("es", "es"));
    EXPECT_FALSE(translator.canTranslate("xx", "en"));
    EXPECT_FALSE(translator.canTranslate("", ""));
    const std::string pairs = translator.pairsText();
    EXPECT_NE(pairs.find("es:en"), std::string::npos);
    EXPECT_NE(pairs.find("es:ca"), std::string::npos);
    EXPECT_EQ(pairs.find("en:es"), std::string::npos);
    EXPECT_EQ(pairs.find("ca:"), std::string::npos);

    EXPECT_EQ(Translator(TranslatorOptions { .modesDirectory = modes / "missing" }).pairsText(), "");
}

TEST_F(TranslatorTest, AnswersEveryKindOfInput)
{
    Translator translator(options);
    struct Case {
        const char* source;
        const char* target;
        std::string text;
        TranslateStatus status;
        std::string translation;
    };
    const Case cases[] = {
        { "es", "en", "hola amigos", TranslateStatus::Ok, "hello amigos" },
        { "es", "ca", "hola world", TranslateStatus::Ok, "hola-ca mon" }, // two hops
        { "es", "en", "<b>hola</b> [x] ^y$ \\", TranslateStatus::Ok, "<b>hello</b> [x] ^y$ \\" },
        { "es", "en", "", TranslateStatus::Ok, "" },
        { "es", "en", std::string(4000, 'a'), TranslateStatus::Ok, std::string(4000, 'a') },
        { "es", "en", std::string(4001, 'a'), TranslateStatus::TooLong, "" },
        { "es", "en", "bad \xC3\x28 bytes", TranslateStatus::Invalid, "" },
        { "es", "en", std::string("nul\0inside", 10), TranslateStatus::Invalid, "" },
        { "zz", "en", "hola", TranslateStatus::NoPair, "" },
        { "en", "es", "hello", TranslateStatus::NoPair, "" },
        { "fr", "en", "bonjour", TranslateStatus::Unavailable, "" },
        { "it", "en", "ciao", TranslateStatus::Unavailable, "" },
    };
    for (const auto& c : cases) {
        auto result = translator.translate("1", c.source, c.target, c.text);
        EXPECT_EQ(result.status, c.status) << c.text.substr(0, 40);
        EXPECT_EQ(result.text, c.translation) << c.text.substr(0, 40);
    }
}

TEST_F(TranslatorTest, AHangingPairAnswersTimeoutWithinTheDeadlineAndOthersGoOn)
{
    Translator translator(options);
    for (int round = 0; round < 2; ++round) { // the chain is killed and started again
        auto started = std::chrono::steady_clock::now();
        auto result = translator.translate("1", "de", "en", "hallo");
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, TranslateStatus::Timeout);
        EXPECT_LT(took, std::chrono::milliseconds(2000)); // the deadline is 400 ms; generous for sanitizers
    }
    EXPECT_EQ(translator.translate("1", "es", "en", "hola").text, "hello");
}

TEST_F(TranslatorTest, ABrokenPairIsNotStartedAgainForEveryMessage)
{
    // A program that notes each start and ends at once.
    const auto program = modes / "starts-and-dies";
    std::ofstream(program) << "#!/bin/sh\necho started >> '" << (modes / "starts").string() << "'\nexit 1\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    write("ita-eng.mode", program.string());
    Translator translator(options);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(translator.translate("1", "it", "en", "ciao " + std::to_string(i)).status, TranslateStatus::Unavailable);
    std::ifstream starts(modes / "starts");
    std::string line;
    int count = 0;
    while (std::getline(starts, line))
        ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(TranslatorTest, CachesByPairAndTextWithinItsBound)
{
    options.cacheEntries = 2;
    Translator translator(options);
    EXPECT_FALSE(translator.translate("1", "es", "en", "hola uno").cached);
    EXPECT_TRUE(translator.translate("1", "es", "en", "hola uno").cached);
    EXPECT_EQ(translator.translate("1", "es", "en", "hola uno").text, "hello uno");
    EXPECT_FALSE(translator.translate("1", "es", "ca", "hola uno").cached); // another pair
    EXPECT_FALSE(translator.translate("1", "es", "en", "hola dos").cached); // pushes "hola uno" es>en out
    EXPECT_FALSE(translator.translate("1", "es", "en", "hola uno").cached);
    // Failures are not kept.
    EXPECT_EQ(translator.translate("1", "fr", "en", "x").status, TranslateStatus::Unavailable);
    EXPECT_EQ(translator.translate("1", "fr", "en", "x").status, TranslateStatus::Unavailable);
}

TEST_F(TranslatorTest, LimitsTheRatePerAccount)
{
    options.burstPerAccount = 3;
    options.refillPerAccount = std::chrono::hours(1);
    Translator translator(options);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(translator.translate("7", "es", "en", "hola " + std::to_string(i)).status, TranslateStatus::Ok);
    EXPECT_EQ(translator.translate("7", "es", "en", "hola 3").status, TranslateStatus::Busy);
    EXPECT_EQ(translator.translate("7", "es", "en", "hola 0").status, TranslateStatus::Busy)
        << "a cache hit costs like a translation, or the rate would tell which texts were asked for";
    EXPECT_EQ(translator.translate("8", "es", "en", "hola 3").status, TranslateStatus::Ok);
}

TEST_F(TranslatorTest, CapsTranslationsAtOnce)
{
    options.maxTranslating = 1;
    options.timeout = std::chrono::milliseconds(1500);
    Translator translator(options);
    std::atomic<bool> hung { false };
    std::thread hanging([&] {
        for (int i = 0; i < 20 && translator.translate("1", "de", "en", "hallo").status == TranslateStatus::Busy; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hung = true;
    });
    // While the hanging request holds the one slot, a second is refused at once (cache misses only).
    TranslateStatus status = TranslateStatus::Ok;
    for (int i = 0; i < 300 && !hung && status != TranslateStatus::Busy; ++i) {
        status = translator.translate(std::to_string(i + 10), "es", "en", "hola " + std::to_string(i)).status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hanging.join();
    EXPECT_EQ(status, TranslateStatus::Busy);
    EXPECT_EQ(translator.translate("1", "es", "en", "hola").status, TranslateStatus::Ok);
}

TEST(TextPieces, LongTextsAreCutAfterSentencesThenAtBlanksAndJoinBackWhole)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        { "short: one piece", "  Hello there.  ", 40, { "Hello there." } },
        { "after sentences", "One two. Three four! Five six? Seven.", 20, { "One two. Three four!", "Five six? Seven." } },
        { "at blanks", "aaa bbb ccc ddd", 8, { "aaa bbb", "ccc ddd" } },
        { "anywhere", "abcdefghij", 4, { "abcd", "efgh", "ij" } },
        { "between characters", "ññññññ", 4, { "ññññ", "ññ" } },
        { "lines", "first line\nsecond line\n\nthird", 14, { "first line", "second line", "third" } },
        { "blanks only", "   ", 4, {} },
    };
    for (const Case& c : cases) {
        const TextPieces split = splitText(c.text, c.limit);
        std::vector<std::string> pieces(split.pieces.begin(), split.pieces.end());
        EXPECT_EQ(pieces, c.pieces) << c.what;
        std::string joined(split.lead);
        for (std::size_t i = 0; i < split.pieces.size(); ++i)
            joined += std::string(split.pieces[i]) + std::string(split.separators[i]);
        EXPECT_EQ(joined, c.text) << c.what;
    }
    std::string pathological;
    for (int i = 0; i < 1330; ++i)
        pathological += "'s ";
    for (std::string_view piece : splitText(pathological, 200).pieces)
        EXPECT_LE(piece.size(), 200u);
}

// A chain that takes `seconds` for each text and notes every text it gets in `log`.
void writeSlowProgram(const std::filesystem::path& program, const std::filesystem::path& log, const char* seconds)
{
    std::ofstream(program) << "#!/bin/bash\nwhile IFS= read -r -d '' text; do\n  printf '%s\\n' \"$text\" >> '" << log.string()
                           << "'\n  sleep " << seconds << "\n  printf '%s\\0' \"$text\"\ndone\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

std::size_t lines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

TEST_F(TranslatorTest, LongTextsGoThroughInPiecesAndComeBackWhole)
{
    Translator translator(options);
    std::string text;
    for (int i = 0; i < 800; ++i)
        text += "hola ";
    std::string expected;
    for (int i = 0; i < 800; ++i)
        expected += "hello ";
    const auto result = translator.translate("1", "es", "en", text);
    EXPECT_EQ(result.status, TranslateStatus::Ok);
    EXPECT_EQ(result.text, expected);
}

TEST_F(TranslatorTest, OneAccountHasOneTranslationInThePipelinesAndOthersAreServed)
{
    writeSlowProgram(modes / "slow", modes / "slow.log", "1");
    write("por-eng.mode", (modes / "slow").string());
    options.maxTranslating = 2;
    options.timeout = std::chrono::seconds(20);
    Translator translator(options);
    std::vector<std::thread> hog;
    std::atomic<int> hogOk { 0 };
    for (int i = 0; i < 3; ++i) {
        hog.emplace_back([&, i] {
            if (translator.translate("1", "pt", "en", "texto " + std::to_string(i)).status == TranslateStatus::Ok)
                ++hogOk;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(translator.translate("2", "pt", "en", "outro").status, TranslateStatus::Ok)
        << "the first account's texts wait for its turn instead of taking every slot";
    for (auto& thread : hog)
        thread.join();
    EXPECT_EQ(hogOk.load(), 3) << "they are served in turn";
}

TEST_F(TranslatorTest, IdenticalRequestsAreTranslatedOnceAndAnsweredNoSoonerThanTheTranslation)
{
    writeSlowProgram(modes / "slow", modes / "slow.log", "0.5");
    write("por-eng.mode", (modes / "slow").string());
    options.timeout = std::chrono::seconds(20);
    Translator translator(options);
    std::vector<std::thread> readers;
    std::atomic<int> ok { 0 };
    for (int i = 0; i < 5; ++i) {
        readers.emplace_back([&, i] {
            if (translator.translate(std::to_string(10 + i), "pt", "en", "a mesma linha").text == "a mesma linha")
                ++ok;
        });
    }
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ(ok.load(), 5);
    EXPECT_EQ(lines(modes / "slow.log"), 1u) << "translated once";

    // Someone who never saw the line guesses it: the answer comes no sooner than a translation.
    const auto started = std::chrono::steady_clock::now();
    const auto hit = translator.translate("99", "pt", "en", "a mesma linha");
    EXPECT_TRUE(hit.cached);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
    EXPECT_EQ(lines(modes / "slow.log"), 1u);
}

TEST_F(TranslatorTest, ReplyBodyCarriesStatusAndTranslation)
{
    Translator translator(options);
    auto fields = [](std::string source, std::string text) {
        return form::Fields { { "source", source }, { "target", "en" }, { "text", text } };
    };
    EXPECT_EQ(translateReplyBody(&translator, fields("es", "hola & adios"), "1"), "status=ok&translation=hello+%26+adios");
    EXPECT_EQ(translateReplyBody(&translator, fields("xx", "hola"), "1"), "status=nopair");
    EXPECT_EQ(translateReplyBody(nullptr, fields("es", "hola"), "1"), "status=nopair");
}

} // namespace
} // namespace quillo::web
