// Chat translation figures on this machine's Apertium pairs:
//  - latency of a 12-word Spanish sentence into English, warm (chain running) and cold (the
//    chain's first message), p50 and p95, against the `apertium` command run once per message
//    (what a translator without warm chains pays) in the same run;
//  - translations per second on one chain, and per CPU-second of all its processes (per core);
//  - a cache hit against a miss (a hit answers no sooner than the translation it reuses);
//  - a victim's p95 on short lines alone and while another account sends 4,000-character texts
//    at its allowance on the same pair, and their ratio;
//  - what the receiving client adds to the delivery of a chat message with translation on (it
//    decides and starts one request) against off (no pair offered), p50 and p99.
// Prints `figure <name> <value> <unit>` lines.
#include "support/process/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "model/QuilloEvent.h"
#include "platform/Http.h"
#include "web/Translator.h"
#include "webservice/QuilloTranslator.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillo::web::TranslateStatus;
using quillo::web::Translator;
using quillo::web::TranslatorOptions;

// Twelve words each.
const std::vector<std::string> kSentences = {
    "Mañana por la mañana mi hermano y yo vamos a la playa.",
    "El perro de mi vecino come pescado en la cocina cada día.",
    "Nosotros queremos comprar una casa grande cerca del río azul.",
    "Mi madre trabaja en el hospital de la ciudad desde enero.",
    "Los niños juegan en el parque con sus amigos del colegio.",
};

void figure(const std::string& name, double value, const std::string& unit)
{
    std::printf("figure %s %.3f %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return 0;
    auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TranslatorOptions options(std::size_t cacheEntries)
{
    TranslatorOptions o;
    o.cacheEntries = cacheEntries;
    o.burstPerAccount = 1e9;
    o.timeout = std::chrono::seconds(30);
    return o;
}

bool translateOk(Translator& translator, const std::string& text)
{
    auto result = translator.translate("bench", "es", "en", text);
    return result.status == TranslateStatus::Ok && !result.text.empty();
}

// An HTTP port that keeps every request open until the bench fails it.
class HeldRequest final : public quillo::HttpRequest {
public:
    explicit HeldRequest(std::string url)
        : m_url(std::move(url))
    {
    }
    const std::string& url() const override { return m_url; }
    int status() const override { return 0; }
    const std::string& body() const override { return m_body; }
    void cancel() override { }

private:
    std::string m_url;
    std::string m_body;
};

class HeldHttp final : public quillo::Http {
public:
    std::shared_ptr<quillo::HttpRequest> download(const std::string& url) override { return hold(url); }
    std::shared_ptr<quillo::HttpRequest> postForm(const std::string& url, const quillo::FormFields&) override
    {
        return hold(url);
    }
    std::size_t failAll()
    {
        auto held = std::move(m_held);
        for (auto& request : held)
            request->dispatchEvent(quillo::Event(quillo::HttpRequest::IO_ERROR));
        return held.size();
    }

private:
    std::shared_ptr<quillo::HttpRequest> hold(const std::string& url)
    {
        m_held.push_back(std::make_shared<HeldRequest>(url));
        return m_held.back();
    }
    std::vector<std::shared_ptr<quillo::HttpRequest>> m_held;
};

// Microseconds the client spends on each received message, over `count` messages.
std::vector<double> deliveryCost(bool translationOn, int count)
{
    HeldHttp http;
    quillo::QuilloTranslator translator(http);
    translator.signIn("bob", "token");
    translator.dispatchEvent(quillo::QuilloEvent(quillo::QuilloEvent::RECEIVE_DATA_BASE,
        quillo::Record { { "translateURL", "http://127.0.0.1:1/api/translate" },
            { "translatePairs", translationOn ? "es:en,en:es,ca:en,en:ca,es:ca,ca:es" : "" } }));
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    std::size_t asked = 0;
    for (int i = 0; i < count; ++i) {
        quillo::QuilloEvent message(quillo::QuilloEvent::RECEIVE_MESSAGE,
            quillo::Record { { "fromUser", "anna" }, { "msg", kSentences[static_cast<std::size_t>(i) % kSentences.size()] },
                { "msgMode", "public" }, { "spracheFrom", "SPANISH" }, { "spracheFromKZ", "es" }, { "spracheTo", "ENGLISH" },
                { "spracheToKZ", "en" } });
        auto start = Clock::now();
        translator.dispatchEvent(message);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        asked += http.failAll();
    }
    if (translationOn && asked != static_cast<std::size_t>(count))
        std::cerr << "translation on, but only " << asked << " of " << count << " messages were asked for\n";
    return samples;
}

} // namespace

int main()
{
    const std::filesystem::path modes = TranslatorOptions {}.modesDirectory;
    if (!std::filesystem::exists(modes / "spa-eng.mode")) {
        std::cerr << "bench_translation: apertium-eng-spa is not installed (scripts/setup-deps installs it)\n";
        return 1;
    }

    // Cold: a fresh chain's first message, several times.
    std::vector<double> cold;
    for (int round = 0; round < 5; ++round) {
        Translator translator(options(0));
        auto start = Clock::now();
        if (!translateOk(translator, kSentences[static_cast<std::size_t>(round) % kSentences.size()]))
            return 1;
        cold.push_back(millisSince(start));
    }
    figure("translation_cold_p50", percentile(cold, 0.5), "ms");
    figure("translation_cold_p95", percentile(cold, 0.95), "ms");

    // Warm, without the cache; then the rate of one chain and its CPU cost.
    {
        Translator translator(options(0));
        translateOk(translator, kSentences[0]);
        std::vector<double> warm;
        for (int i = 0; i < 200; ++i) {
            auto start = Clock::now();
            if (!translateOk(translator, kSentences[static_cast<std::size_t>(i) % kSentences.size()]))
                return 1;
            warm.push_back(millisSince(start));
        }
        figure("translation_warm_p50", percentile(warm, 0.5), "ms");
        figure("translation_warm_p95", percentile(warm, 0.95), "ms");

        // The `apertium` command once per message, the same sentences.
        std::vector<double> oneShot;
        const auto input = std::filesystem::temp_directory_path() / ("quillo-bench-sentence-" + std::to_string(::getpid()));
        for (int i = 0; i < 10; ++i) {
            std::ofstream(input) << kSentences[static_cast<std::size_t>(i) % kSentences.size()] << "\n";
            auto start = Clock::now();
            if (!quillo::test::runToEnd({ "apertium", "-u", "spa-eng", input.string() }).code)
                return 1;
            oneShot.push_back(millisSince(start));
        }
        std::filesystem::remove(input);
        figure("apertium_command_p50", percentile(oneShot, 0.5), "ms");
        figure("apertium_command_vs_warm_p50", percentile(oneShot, 0.5) / percentile(warm, 0.5), "x");
    }
    {
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        std::size_t done = 0;
        double seconds = 0;
        {
            Translator translator(options(0));
            translateOk(translator, kSentences[0]);
            auto start = Clock::now();
            while (Clock::now() - start < std::chrono::seconds(3)) {
                if (!translateOk(translator, kSentences[done % kSentences.size()]))
                    return 1;
                ++done;
            }
            seconds = millisSince(start) / 1000.0;
        } // the chain ends here, so its processes' CPU time is counted below
        const double cpu = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) + (cpuSeconds(RUSAGE_SELF) - selfBefore);
        figure("translations_per_second_one_chain", static_cast<double>(done) / seconds, "1/s");
        figure("translations_per_cpu_second", static_cast<double>(done) / cpu, "1/s");
    }

    // A cache hit: answered no sooner than the translation it reuses took, so against a miss.
    {
        Translator translator(options(4096));
        std::vector<double> misses, hits;
        for (int i = 0; i < 20; ++i) {
            const std::string text = kSentences[static_cast<std::size_t>(i) % kSentences.size()] + " " + std::to_string(i);
            auto start = Clock::now();
            translator.translate("writer", "es", "en", text);
            misses.push_back(millisSince(start));
            start = Clock::now();
            if (!translator.translate("guesser", "es", "en", text).cached)
                return 1;
            hits.push_back(millisSince(start));
        }
        figure("translation_cache_hit_p50", percentile(hits, 0.5), "ms");
        figure("translation_cache_hit_vs_miss_p50", percentile(hits, 0.5) / percentile(misses, 0.5), "x");
    }

    // A victim's short lines while another account sends 4,000-character texts as fast as its
    // client may (four at once, each as soon as the last answer came), on the same pair.
    {
        const std::string victimText = "The dog of my neighbour eats fish in the kitchen every day.";
        // Each run as an account of its own, within its allowance.
        auto victimRun = [&](Translator& translator, const std::string& account, int count) {
            std::vector<double> samples;
            for (int i = 0; i < count; ++i) {
                auto start = Clock::now();
                const auto result = translator.translate(account, "en", "es", victimText + " " + std::to_string(i));
                samples.push_back(result.status == TranslateStatus::Ok ? millisSince(start) : 1e9);
            }
            return samples;
        };
        std::string longText;
        while (longText.size() + 40 <= 4000)
            longText += "The weather is fine and we walk home. ";
        TranslatorOptions o = options(0);
        o.burstPerAccount = 60; // the service's own allowance
        o.timeout = std::chrono::seconds(3);
        Translator translator(o);
        translator.warmUp();
        victimRun(translator, "warm-up", 3);
        const auto alone = victimRun(translator, "victim-alone", 40);
        std::atomic<bool> stop { false };
        std::atomic<int> hogAnswers { 0 };
        std::vector<std::thread> hog;
        for (int t = 0; t < 4; ++t) {
            hog.emplace_back([&, t] {
                for (int n = 0; !stop; ++n) {
                    if (translator.translate("hog", "en", "es", longText + std::to_string(t * 100000 + n)).status
                        == TranslateStatus::Ok)
                        ++hogAnswers;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // over its rate: the client backs off
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto beside = victimRun(translator, "victim-beside", 40);
        stop = true;
        for (auto& thread : hog)
            thread.join();
        figure("translation_victim_alone_p95", percentile(alone, 0.95), "ms");
        figure("translation_victim_beside_long_texts_p95", percentile(beside, 0.95), "ms");
        figure("translation_victim_beside_vs_alone_p95", percentile(beside, 0.95) / percentile(alone, 0.95), "x");
        figure("translation_long_texts_answered", hogAnswers.load(), "texts");
    }

    // The receiving client: translation on against off, per delivered message.
    auto off = deliveryCost(false, 20000);
    auto on = deliveryCost(true, 20000);
    figure("client_delivery_added_off_p99", percentile(off, 0.99), "us");
    figure("client_delivery_added_on_p50", percentile(on, 0.5), "us");
    figure("client_delivery_added_on_p99", percentile(on, 0.99), "us");
    return 0;
}
