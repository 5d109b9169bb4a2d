#pragma once
// QuilloTranslator: asks the web service to translate received chat messages into the user's own
// language. The conference delivers every message at once and untouched; when the message's
// source language differs from the language the user chose in the language panel and the
// service offers that pair, one form POST goes to `translateURL` (token included) and a good
// answer becomes MESSAGE_TRANSLATED, which the shell forwards to the chat board. Anything else
// (no pair, a failed or slow request, a refusal) raises nothing: the original stands alone.
//
// Served: RECEIVE_DATA_BASE (the configuration record: `translateURL`, `translatePairs` as
// "es:en,ca:en,..."), RECEIVE_TRANSLATE_FROM_LIST (the user's language: `Language`,
// `LanguageKZ`), RECEIVE_MESSAGE (a received message, as the chat board gets it).
// Emitted (model/TranslationEvents.h): MESSAGE_TRANSLATED for each translation;
// TRANSLATABLE_LANGUAGES whenever the user's language or the offered pairs change.

#include "model/EventDispatcher.h"
#include "model/QuilloEvent.h"
#include "model/TranslationEvents.h"
#include "webservice/FormPoster.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quillo {

class QuilloTranslator final : public EventDispatcher, public Object {
public:
    static constexpr const char* MESSAGE_TRANSLATED = TranslationEvents::MESSAGE_TRANSLATED;
    static constexpr const char* TRANSLATABLE_LANGUAGES = TranslationEvents::TRANSLATABLE_LANGUAGES;
    // Requests under way at once; messages beyond stay untranslated.
    static constexpr std::size_t kMaxInFlight = 16;
    static constexpr std::size_t kMaxTextChars = 4000;

    explicit QuilloTranslator(Http& http);

    // The signed-in user: their own messages are never translated; the token goes with each request.
    void signIn(std::string username, std::string token);

    const std::string& language() const { return m_languageKZ; }
    bool canTranslate(const std::string& source, const std::string& target) const;
    // The codes that can be translated to `target`, in code order.
    List sourcesFor(const std::string& target) const;
    // What TRANSLATABLE_LANGUAGES carries now: {LanguageKZ, sources}.
    Record translatable() const;

    // A page of kept chat lines (records as the chat board gets them: fromUser, msg,
    // spracheFrom, spracheFromKZ): the same lines to `done`, once, each translatable one with
    // `translation` and `note` added as MESSAGE_TRANSLATED has them, once every request is
    // answered (a failed or refused one leaves its line alone). At once when nothing is asked.
    using Translated = std::function<void(List lines)>;
    void translateAll(List lines, Translated done);

    using Pairs = std::set<std::pair<std::string, std::string>>;
    // "es:en,ca:en": well-formed entries only, at most kMaxPairs of them.
    static Pairs parsePairs(std::string_view text);
    static constexpr std::size_t kMaxPairs = 100000;

private:
    void configure(const Record& configuration);
    void chooseLanguage(const Record& payload);
    void received(const Record& message);
    void announce();
    // Whether `message` is one to ask for, and its request's fields.
    std::optional<FormFields> request(const Record& message) const;

    FormPoster m_poster;
    std::string m_url;
    Pairs m_pairs;
    std::string m_languageKZ { "en" };
    std::string m_username;
    std::string m_token;
    Subscriptions m_own;
};

} // namespace quillo
