/*
 * Finds installed modes that lead from one language code to another and sends a text through them
 * piece by piece. The constructor fills m_pipelines from the mode files, and route() picks the
 * hops from that map. translate() checks a request, then takes the answer from the cache, from an
 * identical request in progress, or from run(), which waits for the account's turn and for a free
 * chain per hop. One deadline, fixed on entry to translate(), bounds these waits; the cache, the
 * turns, the requests in progress and each pool have their own mutex.
 */
#include "web/Translator.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/Text.h"
#include "web/WebService.h"

namespace quillo::web {

namespace {

// The codes of the client's language table with their ISO 639-3 codes, as Apertium names its
// languages. "pt" is accepted beside "pt-PT".
constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
    { "af", "afr" },
    { "sq", "sqi" },
    { "am", "amh" },
    { "ar", "ara" },
    { "hy", "hye" },
    { "az", "aze" },
    { "eu", "eus" },
    { "be", "bel" },
    { "bn", "ben" },
    { "bh", "bih" },
    { "bg", "bul" },
    { "my", "mya" },
    { "ca", "cat" },
    { "chr", "chr" },
    { "zh", "zho" },
    { "zh-CN", "zho" },
    { "zh-TW", "zho" },
    { "hr", "hrv" },
    { "cs", "ces" },
    { "da", "dan" },
    { "dv", "div" },
    { "nl", "nld" },
    { "en", "eng" },
    { "eo", "epo" },
    { "tl", "tgl" },
    { "fi", "fin" },
    { "fr", "fra" },
    { "gl", "glg" },
    { "ka", "kat" },
    { "de", "deu" },
    { "el", "ell" },
    { "gn", "grn" },
    { "gu", "guj" },
    { "iw", "heb" },
    { "hi", "hin" },
    { "hu", "hun" },
    { "is", "isl" },
    { "id", "ind" },
    { "iu", "iku" },
    { "ga", "gle" },
    { "it", "ita" },
    { "ja", "jpn" },
    { "kn", "kan" },
    { "kk", "kaz" },
    { "km", "khm" },
    { "ko", "kor" },
    { "ku", "kur" },
    { "ky", "kir" },
    { "lo", "lao" },
    { "lv", "lav" },
    { "lt", "lit" },
    { "mk", "mkd" },
    { "ms", "msa" },
    { "ml", "mal" },
    { "mt", "mlt" },
    { "mr", "mar" },
    { "mn", "mon" },
    { "ne", "nep" },
    { "no", "nob" },
    { "or", "ori" },
    { "ps", "pus" },
    { "fa", "fas" },
    { "pl", "pol" },
    { "pt-PT", "por" },
    { "pt", "por" },
    { "pa", "pan" },
    { "ro", "ron" },
    { "ru", "rus" },
    { "sa", "san" },
    { "sr", "srp" },
    { "sd", "snd" },
    { "si", "sin" },
    { "sk", "slk" },
    { "sl", "slv" },
    { "es", "spa" },
    { "sw", "swa" },
    { "sv", "swe" },
    { "tg", "tgk" },
    { "ta", "tam" },
    { "te", "tel" },
    { "th", "tha" },
    { "bo", "bod" },
    { "tr", "tur" },
    { "uk", "ukr" },
    { "ur", "urd" },
    { "uz", "uzb" },
    { "ug", "uig" },
    { "vi", "vie" },
    { "cy", "cym" },
    { "yi", "yid" },
};

constexpr std::string_view kEnglish = "eng";

// Tests for ASCII letters and is false for empty text, which also turns away mode names with a
// second dash.
bool lowerLetters(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

// An exact, case-sensitive match; the view points into the static table and is empty for an
// unknown code. Client codes may share a result: "zh-CN" and "zh-TW" both give "zho".
std::string_view Translator::apertiumCode(std::string_view clientCode)
{
    for (const auto& [client, apertium] : kCodes) {
        if (client == clientCode)
            return apertium;
    }
    return {};
}

Translator::Translator(TranslatorOptions options)
    : m_options(std::move(options))
    , m_perAccount(m_options.burstPerAccount, m_options.refillPerAccount)
{
    // Installed pairs: modes named "xxx-yyy.mode" (variants such as "eng-cat_valencia" are left out).
    std::error_code error;
    // With the error code, a missing directory gives an empty range instead of an exception, and
    // no pairs are offered.
    for (const auto& entry : std::filesystem::directory_iterator(m_options.modesDirectory, error)) {
        const std::string name = entry.path().stem().string();
        auto dash = name.find('-');
        if (entry.path().extension() != ".mode" || dash == std::string::npos)
            continue;
        std::string source = name.substr(0, dash);
        std::string target = name.substr(dash + 1);
        if (!lowerLetters(source) || !lowerLetters(target) || source.size() > 3 || target.size() > 3)
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        if (TranslationPipeline::parseMode(text.str()).empty()) {
            spdlog::warn("translation: {} needs a program that cannot stay warm; left out", entry.path().string());
            continue;
        }
        auto chains = std::make_unique<Chains>();
        // At least one chain even if the option is 0, as translatePiece() would wait on an empty
        // pool until its deadline.
        for (std::size_t i = 0; i < std::max<std::size_t>(1, m_options.chainsPerPair); ++i)
            chains->chains.push_back(std::make_unique<TranslationPipeline>(entry.path()));
        chains->taken.assign(chains->chains.size(), false);
        m_pipelines.emplace(std::pair { source, target }, std::move(chains));
    }
    // route() is asked with client codes, so one mode can yield several offers: "spa-por" gives
    // es:pt and es:pt-PT. The set leaves them sorted for pairsText().
    std::set<std::pair<std::string, std::string>> offered;
    for (const auto& [from, fromApertium] : kCodes) {
        for (const auto& [to, toApertium] : kCodes) {
            if (!route(from, to).empty())
                offered.emplace(from, to);
        }
    }
    m_offered.assign(offered.begin(), offered.end());
    spdlog::info("translation: {} pair(s) installed in {}, {} language pair(s) offered", m_pipelines.size(),
        m_options.modesDirectory.string(), m_offered.size());
}

// The first failure ends the attempt for that pair alone. A repeated call leaves running chains as
// they are, since start() just returns true for them.
void Translator::warmUp()
{
    for (auto& [pair, chains] : m_pipelines) {
        for (auto& chain : chains->chains) {
            if (!chain->start()) {
                spdlog::warn("translation: {}-{} does not start", pair.first, pair.second);
                break;
            }
        }
    }
}

// Tries a direct mode first, then two hops through English: es to fr with just "spa-eng" and
// "eng-fra" installed gives {spa, eng}, {eng, fra}. The route is empty for unknown codes and for
// two codes with one Apertium name, such as pt and pt-PT. translatePiece() relies on the hops
// being keys of m_pipelines.
std::vector<std::pair<std::string, std::string>> Translator::route(std::string_view source, std::string_view target) const
{
    std::string from(apertiumCode(source));
    std::string to(apertiumCode(target));
    if (from.empty() || to.empty() || from == to)
        return {};
    if (m_pipelines.contains({ from, to }))
        return { { from, to } };
    std::string english(kEnglish);
    if (from != english && to != english && m_pipelines.contains({ from, english }) && m_pipelines.contains({ english, to }))
        return { { from, english }, { english, to } };
    return {};
}

bool Translator::canTranslate(std::string_view source, std::string_view target) const
{
    return !route(source, target).empty();
}

std::string Translator::pairsText() const
{
    std::string text;
    for (const auto& [from, to] : m_offered) {
        if (!text.empty())
            text += ',';
        text += from + ':' + to;
    }
    return text;
}

const char* Translator::statusText(TranslateStatus status)
{
    switch (status) {
    case TranslateStatus::Ok:
        return "ok";
    case TranslateStatus::NoPair:
        return "nopair";
    case TranslateStatus::TooLong:
        return "toolong";
    case TranslateStatus::Invalid:
        return "invalid";
    case TranslateStatus::Busy:
        return "busy";
    case TranslateStatus::Timeout:
        return "timeout";
    case TranslateStatus::Unavailable:
        return "unavailable";
    }
    return "unavailable";
}

// Cuts greedily into pieces of at most `limit` code points, at the last sentence end, else the
// last blank, else right at the limit. With a limit of 10, "Hi. How are you" becomes "Hi.", "How
// are", "you". The lead plus each piece followed by its separator gives back the input byte for
// byte. The results are views into `text`, which must outlive them.
TextPieces splitText(std::string_view text, std::size_t limit)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto blanksFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && blank(text[end]))
            ++end;
        return end;
    };
    TextPieces out;
    // With a limit of 0 `end` would not advance and the outer loop would not finish.
    limit = std::max<std::size_t>(1, limit);
    // From here on `at` stands on a non-blank character or at the end, so no piece is empty; a
    // text of blanks alone becomes the lead.
    std::size_t at = blanksFrom(0);
    out.lead = text.substr(0, at);
    while (at < text.size()) {
        // Up to `limit` code points from `at`: the best place to cut within them.
        std::size_t points = 0;
        std::size_t end = at;
        std::size_t sentenceEnd = std::string_view::npos;
        std::size_t blankAt = std::string_view::npos;
        while (end < text.size() && points < limit) {
            const char c = text[end];
            std::size_t next = end + 1;
            // Takes in the UTF-8 continuation bytes (10xxxxxx), so even a cut right at the limit
            // does not split a code point.
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            ++points;
            if (blank(c) && end > at) {
                blankAt = end;
                const char before = text[end - 1];
                // Punctuation counts when a blank follows, so the point in "3.14" is no sentence
                // end; a line break counts whatever comes before it.
                if (before == '.' || before == '!' || before == '?' || before == ';' || c == '\n')
                    sentenceEnd = end;
            }
            end = next;
        }
        std::size_t cut = end;
        if (end < text.size() && !blank(text[end])) {
            if (sentenceEnd != std::string_view::npos)
                cut = sentenceEnd;
            else if (blankAt != std::string_view::npos)
                cut = blankAt;
        }
        // The piece without its trailing blanks; those, up to the next piece, separate them.
        std::size_t pieceEnd = cut;
        while (pieceEnd > at && blank(text[pieceEnd - 1]))
            --pieceEnd;
        const std::size_t next = blanksFrom(cut);
        out.pieces.push_back(text.substr(at, pieceEnd - at));
        out.separators.push_back(text.substr(pieceEnd, next - pieceEnd));
        at = next;
    }
    return out;
}

// A hit moves to the back of the list, the end that store() evicts last. splice() keeps iterators
// valid, so m_index needs no update. The text is copied under the lock, as an eviction may follow.
std::optional<std::pair<std::string, Translator::Clock::duration>> Translator::cached(const std::string& key)
{
    std::lock_guard lock(m_cacheMutex);
    auto found = m_index.find(key);
    if (found == m_index.end())
        return std::nullopt;
    m_lru.splice(m_lru.end(), m_lru, found->second);
    return std::pair { found->second->text, found->second->took };
}

// Evicts from the front until both limits hold: with cacheBytes 1000, 900 in use and 150 to add,
// entries go until at most 850 bytes remain. An entry larger than the whole budget is turned away
// first, so it does not empty the cache.
void Translator::store(const std::string& key, const std::string& text, Clock::duration took)
{
    const std::size_t bytes = key.size() + text.size();
    if (m_options.cacheEntries == 0 || bytes > m_options.cacheBytes)
        return;
    std::lock_guard lock(m_cacheMutex);
    // Two requests can compute the same key if one misses the cache just before the other stores
    // and leaves m_inFlight. A second entry would count its bytes twice and have no place in the
    // index.
    if (m_index.contains(key))
        return;
    while (!m_lru.empty() && (m_lru.size() >= m_options.cacheEntries || m_cacheBytes + bytes > m_options.cacheBytes)) {
        m_cacheBytes -= m_lru.front().key.size() + m_lru.front().text.size();
        m_index.erase(m_lru.front().key);
        m_lru.pop_front();
    }
    m_lru.push_back(CacheEntry { key, text, took });
    m_index.emplace(key, std::prev(m_lru.end()));
    m_cacheBytes += bytes;
}

// Lets one request per account run while up to waitingPerAccount others wait; with 2, a fourth at
// the same time is refused. `refused` is written just in that case, so the caller passes it in as
// false to tell Busy from Timeout. Waiters get no fixed order.
bool Translator::awaitTurn(const std::string& account, Clock::time_point deadline, bool& refused)
{
    std::unique_lock lock(m_turnsMutex);
    Turn& turn = m_turns[account];
    if (!turn.running) {
        turn.running = true;
        return true;
    }
    if (turn.waiting >= m_options.waitingPerAccount) {
        refused = true;
        return false;
    }
    ++turn.waiting;
    // False means the deadline passed with the turn still held, so the holder's endTurn() is left
    // to remove the entry.
    const bool mine = m_turnEnded.wait_until(lock, deadline, [&] { return !m_turns[account].running; });
    Turn& after = m_turns[account];
    --after.waiting;
    if (mine)
        after.running = true;
    return mine;
}

void Translator::endTurn(const std::string& account)
{
    {
        std::lock_guard lock(m_turnsMutex);
        auto it = m_turns.find(account);
        if (it != m_turns.end()) {
            it->second.running = false;
            // Erasing idle entries keeps the map from growing with each account seen; with waiters
            // the entry must stay, as it holds their count.
            if (it->second.waiting == 0)
                m_turns.erase(it);
        }
    }
    // Waiters of different accounts share this condition variable; waking just one could pick the
    // wrong account and leave the freed turn unnoticed.
    m_turnEnded.notify_all();
}

// Borrows a free chain from the hop's pool. The pool mutex is released during the translation, so
// other requests can use the other chains.
PipelineResult Translator::translatePiece(const Hop& hop, std::string_view piece, Clock::time_point deadline)
{
    Chains& pool = *m_pipelines.at(hop);
    std::size_t index = 0;
    {
        std::unique_lock lock(pool.mutex);
        const auto freeOne = [&] {
            auto found = std::find(pool.taken.begin(), pool.taken.end(), false);
            index = static_cast<std::size_t>(found - pool.taken.begin());
            return found != pool.taken.end();
        };
        if (!pool.freed.wait_until(lock, deadline, freeOne))
            return { PipelineStatus::Timeout, {} };
        pool.taken[index] = true;
    }
    PipelineResult result = pool.chains[index]->translate(piece, deadline);
    {
        std::lock_guard lock(pool.mutex);
        pool.taken[index] = false;
    }
    pool.freed.notify_one();
    return result;
}

// A piece goes through the hops in order before the next piece begins. The first failure ends the
// work, and the text translated so far is not returned.
Translation Translator::run(
    std::string_view account, const std::vector<Hop>& hops, std::string_view text, Clock::time_point deadline)
{
    const std::string who(account);
    bool refused = false;
    if (!awaitTurn(who, deadline, refused))
        return { refused ? TranslateStatus::Busy : TranslateStatus::Timeout, {} };
    // Gives the turn back on each return below, including the Busy one. It refers to `who`, which
    // is declared earlier and so outlives it.
    struct EndTurn {
        Translator& self;
        const std::string& who;
        ~EndTurn() { self.endTurn(who); }
    } endTurn { *this, who };

    // Counts itself before comparing, so two threads cannot both take the last place: with a
    // maximum of 4 and 4 running, fetch_add returns 4 and the count is undone. Requests still
    // waiting for their account's turn are not counted.
    if (m_translating.fetch_add(1) >= m_options.maxTranslating) {
        m_translating.fetch_sub(1);
        return { TranslateStatus::Busy, {} };
    }
    Translation result { TranslateStatus::Ok, {} };
    const TextPieces split = splitText(text, m_options.pieceChars);
    std::string joined(split.lead);
    for (std::size_t i = 0; i < split.pieces.size() && result.status == TranslateStatus::Ok; ++i) {
        std::string current(split.pieces[i]);
        for (const auto& hop : hops) {
            PipelineResult step = translatePiece(hop, current, deadline);
            if (step.status != PipelineStatus::Ok || !isCleanUtf8(step.text)) {
                result.status = step.status == PipelineStatus::Timeout ? TranslateStatus::Timeout : TranslateStatus::Unavailable;
                break;
            }
            current = std::move(step.text);
        }
        joined += current;
        joined += split.separators[i];
    }
    m_translating.fetch_sub(1);
    if (result.status == TranslateStatus::Ok)
        result.text = std::move(joined);
    return result;
}

Translation Translator::translate(
    std::string_view account, std::string_view source, std::string_view target, std::string_view text)
{
    const auto started = Clock::now();
    const auto deadline = started + m_options.timeout;
    if (!isCleanUtf8(text))
        return { TranslateStatus::Invalid, {} };
    if (codePoints(text) > kMaxTextChars)
        return { TranslateStatus::TooLong, {} };
    auto hops = route(source, target);
    if (hops.empty())
        return { TranslateStatus::NoPair, {} };
    if (text.empty())
        return { TranslateStatus::Ok, {} };
    // Hits count like translations, or the rate would show which texts someone asked for.
    if (!m_perAccount.tryAcquire(account))
        return { TranslateStatus::Busy, {} };
    // Built from Apertium codes, for example "spa>por", a line break and the text, so requests for
    // pt and pt-PT share an entry.
    const std::string key = hops.front().first + '>' + hops.back().second + '\n' + std::string(text);
    if (auto hit = cached(key)) {
        // If the first translation took 800 ms, a hit waits until 800 ms after its own start, so a
        // quick reply does not reveal that the text was known.
        std::this_thread::sleep_until(started + std::min<Clock::duration>(hit->second, m_options.timeout));
        return { TranslateStatus::Ok, std::move(hit->first), true };
    }

    std::shared_ptr<InFlight> flight;
    bool leader = false;
    {
        std::lock_guard lock(m_flightMutex);
        // Whoever inserts the key leads and does the work; the others hold the shared pointer,
        // which keeps the result alive after the leader erases the key.
        auto [it, fresh] = m_inFlight.try_emplace(key);
        if (fresh)
            it->second = std::make_shared<InFlight>();
        flight = it->second;
        leader = fresh;
    }
    if (!leader) {
        // The same text is being translated for someone else: its answer, no sooner than it cost.
        std::unique_lock lock(flight->mutex);
        if (!flight->done.wait_until(lock, deadline, [&] { return flight->finished; }))
            return { TranslateStatus::Timeout, {} };
        Translation shared = flight->result;
        const auto took = flight->took;
        lock.unlock();
        std::this_thread::sleep_until(started + std::min<Clock::duration>(took, m_options.timeout));
        if (shared.status == TranslateStatus::Ok)
            shared.cached = true;
        return shared;
    }

    Translation result = run(account, hops, text, deadline);
    const auto took = Clock::now() - started;
    // Stored before the key leaves m_inFlight: the other way round, a request arriving in between
    // would find neither and translate again. Failures are not stored.
    if (result.status == TranslateStatus::Ok)
        store(key, result.text, took);
    {
        std::lock_guard lock(m_flightMutex);
        m_inFlight.erase(key);
    }
    {
        std::lock_guard lock(flight->mutex);
        flight->result = result;
        flight->took = took;
        // Set under the mutex that waiters hold while testing it, so the wake-up below cannot fall
        // between their test and their sleep.
        flight->finished = true;
    }
    flight->done.notify_all();
    return result;
}

// A missing field reads as empty, and an empty source or target matches no code, which ends as
// NoPair; a null translator gives the same status. The translation is added for Ok alone.
std::string translateReplyBody(Translator* translator, const form::Fields& fields, std::string_view account)
{
    auto field = [&](std::string_view name) { return form::find(fields, name).value_or(std::string_view()); };
    Translation result;
    if (translator)
        result = translator->translate(account, field("source"), field("target"), field("text"));
    else
        result.status = TranslateStatus::NoPair;
    std::string body;
    form::appendEncoded(body, "status", Translator::statusText(result.status));
    if (result.status == TranslateStatus::Ok)
        form::appendEncoded(body, "translation", result.text);
    return body;
}

} // namespace quillo::web
