#include "web/Translator.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <spdlog/spdlog.h>

#include "common/Text.h"
#include "web/WebService.h"

namespace quillo::web {

namespace {

// The codes of the client's language table with their ISO 639-3 codes, as Apertium names its
// languages. "pt" is accepted beside "pt-PT".
constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
    { "af", "afr" }, { "sq", "sqi" }, { "am", "amh" }, { "ar", "ara" }, { "hy", "hye" }, { "az", "aze" },
    { "eu", "eus" }, { "be", "bel" }, { "bn", "ben" }, { "bh", "bih" }, { "bg", "bul" }, { "my", "mya" },
    { "ca", "cat" }, { "chr", "chr" }, { "zh", "zho" }, { "zh-CN", "zho" }, { "zh-TW", "zho" }, { "hr", "hrv" },
    { "cs", "ces" }, { "da", "dan" }, { "dv", "div" }, { "nl", "nld" }, { "en", "eng" }, { "eo", "epo" },
    { "tl", "tgl" }, { "fi", "fin" }, { "fr", "fra" }, { "gl", "glg" }, { "ka", "kat" }, { "de", "deu" },
    { "el", "ell" }, { "gn", "grn" }, { "gu", "guj" }, { "iw", "heb" }, { "hi", "hin" }, { "hu", "hun" },
    { "is", "isl" }, { "id", "ind" }, { "iu", "iku" }, { "ga", "gle" }, { "it", "ita" }, { "ja", "jpn" },
    { "kn", "kan" }, { "kk", "kaz" }, { "km", "khm" }, { "ko", "kor" }, { "ku", "kur" }, { "ky", "kir" },
    { "lo", "lao" }, { "lv", "lav" }, { "lt", "lit" }, { "mk", "mkd" }, { "ms", "msa" }, { "ml", "mal" },
    { "mt", "mlt" }, { "mr", "mar" }, { "mn", "mon" }, { "ne", "nep" }, { "no", "nob" }, { "or", "ori" },
    { "ps", "pus" }, { "fa", "fas" }, { "pl", "pol" }, { "pt-PT", "por" }, { "pt", "por" }, { "pa", "pan" },
    { "ro", "ron" }, { "ru", "rus" }, { "sa", "san" }, { "sr", "srp" }, { "sd", "snd" }, { "si", "sin" },
    { "sk", "slk" }, { "sl", "slv" }, { "es", "spa" }, { "sw", "swa" }, { "sv", "swe" }, { "tg", "tgk" },
    { "ta", "tam" }, { "te", "tel" }, { "th", "tha" }, { "bo", "bod" }, { "tr", "tur" }, { "uk", "ukr" },
    { "ur", "urd" }, { "uz", "uzb" }, { "ug", "uig" }, { "vi", "vie" }, { "cy", "cym" }, { "yi", "yid" },
};

constexpr std::string_view kEnglish = "eng";

bool lowerLetters(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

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
        m_pipelines.emplace(std::pair { source, target }, std::make_unique<TranslationPipeline>(entry.path()));
    }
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

void Translator::warmUp()
{
    for (auto& [pair, pipeline] : m_pipelines) {
        if (!pipeline->start())
            spdlog::warn("translation: {}-{} does not start", pair.first, pair.second);
    }
}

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

bool Translator::canTranslate(std::string_view source, std::string_view target) const { return !route(source, target).empty(); }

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
    case TranslateStatus::Ok: return "ok";
    case TranslateStatus::NoPair: return "nopair";
    case TranslateStatus::TooLong: return "toolong";
    case TranslateStatus::Invalid: return "invalid";
    case TranslateStatus::Busy: return "busy";
    case TranslateStatus::Timeout: return "timeout";
    case TranslateStatus::Unavailable: return "unavailable";
    }
    return "unavailable";
}

std::optional<std::string> Translator::cached(const std::string& key)
{
    std::lock_guard lock(m_cacheMutex);
    auto found = m_index.find(key);
    if (found == m_index.end())
        return std::nullopt;
    m_lru.splice(m_lru.end(), m_lru, found->second);
    return found->second->second;
}

void Translator::store(const std::string& key, const std::string& text)
{
    const std::size_t bytes = key.size() + text.size();
    if (m_options.cacheEntries == 0 || bytes > m_options.cacheBytes)
        return;
    std::lock_guard lock(m_cacheMutex);
    if (m_index.contains(key))
        return;
    while (!m_lru.empty() && (m_lru.size() >= m_options.cacheEntries || m_cacheBytes + bytes > m_options.cacheBytes)) {
        m_cacheBytes -= m_lru.front().first.size() + m_lru.front().second.size();
        m_index.erase(m_lru.front().first);
        m_lru.pop_front();
    }
    m_lru.emplace_back(key, text);
    m_index.emplace(key, std::prev(m_lru.end()));
    m_cacheBytes += bytes;
}

Translation Translator::translate(std::string_view account, std::string_view source, std::string_view target, std::string_view text)
{
    const auto deadline = Clock::now() + m_options.timeout;
    if (!isCleanUtf8(text))
        return { TranslateStatus::Invalid, {} };
    if (codePoints(text) > kMaxTextChars)
        return { TranslateStatus::TooLong, {} };
    auto hops = route(source, target);
    if (hops.empty())
        return { TranslateStatus::NoPair, {} };
    if (text.empty())
        return { TranslateStatus::Ok, {} };
    const std::string key = hops.front().first + '>' + hops.back().second + '\n' + std::string(text);
    if (auto hit = cached(key))
        return { TranslateStatus::Ok, std::move(*hit), true };
    // Only real work counts against the account: a public message that every reader asks for
    // is translated once and costs the others a cache hit.
    if (!m_perAccount.tryAcquire(account))
        return { TranslateStatus::Busy, {} };

    if (m_translating.fetch_add(1) >= m_options.maxTranslating) {
        m_translating.fetch_sub(1);
        return { TranslateStatus::Busy, {} };
    }
    std::string current(text);
    Translation result { TranslateStatus::Ok, {} };
    for (const auto& hop : hops) {
        PipelineResult step = m_pipelines.at(hop)->translate(current, deadline);
        if (step.status != PipelineStatus::Ok || !isCleanUtf8(step.text)) {
            result.status = step.status == PipelineStatus::Timeout ? TranslateStatus::Timeout : TranslateStatus::Unavailable;
            break;
        }
        current = std::move(step.text);
    }
    m_translating.fetch_sub(1);
    if (result.status != TranslateStatus::Ok)
        return result;
    store(key, current);
    result.text = std::move(current);
    return result;
}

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
