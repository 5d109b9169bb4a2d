/*
 * Signs in to the service and enters a conference room, with each network step blocking on a local
 * event loop until its answer or a time-out. The configuration document supplies the conference
 * and login addresses, the login reply supplies the user's id and token, and the join connects
 * with both. The participant list is then asked for over that connection. The first step to fail
 * decides the exit status, except the room lookup, which falls back to the bare room id.
 */
#include "app/ProbeConference.h"

#include "common/ConferenceNames.h"
#include "model/QuilloEvent.h"
#include "qt/QtConference.h"
#include "qt/QtHttp.h"
#include "platform/PugiXml.h"
#include "shell/QuilloRoomJoin.h"
#include "webservice/FormPoster.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

namespace quillo {

namespace {

// Runs the event loop until `done` holds or `timeoutMs` passes; false on the time-out.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns at once, without turning the event loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    // The callbacks being waited for only set flags and know nothing of this loop, so a 5 ms poll
    // looks at the flags and ends it.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is the receiver, so a shot still pending when the loop is destroyed goes nowhere.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    // Asked again rather than remembering which timer fired: a condition met just as the time runs
    // out still counts as met.
    return done();
}

// The body stays empty unless ok is true.
struct Download {
    bool ok { false };
    std::string body;
};

Download download(Http& http, const std::string& url, int timeoutMs)
{
    auto request = http.download(url);
    // Three states: empty while the request runs, then true or false once it has ended.
    std::optional<bool> outcome;
    // Declared after outcome, so it is destroyed before the value its listeners refer to.
    Subscriptions subscriptions;
    subscriptions += request->addEventListener(HttpRequest::COMPLETE, [&outcome](const Event&) { outcome = true; });
    subscriptions += request->addEventListener(HttpRequest::IO_ERROR, [&outcome](const Event&) { outcome = false; });
    if (!runUntil([&outcome] { return outcome.has_value(); }, timeoutMs))
        request->cancel();
    return { outcome.value_or(false), outcome.value_or(false) ? request->body() : std::string() };
}

// One form POST, waited for: the decoded reply, or nothing.
std::optional<Record> post(FormPoster& poster, const std::string& url, const FormFields& fields, int timeoutMs)
{
    std::optional<Record> reply;
    bool failed = false;
    poster.post(
        url, fields, [&reply](const Record& r) { reply = r; }, [&failed] { failed = true; });
    runUntil([&] { return reply || failed; }, timeoutMs);
    // Empty after a reported failure and after a time-out alike; callers report both as no answer.
    return reply;
}

std::string firstLineOf(const std::string& path, bool& readable)
{
    std::ifstream in(path);
    // Taken before the read, so an empty file counts as readable and gives an empty line, while a
    // file that cannot be opened is told apart.
    readable = static_cast<bool>(in);
    std::string line;
    std::getline(in, line);
    // getline removes only the line feed. A file with Windows line ends gives "abc\r" here, and
    // the carriage return would otherwise become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Prints the count, then a line for each entry: key 3 with the field name=anna becomes "  3:
// name=anna".
void printParticipants(std::ostream& out, const Value& list)
{
    out << "participants: " << list.asRecord().size() << '\n';
    for (const auto& [key, entry] : list.asRecord()) {
        out << "  " << key << ':';
        for (const auto& [field, value] : entry.asRecord())
            out << ' ' << field << '=' << value.toText();
        out << '\n';
    }
}

} // namespace

ProbeUsage probeOptions(const CommandLine& commandLine, const char* environmentPassword)
{
    ProbeOptions options;
    options.service = commandLine.service;
    options.user = commandLine.user;
    options.roomId = commandLine.roomId.value_or("1");
    if (options.user.empty())
        return { std::nullopt, "--user NAME is needed" };
    // A password file wins over the environment. If it cannot be read, that is an error and the
    // environment is not tried instead.
    if (!commandLine.passwordFile.empty()) {
        bool readable = false;
        options.password = firstLineOf(commandLine.passwordFile, readable);
        if (!readable)
            return { std::nullopt, "cannot read the password file " + commandLine.passwordFile };
    } else if (environmentPassword) {
        options.password = environmentPassword;
    }
    // Catches an empty first line in the file as well as an unset or empty variable.
    if (options.password.empty())
        return { std::nullopt, "no password: give --password-file F or set QUILLO_PASSWORD" };
    return { options, {} };
}

int probeConference(const ProbeOptions& options, std::ostream& out, std::ostream& err)
{
    QtHttp http;
    PugiXml xml;
    FormPoster poster(http);

    // The configuration document names the conference server and the login endpoint.
    const std::string documentUrl = options.service + "xml/data.xml";
    const Download document = download(http, documentUrl, options.timeoutMs);
    if (!document.ok) {
        err << "quillo probe: configuration: no document from " << documentUrl << '\n';
        return ProbeServiceFailed;
    }
    const auto root = xml.parseRoot(document.body);
    const std::string* rtmp = root ? root->attribute("rtmp") : nullptr;
    const std::string* logUrl = root ? root->attribute("logURL") : nullptr;
    // Both addresses are checked here because they are dereferenced without a test further down.
    if (!rtmp || rtmp->empty() || !logUrl || logUrl->empty()) {
        err << "quillo probe: the configuration document names no rtmp or logURL\n";
        return ProbeServiceFailed;
    }

    // The room's record, as the client asks for it at start-up; without one, the id alone.
    RoomRecord room { { "id", options.roomId } };
    if (auto reply
        = post(poster, options.service + "connections/loadroom.php", { { "roomid", options.roomId } }, options.timeoutMs);
        reply && (*reply)["status"] == "ok") {
        // Only fields the reply has are copied, so a reply without an id leaves the one from the
        // command line in place.
        for (const char* name : { "id", "type", "privacy", "owner", "roomname", "description" }) {
            if (reply->has(name))
                room.set(name, (*reply)[name]);
        }
    }

    // The user name is sent twice, as the pseudo and as the peerID.
    const auto login = post(poster, *logUrl,
        { { "pseudo", options.user }, { "pass", options.password }, { "peerID", options.user } }, options.timeoutMs);
    if (!login) {
        err << "quillo probe: login: no answer from " << *logUrl << '\n';
        return ProbeServiceFailed;
    }
    if ((*login)["status"] != "ok") {
        err << "quillo probe: login refused (status \"" << (*login)["status"].toText() << "\")\n";
        return ProbeServiceFailed;
    }
    // The id and token come from the login reply, the name from the command line. The join shares
    // this object, and the connected line below reads it again.
    auto user = std::make_shared<QuilloUser>((*login)["id"].toText(), options.user);
    user->token = (*login)["token"].toText();

    QtConference conference({ .connectTimeoutMs = options.timeoutMs });
    QuilloRoomJoin join(conference, user, room, *rtmp);
    std::optional<std::string> failure;
    bool complete = false;
    auto onComplete = join.addEventListener(QuilloEvent::SERVERCON_COMPLETE, [&complete](const Event&) { complete = true; });
    auto onFailure = join.on<QuilloEvent>(
        QuilloEvent::NO_NET_CONNECTION, [&failure](const QuilloEvent& e) { failure = e.data()["coninfo"].toText(); });
    // Waits a second longer than the connection's own limit: with the default 20000 ms this loop
    // gives up at 21000. A time-out that the connection reports itself can so arrive first and end
    // as a connect failure with its code.
    if (!runUntil([&] { return complete || failure; }, options.timeoutMs + 1000)) {
        err << "quillo probe: no answer from " << join.connection()->uri() << '\n';
        return ProbeTimedOut;
    }
    if (failure) {
        err << "quillo probe: connect to " << join.connection()->uri() << " failed: " << *failure << '\n';
        return ProbeConnectFailed;
    }
    out << "connected to " << join.connection()->uri() << " as " << user->username << " (id " << user->id << ", role "
        << user->role << ")\n";

    std::optional<Value> participants;
    std::optional<std::string> callError;
    join.connection()->call(std::string(quillo::conference::call::getUserList),
        Responder { [&participants](const Value& v) { participants = v; },
            [&callError](const Value& v) { callError = v["code"].toText(); } },
        {});
    // No failure was set when this wait began, so one seen now means the connection ended after it
    // had been made.
    runUntil([&] { return participants || callError || failure; }, options.timeoutMs);
    join.connection()->close();
    // Looked at first, so a list that arrived is printed even if a failure came in during the same
    // wait.
    if (participants) {
        printParticipants(out, *participants);
        return ProbeListed;
    }
    if (failure) {
        err << "quillo probe: the connection ended: " << *failure << '\n';
        return ProbeConnectFailed;
    }
    if (callError) {
        err << "quillo probe: getUserList failed: " << *callError << '\n';
        return ProbeConnectFailed;
    }
    err << "quillo probe: no answer to getUserList\n";
    return ProbeTimedOut;
}

int runProbeConference(int argc, char** argv, const CommandLine& commandLine)
{
    // Must exist before any event loop runs, and as the first local it outlives everything the
    // probe creates.
    QCoreApplication app(argc, argv);
    // getenv gives null for an unset variable, which probeOptions accepts as no password from
    // there.
    const ProbeUsage usage = probeOptions(commandLine, std::getenv("QUILLO_PASSWORD"));
    if (!usage.options) {
        std::cerr << "quillo --probe-conference: " << usage.error << "\n"
                  << "usage: quillo --probe-conference --service URL --user NAME "
                     "[--password-file F | env QUILLO_PASSWORD] [--roomid N]\n";
        return ProbeUsageError;
    }
    return probeConference(*usage.options, std::cout, std::cerr);
}

} // namespace quillo
