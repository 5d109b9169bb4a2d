// Chat delivery with translation on and off, in the same run, on loopback: the real
// quillo-conference relays anna's Spanish messages to bobby, whose QuilloTranslator asks the
// real quillo-web (Apertium) for each one when translation is on. Measures how long each
// original takes from anna's call to bobby's callback (p50, p99) both ways, and how long the
// translation follows. Prints `figure <name> <value> <unit>` lines.
#include "common/SecretFile.h"
#include "model/QuilloEvent.h"
#include "qt/QtConference.h"
#include "qt/QtHttp.h"
#include "platform/PugiXml.h"
#include "shell/ConferenceCallbacks.h"
#include "shell/QuilloRoomJoin.h"
#include "support/qt/QtWait.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"
#include "webservice/QuilloTranslator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts both servers as child processes, registers two accounts over HTTP and joins both clients
// to one room, then drives both from main's event loop. Each run sends a batch of uniquely worded
// messages; send, arrival and translation times are matched by the message text itself, through
// the maps sent and received. The receiving callback is installed once and serves every run, while
// each run gives bob a fresh translator with language pairs offered or withheld. Unreported runs
// come first, then the off and on runs whose p99 values are subtracted.
const std::vector<std::string> kSentences = {
    "Mañana por la mañana mi hermano y yo vamos a la playa",
    "El perro de mi vecino come pescado en la cocina cada día",
    "Nosotros queremos comprar una casa grande cerca del río azul",
    "Mi madre trabaja en el hospital de la ciudad desde enero",
};
constexpr int kMessages = 150;

void figure(const std::string& name, double value, const std::string& unit)
{
    std::printf("figure %s %.3f %s\n", name.c_str(), value, unit.c_str());
    // Flushed at once so that a figure reaches a pipe even if a later step hangs or aborts.
    std::fflush(stdout);
}

// Sorts its own copy, so the caller's vector keeps arrival order, and picks the nearest sample
// without interpolating. With 150 samples, p50 gives 0.5 × 149 + 0.5 = 75, index 75; p99 gives
// 148.01, index 148, the second largest, so a single outlier does not set it.
double percentile(std::vector<double> samples, double p)
{
    // Also keeps size() - 1 from wrapping round on an empty vector.
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::runEventLoopUntil(done, limit, 1ms);
}

UserPtr registerUser(const std::string& web, const std::string& name)
{
    const auto reply = test::HttpClient(web).post("api/register",
        { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", name }, { "realname", "" }, { "tel", "" }, { "adr", "" } });
    auto user = std::make_shared<QuilloUser>(reply.form("id"), name);
    user->token = reply.form("token");
    return user;
}

// Members are destroyed in reverse order: the subscriptions go first, then the translator before
// the http it was built on. Handlers capture the Client by reference, so it must stay in place
// while they are subscribed.
struct Client {
    UserPtr user;
    std::unique_ptr<QuilloRoomJoin> join;
    ConferenceCallbacks callbacks;
    QtHttp http;
    std::unique_ptr<QuilloTranslator> translator;
    bool complete { false };
    Subscriptions subscriptions;
};

} // namespace

int main()
{
    test::ensureQtApplication("bench_chat_delivery");
    char pattern[] = "/tmp/quillo-bench-chat-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::string secret = (dir / "secret").string();
    loadOrCreateSecret(secret);
    test::ServerProcess conferenceServer(
        QUILLO_CONFERENCE_BINARY, { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" });
    std::string rtmp = conferenceServer.url();
    while (rtmp.ends_with('/'))
        rtmp.pop_back();
    test::ServerProcess web(QUILLO_WEB_BINARY,
        { "--db", "sqlite:" + (dir / "web.db").string(), "--log-level", "warn", "serve", "--listen", "127.0.0.1:0",
            "--secret-file", secret, "--rtmp", rtmp, "--login-burst-per-address", "1000", "--translate-warm-up",
            "--translate-burst", "100000" }); // the bench measures delivery, not the per-account limit
    Record configuration;
    if (auto root = PugiXml().parseRoot(test::HttpClient(web.url()).get("xml/data.xml").body)) {
        for (const auto& [name, value] : root->attributes)
            configuration.set(name, value);
    }
    if (configuration["translatePairs"].toText().find("es:en") == std::string::npos) {
        std::cerr << "bench_chat_delivery: no Spanish–English pair (scripts/setup-deps installs apertium-eng-spa)\n";
        return 1;
    }

    QtConference conference { RtmpNetConnection::Options { .connectTimeoutMs = 5000 } };
    const RoomRecord room { { "id", "5" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Bench" },
        { "description", "" } };
    auto enter = [&](Client& client, const std::string& name) {
        client.user = registerUser(web.url(), name);
        client.join = std::make_unique<QuilloRoomJoin>(conference, client.user, room, rtmp);
        client.subscriptions += client.join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE, [&client](const QuilloEvent& e) {
            client.callbacks.bind(e.data()["connection"].as<NetConnection>());
            client.complete = true;
        });
        return spinUntil([&client] { return client.complete; }, 10s);
    };
    Client anna;
    Client bob;
    if (!enter(anna, "anna") || !enter(bob, "bobby")) {
        std::cerr << "bench_chat_delivery: could not enter the room\n";
        return 1;
    }

    std::map<std::string, Clock::time_point> sent;
    std::vector<double> delivery;
    std::vector<double> translationAfter;
    std::map<std::string, Clock::time_point> received;
    bob.subscriptions += bob.callbacks.on<ConferenceCallbackEvent>("receivePublicMsg", [&](const ConferenceCallbackEvent& e) {
        const auto now = Clock::now();
        const std::string text = e.text(1);
        if (auto found = sent.find(text); found != sent.end())
            delivery.push_back(ms(now - found->second));
        received[text] = now;
        if (bob.translator) {
            bob.translator->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_MESSAGE,
                Record { { "fromUser", e.text(0) }, { "msg", text }, { "msgMode", "public" }, { "spracheFrom", e.text(2) },
                    { "spracheFromKZ", e.text(3) }, { "spracheTo", e.text(4) }, { "spracheToKZ", e.text(5) } }));
        }
    });

    auto run = [&](bool translationOn, const std::string& tag, bool report) {
        bob.translator = std::make_unique<QuilloTranslator>(bob.http);
        bob.translator->signIn(bob.user->username, bob.user->token);
        Record config = configuration;
        if (!translationOn)
            config.set("translatePairs", "");
        bob.translator->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_DATA_BASE, config));
        std::size_t translations = 0;
        Subscription counting = bob.translator->on<QuilloEvent>(QuilloTranslator::MESSAGE_TRANSLATED, [&](const QuilloEvent& e) {
            ++translations;
            if (auto found = received.find(e.data()["msg"].toText()); found != received.end())
                translationAfter.push_back(ms(Clock::now() - found->second));
        });
        delivery.clear();
        translationAfter.clear();
        for (int i = 0; i < kMessages; ++i) {
            const std::string text
                = kSentences[static_cast<std::size_t>(i) % kSentences.size()] + " " + tag + std::to_string(i) + ".";
            sent[text] = Clock::now();
            anna.join->connection()->call("send_public", std::nullopt, { "anna", text, "SPANISH", "es", "ENGLISH", "en" });
            test::runEventLoopUntil([] { return false; }, 20ms, 1ms); // 50 messages a second
        }
        spinUntil(
            [&] {
                return delivery.size() == static_cast<std::size_t>(kMessages)
                    && (!translationOn || translations == delivery.size());
            },
            15s);
        const std::string mode = translationOn ? "on" : "off";
        if (!report)
            return 0.0;
        figure("chat_delivery_translation_" + mode + "_p50", percentile(delivery, 0.5), "ms");
        figure("chat_delivery_translation_" + mode + "_p99", percentile(delivery, 0.99), "ms");
        if (translationOn) {
            figure("chat_translations_received", static_cast<double>(translations), "messages");
            figure("chat_translation_after_original_p50", percentile(translationAfter, 0.5), "ms");
            figure("chat_translation_after_original_p99", percentile(translationAfter, 0.99), "ms");
        }
        return percentile(delivery, 0.99);
    };
    run(false, "w", false); // first a pair of runs unreported: connections and chains settle
    run(true, "x", false);
    const double off = run(false, "a", true);
    const double on = run(true, "b", true);
    figure("chat_delivery_p99_on_minus_off", on - off, "ms");
    bob.translator.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
