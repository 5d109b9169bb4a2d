// Chat translation on this machine with Apertium: the language pairs installed under the modes
// directory, found at start, kept warm (one TranslationPipeline per pair) and offered directly or
// through English; a bounded cache keyed by pair and text; a per-account rate limit on what the
// cache does not answer; a cap on
// requests translating at once; one deadline per request. Thread-safe.
//
// Languages are named by the client's codes ("es", "en", "pt-PT", ...); Apertium's by ISO 639-3
// ("spa", "eng", "por"). No pair installed is a normal state: nothing is offered.
#pragma once

#include <atomic>
#include <chrono>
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
    // Translations that miss the cache, per account.
    double burstPerAccount { 60 };
    std::chrono::duration<double> refillPerAccount { 0.2 }; // seconds for one more
    std::size_t maxTranslating { 4 }; // requests at once in the pipelines; beyond: busy
};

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

    static const char* statusText(TranslateStatus status);
    // Apertium's code of a client code ("" when Apertium has none).
    static std::string_view apertiumCode(std::string_view clientCode);

private:
    // The Apertium codes of each hop from source to target; empty when none.
    std::vector<std::pair<std::string, std::string>> route(std::string_view source, std::string_view target) const;
    std::optional<std::string> cached(const std::string& key);
    void store(const std::string& key, const std::string& text);

    TranslatorOptions m_options;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TranslationPipeline>> m_pipelines; // by Apertium codes
    std::vector<std::pair<std::string, std::string>> m_offered;
    RateLimiter m_perAccount;
    std::atomic<std::size_t> m_translating { 0 };

    // Least recently used first.
    std::mutex m_cacheMutex;
    std::list<std::pair<std::string, std::string>> m_lru;
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> m_index;
    std::size_t m_cacheBytes { 0 };
};

// The reply body of api/translate (fields source, target, text) for `account`: `status`, and
// with "ok" the `translation`. Without a translator every pair is missing.
std::string translateReplyBody(Translator* translator, const form::Fields& fields, std::string_view account);

} // namespace quillo::web
