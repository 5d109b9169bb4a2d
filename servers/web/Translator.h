// Chat translation on this machine with Apertium: the language pairs installed under the modes
// directory, found at start, kept warm (a small pool of TranslationPipeline chains per pair) and
// offered directly or through English; a bounded cache keyed by pair and text; a per-account rate
// limit; a cap on requests translating at once; one deadline per request. Thread-safe.
//
// Fairness: an account has at most one translation in the pipelines at a time (its further
// requests wait their turn, a few at most); a long text goes through in pieces of about a
// sentence, each taking its turn on a chain, so its cost grows with its length and another
// account's short line is not stuck behind it.
//
// Privacy: a cache hit is charged like a translation and answered no sooner than the translation
// it reuses took, and so is a request that joins an identical one in progress (those are
// translated once); nobody can tell from the answer whether someone else asked for that text.
//
// Languages are named by the client's codes ("es", "en", "pt-PT", ...); Apertium's by ISO 639-3
// ("spa", "eng", "por"). No pair installed is a normal state: nothing is offered.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/FormCodec.h"
#include "web/RateLimiter.h"
#include "web/TranslationPipeline.h"

namespace quillo::web {

struct TranslatorOptions {
    std::filesystem::path modesDirectory { "/usr/share/apertium/modes" };
    std::chrono::milliseconds timeout { 3000 };
    std::size_t cacheEntries { 4096 };
    std::size_t cacheBytes { 8 * 1024 * 1024 };
    // Translations per account (a cache hit counts as one).
    double burstPerAccount { 60 };
    std::chrono::duration<double> refillPerAccount { 0.2 }; // seconds for one more
    std::size_t maxTranslating { 4 }; // requests at once in the pipelines; beyond: busy
    std::size_t chainsPerPair { 2 }; // warm chains of each installed pair
    std::size_t pieceChars { 200 }; // longer texts go through in pieces of at most this many characters
    std::size_t waitingPerAccount { 4 }; // an account's requests that wait for its turn; beyond: busy
};

// A text of more than `limit` code points as pieces of at most `limit`, cut after a sentence's
// end where there is one, else at a blank, else anywhere between characters. Blanks between
// pieces are not part of them: `separators[i]` follows `pieces[i]` (and `lead` comes first), so
// the pieces' translations joined with them keep the text's layout. A shorter text is one piece.
struct TextPieces {
    std::string_view lead;
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> separators;
};
TextPieces splitText(std::string_view text, std::size_t limit);

enum class TranslateStatus {
    Ok,
    NoPair, // no installed pair joins the two languages (or they are the same)
    TooLong, // more than kMaxTextChars characters
    Invalid, // not UTF-8, or carries NUL
    Busy, // this account's rate, or every translation slot taken
    Timeout, // no answer within the deadline
    Unavailable, // the pair's programs failed
};

struct Translation {
    TranslateStatus status { TranslateStatus::Unavailable };
    std::string text;
    bool cached { false };
};

class Translator {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxTextChars = 4000;

    explicit Translator(TranslatorOptions options = {});

    // Starts every installed pair's programs, so the first message is not slow.
    void warmUp();

    // Every (source, target) of client codes that can be translated, in code order.
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return m_offered; }
    // The same as "es:en,en:es,...", for the configuration document.
    std::string pairsText() const;
    bool canTranslate(std::string_view source, std::string_view target) const;

    Translation translate(std::string_view account, std::string_view source, std::string_view target, std::string_view text);

    // Requests in the pipelines now, and how many may be at once: the translation queue's load.
    std::size_t translating() const { return m_translating.load(std::memory_order_relaxed); }
    std::size_t slots() const { return m_options.maxTranslating; }

    static const char* statusText(TranslateStatus status);
    // Apertium's code of a client code ("" when Apertium has none).
    static std::string_view apertiumCode(std::string_view clientCode);

private:
    using Hop = std::pair<std::string, std::string>;
    // The warm chains of one pair; a request takes a free one for one piece.
    struct Chains {
        std::vector<std::unique_ptr<TranslationPipeline>> chains;
        std::vector<bool> taken;
        std::mutex mutex;
        std::condition_variable freed;
    };
    struct CacheEntry {
        std::string key;
        std::string text;
        Clock::duration took; // what the translation cost: a hit answers no sooner
    };
    // A translation in progress that identical requests wait for.
    struct InFlight {
        std::mutex mutex;
        std::condition_variable done;
        bool finished { false };
        Translation result;
        Clock::duration took {};
    };

    // The Apertium codes of each hop from source to target; empty when none.
    std::vector<Hop> route(std::string_view source, std::string_view target) const;
    std::optional<std::pair<std::string, Clock::duration>> cached(const std::string& key);
    void store(const std::string& key, const std::string& text, Clock::duration took);
    // The pipelines' part: the account's turn, a slot, every piece through every hop.
    Translation run(std::string_view account, const std::vector<Hop>& hops, std::string_view text, Clock::time_point deadline);
    PipelineResult translatePiece(const Hop& hop, std::string_view piece, Clock::time_point deadline);
    bool awaitTurn(const std::string& account, Clock::time_point deadline, bool& refused);
    void endTurn(const std::string& account);

    TranslatorOptions m_options;
    std::map<Hop, std::unique_ptr<Chains>> m_pipelines; // by Apertium codes
    std::vector<std::pair<std::string, std::string>> m_offered;
    RateLimiter m_perAccount;
    std::atomic<std::size_t> m_translating { 0 };

    // Accounts with a translation in the pipelines, and how many of their requests wait.
    struct Turn {
        bool running { false };
        std::size_t waiting { 0 };
    };
    std::mutex m_turnsMutex;
    std::condition_variable m_turnEnded;
    std::unordered_map<std::string, Turn> m_turns;

    std::mutex m_flightMutex;
    std::unordered_map<std::string, std::shared_ptr<InFlight>> m_inFlight;

    // Least recently used first.
    std::mutex m_cacheMutex;
    std::list<CacheEntry> m_lru;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> m_index;
    std::size_t m_cacheBytes { 0 };
};

// The reply body of api/translate (fields source, target, text) for `account`: `status`, and
// with "ok" the `translation`. Without a translator every pair is missing.
std::string translateReplyBody(Translator* translator, const form::Fields& fields, std::string_view account);

} // namespace quillo::web
