/*
 * Decides which chat messages are worth translating, posts those to the service and passes on the
 * usable answers. Configuration and language events set the address, the offered pairs and the
 * target language, and request() tests every message against that state. Live messages go through
 * received(), one event per translation; a page of kept lines goes through translateAll(), which
 * calls back once with the whole page. Both build their fields with request(), so signIn() has to
 * come first for the token and the user's own name to be known.
 */
#include "webservice/QuilloTranslator.h"

#include "common/Text.h"

#include <algorithm>

namespace quillo {

QuilloTranslator::QuilloTranslator(Http& http)
    : m_poster(http)
{
    // The translator listens on itself: these events take effect when they are dispatched to this
    // object.
    m_own += on<QuilloEvent>(
        QuilloEvent::RECEIVE_DATA_BASE, [this](const QuilloEvent& event) { configure(event.data().asRecord()); });
    m_own += on<QuilloEvent>(
        QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, [this](const QuilloEvent& event) { chooseLanguage(event.data().asRecord()); });
    m_own
        += on<QuilloEvent>(QuilloEvent::RECEIVE_MESSAGE, [this](const QuilloEvent& event) { received(event.data().asRecord()); });
}

void QuilloTranslator::signIn(std::string username, std::string token)
{
    m_username = std::move(username);
    m_token = std::move(token);
}

bool QuilloTranslator::canTranslate(const std::string& source, const std::string& target) const
{
    // Direction counts: "es:en" alone does not allow en to es.
    return m_pairs.contains({ source, target });
}

List QuilloTranslator::sourcesFor(const std::string& target) const
{
    List sources;
    // The set is sorted by source first and holds each pair once, so the codes come out in order
    // and without repeats.
    for (const auto& [from, to] : m_pairs) {
        if (to == target)
            sources.push_back(Value(from));
    }
    return sources;
}

QuilloTranslator::Pairs QuilloTranslator::parsePairs(std::string_view text)
{
    Pairs pairs;
    std::size_t start = 0;
    while (start < text.size() && pairs.size() < kMaxPairs) {
        // The last entry has no comma after it: find gives npos, min turns that into the text's
        // size, and start then moves past the end and stops the loop.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        const auto colon = pair.find(':');
        // Both sides of the first colon must be non-empty: from "es:en,:en,ca:" only es to en is
        // kept. Spaces are not trimmed.
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < pair.size())
            pairs.emplace(std::string(pair.substr(0, colon)), std::string(pair.substr(colon + 1)));
        start = end + 1;
    }
    return pairs;
}

void QuilloTranslator::configure(const Record& configuration)
{
    // Every document replaces what the last one said; one without the two attributes offers nothing.
    m_url = configuration["translateURL"].toText();
    m_pairs = parsePairs(configuration["translatePairs"].toText());
    announce();
}

void QuilloTranslator::chooseLanguage(const Record& payload)
{
    const std::string code = payload["LanguageKZ"].toText();
    // The language starts as "en", so choosing "en" first changes nothing and announces nothing.
    if (code.empty() || code == m_languageKZ)
        return;
    m_languageKZ = code;
    announce();
}

Record QuilloTranslator::translatable() const
{
    return Record { { "LanguageKZ", m_languageKZ }, { "sources", sourcesFor(m_languageKZ) } };
}

void QuilloTranslator::announce()
{
    dispatchEvent(QuilloEvent(TRANSLATABLE_LANGUAGES, translatable()));
}

std::optional<FormFields> QuilloTranslator::request(const Record& message) const
{
    const std::string fromUser = message["fromUser"].toText();
    const std::string text = message["msg"].toText();
    const std::string source = message["spracheFromKZ"].toText();
    const std::string target = m_languageKZ;
    // The cheap refusals come together here; a text of exactly kMaxTextChars code points is still
    // sent.
    if (m_url.empty() || fromUser == m_username || text.empty() || codePoints(text) > kMaxTextChars || source == target
        || !canTranslate(source, target))
        return std::nullopt;
    return FormFields { { "source", source }, { "target", target }, { "text", text }, { "token", m_token } };
}

void QuilloTranslator::translateAll(List lines, Translated done)
{
    struct Batch {
        List lines;
        std::size_t waiting { 0 };
        Translated done;
    };
    // Shared by all the reply handlers, because the answers may arrive after this call has
    // returned.
    auto batch = std::make_shared<Batch>(Batch { std::move(lines), 0, std::move(done) });
    std::vector<std::pair<std::size_t, FormFields>> asks;
    for (std::size_t i = 0; i < batch->lines.size(); ++i) {
        if (!batch->lines[i].isRecord())
            continue;
        if (auto fields = request(batch->lines[i].asRecord()))
            asks.emplace_back(i, std::move(*fields));
    }
    // The full count is set before the first post, so an early answer cannot bring it to zero
    // while other requests are still to be sent.
    batch->waiting = asks.size();
    if (asks.empty())
        return batch->done(std::move(batch->lines));
    // Runs once per request, answered or failed. With two requests the count goes 2, 1, 0, and the
    // last one hands over the page.
    auto answered = [batch] {
        if (--batch->waiting == 0)
            batch->done(std::move(batch->lines));
    };
    for (auto& [index, fields] : asks) {
        m_poster.post(
            m_url, fields,
            [batch, answered, at = index](const Record& reply) {
                const Value& translation = reply["translation"];
                Record line = batch->lines[at].asRecord();
                // An answer equal to the original text adds nothing, so the line stays as it was.
                if (reply["status"] == "ok" && translation.isText() && !translation.asText().empty()
                    && translation.asText() != line["msg"].toText()) {
                    line.set("translation", translation);
                    line.set("note", "translated from " + line["spracheFrom"].toText());
                    batch->lines[at] = std::move(line);
                }
                // Called for refused answers too; without it the count would never reach zero and
                // the page would not be delivered.
                answered();
            },
            answered);
    }
}

void QuilloTranslator::received(const Record& message)
{
    auto fields = request(message);
    // With 16 requests under way the next message is dropped, not queued.
    if (!fields || m_poster.inFlight() >= kMaxInFlight)
        return;
    Record original = message;
    // No failure handler is given, so a failed request leaves the original message standing alone.
    m_poster.post(m_url, *fields,
        [this, original = std::move(original)](const Record& reply) {
            const Value& translation = reply["translation"];
            if (reply["status"] != "ok" || !translation.isText() || translation.asText().empty()
                || translation.asText() == original["msg"].toText())
                return;
            Record result;
            result.set("fromUser", original["fromUser"]);
            result.set("msg", original["msg"]);
            result.set("msgMode", original["msgMode"]);
            result.set("spracheFrom", original["spracheFrom"]);
            result.set("spracheFromKZ", original["spracheFromKZ"]);
            result.set("translation", translation);
            result.set("note", "translated from " + original["spracheFrom"].toText());
            dispatchEvent(QuilloEvent(MESSAGE_TRANSLATED, std::move(result)));
        });
}

} // namespace quillo
