#include "app/ProbeConference.h"

#include "common/FormCodec.h"
#include "model/QuilloEvent.h"
#include "qt/QtConference.h"
#include "qt/QtXml.h"
#include "shell/QuilloRoomJoin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

namespace quillo {

namespace {

constexpr const char* kProbeFlag = "--probe-conference";
constexpr qint64 kMaxReplyBytes = 1 << 20;

// Runs the event loop until `done` holds or `timeoutMs` passes; false on the time-out.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

struct HttpResult {
    bool ok { false };
    std::string body;
    std::string error;
};

// One GET (no body) or form POST, waited for.
HttpResult fetch(QNetworkAccessManager& network, const std::string& url, const std::optional<std::string>& form,
    int timeoutMs)
{
    QNetworkRequest request { QUrl(QString::fromStdString(url)) };
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = network.post(request, QByteArray::fromStdString(*form));
    } else {
        reply = network.get(request);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
    HttpResult result;
    if (!runUntil([reply] { return reply->isFinished(); }, timeoutMs + 1000)) {
        reply->abort();
        result.error = "no answer from " + url;
        return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = url + ": " + reply->errorString().toStdString();
        return result;
    }
    const QByteArray body = reply->read(kMaxReplyBytes + 1);
    if (body.size() > kMaxReplyBytes) {
        result.error = url + ": the reply is too large";
        return result;
    }
    result.ok = true;
    result.body = body.toStdString();
    return result;
}

std::string firstLineOf(const std::string& path, bool& readable)
{
    std::ifstream in(path);
    readable = static_cast<bool>(in);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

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

bool wantsProbeConference(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kProbeFlag) == 0)
            return true;
    }
    return false;
}

ProbeUsage parseProbeOptions(const std::vector<std::string>& arguments, const char* environmentPassword)
{
    ProbeOptions options;
    std::string passwordFile;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == kProbeFlag)
            continue;
        if (argument == "--password" || argument.starts_with("--password="))
            return { std::nullopt, "a password on the command line is visible to every user of the machine; "
                                   "use --password-file F or QUILLO_PASSWORD" };
        std::string* target = argument == "--service" ? &options.service
            : argument == "--user"                    ? &options.user
            : argument == "--password-file"           ? &passwordFile
            : argument == "--roomid"                  ? &options.roomId
                                                      : nullptr;
        if (!target)
            return { std::nullopt, "unknown option " + argument };
        if (i + 1 >= arguments.size())
            return { std::nullopt, argument + " needs a value" };
        *target = arguments[++i];
    }
    if (options.service.empty())
        return { std::nullopt, "--service URL is needed" };
    if (options.user.empty())
        return { std::nullopt, "--user NAME is needed" };
    if (options.roomId.empty() || options.roomId.find_first_not_of("0123456789") != std::string::npos)
        return { std::nullopt, "--roomid needs a room number" };
    if (!passwordFile.empty()) {
        bool readable = false;
        options.password = firstLineOf(passwordFile, readable);
        if (!readable)
            return { std::nullopt, "cannot read the password file " + passwordFile };
    } else if (environmentPassword) {
        options.password = environmentPassword;
    }
    if (options.password.empty())
        return { std::nullopt, "no password: give --password-file F or set QUILLO_PASSWORD" };
    if (!options.service.ends_with('/'))
        options.service += '/';
    return { options, {} };
}

int probeConference(const ProbeOptions& options, std::ostream& out, std::ostream& err)
{
    QNetworkAccessManager network;

    // The configuration document names the conference server and the login endpoint.
    const HttpResult document = fetch(network, options.service + "xml/data.xml", std::nullopt, options.timeoutMs);
    if (!document.ok) {
        err << "quillo probe: configuration: " << document.error << '\n';
        return ProbeServiceFailed;
    }
    const auto root = QtXml().parseRoot(document.body);
    const std::string* rtmp = root ? root->attribute("rtmp") : nullptr;
    const std::string* logUrl = root ? root->attribute("logURL") : nullptr;
    if (!rtmp || rtmp->empty() || !logUrl || logUrl->empty()) {
        err << "quillo probe: the configuration document names no rtmp or logURL\n";
        return ProbeServiceFailed;
    }

    // The room's record, as the client asks for it at start-up; without one, the id alone.
    RoomRecord room { { "id", options.roomId } };
    const HttpResult roomReply = fetch(network, options.service + "connections/loadroom.php",
        form::encode({ { "roomid", options.roomId } }), options.timeoutMs);
    if (roomReply.ok) {
        const form::DecodeResult fields = form::decode(roomReply.body);
        if (fields.ok() && form::find(fields.fields, "status") == "ok") {
            for (const char* name : { "id", "type", "privacy", "owner", "roomname", "description" }) {
                if (auto value = form::find(fields.fields, name))
                    room.set(name, std::string(*value));
            }
        }
    }

    const HttpResult login = fetch(network, *logUrl,
        form::encode({ { "pseudo", options.user }, { "pass", options.password }, { "peerID", options.user } }),
        options.timeoutMs);
    if (!login.ok) {
        err << "quillo probe: login: " << login.error << '\n';
        return ProbeServiceFailed;
    }
    const form::DecodeResult reply = form::decode(login.body);
    const auto status = reply.ok() ? form::find(reply.fields, "status") : std::nullopt;
    if (status != "ok") {
        err << "quillo probe: login refused (status \"" << std::string(status.value_or("")) << "\")\n";
        return ProbeServiceFailed;
    }
    auto user = std::make_shared<QuilloUser>(std::string(form::find(reply.fields, "id").value_or("")), options.user);
    user->token = std::string(form::find(reply.fields, "token").value_or(""));

    QtConference conference({ .connectTimeoutMs = options.timeoutMs });
    QuilloRoomJoin join(conference, user, room, *rtmp);
    std::optional<std::string> failure;
    bool complete = false;
    auto onComplete = join.addEventListener(QuilloEvent::SERVERCON_COMPLETE, [&complete](const Event&) { complete = true; });
    auto onFailure = join.on<QuilloEvent>(QuilloEvent::NO_NET_CONNECTION,
        [&failure](const QuilloEvent& e) { failure = e.data()["coninfo"].toText(); });
    if (!runUntil([&] { return complete || failure; }, options.timeoutMs + 1000) || (!complete && !failure)) {
        err << "quillo probe: no answer from " << join.connection()->uri() << '\n';
        return ProbeTimedOut;
    }
    if (failure) {
        err << "quillo probe: connect to " << join.connection()->uri() << " failed: " << *failure << '\n';
        return ProbeConnectFailed;
    }
    out << "connected to " << join.connection()->uri() << " as " << user->username << " (id " << user->id
        << ", role " << user->role << ")\n";

    std::optional<Value> participants;
    std::optional<std::string> callError;
    join.connection()->call("getUserList",
        Responder { [&participants](const Value& v) { participants = v; },
            [&callError](const Value& v) { callError = v["code"].toText(); } },
        {});
    runUntil([&] { return participants || callError || failure; }, options.timeoutMs);
    join.connection()->close();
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

int runProbeConference(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const ProbeUsage usage = parseProbeOptions(arguments, std::getenv("QUILLO_PASSWORD"));
    if (!usage.options) {
        std::cerr << "quillo --probe-conference: " << usage.error << "\n"
                  << "usage: quillo --probe-conference --service URL --user NAME "
                     "[--password-file F | env QUILLO_PASSWORD] [--roomid N]\n";
        return ProbeUsageError;
    }
    return probeConference(*usage.options, std::cout, std::cerr);
}

} // namespace quillo
