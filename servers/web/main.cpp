// quillo-web: the web service (serve) and its administration commands (add-user, add-room,
// list-rooms, set-room-video, backup, restore, …). Every flag may also come from a config file
// given with --config (startup/CommandLine.h: the same names, the command line wins).
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include "common/SecretFile.h"
#include "common/SystemdNotify.h"
#include "startup/CommandLine.h"
#include "startup/Descriptors.h"
#include "startup/Duration.h"
#include "startup/ListenAddress.h"
#include "startup/LogFormat.h"
#include "web/Backup.h"
#include "web/HttpServer.h"
#include "web/Storage.h"
#include "web/WebService.h"

namespace {

using namespace quillo::web;
namespace startup = quillo::startup;

// The same name goes to the command-line reader, the logging setup and both announce calls, so
// messages from these places agree.
constexpr const char* kProgram = "quillo-web";

// Holds what one reading of the command line and config file produced. The options write into
// plain numbers and strings here, and finishSettings then copies some of them into the typed
// members such as loginLimits and translation. The initialisers are the program's defaults, and
// capture_default_str shows them in the help, so a default is changed here and nowhere else.
struct Settings {
    startup::CommonSettings common;
    std::string listen { "127.0.0.1:8080" };
    std::string db { "sqlite:var/quillo.db" };
    std::string secretFile { "var/secret" };
    std::string publicBase;
    std::string rtmp { "rtmp://127.0.0.1:1935/quillo" };
    std::string downloadLink;
    std::string tlsCert;
    std::string tlsKey;
    std::string nodeId;
    double idleSeconds { 30 };
    double tlsHandshakeSeconds { 10 };
    std::string sqliteSync { "full" };
    int ioThreads { 2 };
    int workers { 8 };
    std::size_t maxConnections { 10000 };
    std::size_t maxConnectionsPerAddress { 256 };
    std::string status;
    int hashSlots { 4 };
    int dbConnections { 8 };
    double cacheSeconds { 1 };
    int historyDays { 30 };
    LoginLimits loginLimits;
    // Takes its starting value from loginLimits, which therefore has to be declared above it:
    // members are initialised in declaration order. The option parser fills this plain count of
    // seconds, and finishSettings writes it back into loginLimits.refillPerName.
    double loginRefillPerName { loginLimits.refillPerName.count() };
    double loginRefillPerAddress { loginLimits.refillPerAddress.count() };
    TranslatorOptions translation;
    // Copied from the translator's own default, so translation must stay declared before this
    // member and before translateRefill. Setting translation.modesDirectory directly has no
    // lasting effect, because finishSettings overwrites it with this string.
    std::string modesDirectory { translation.modesDirectory.string() };
    double translateTimeoutSeconds { 3 };
    double translateRefill { translation.refillPerAccount.count() };
    bool translateWarmUp { false };
    WriteLimits writeLimits;
    // Depends on writeLimits being initialised first, like the login refills above.
    double writeRefill { writeLimits.refill.count() };
};

// Shared by serve and the administration commands that open a Storage, so they agree on pool size
// and commit durability.
DatabaseOptions databaseOptions(const Settings& settings)
{
    // The pool never gets fewer than one connection, even if the settings did not pass the
    // option's range check. The second value is true for full syncing, and only the exact word
    // "normal" turns it off, so an unexpected word falls on the durable side.
    return DatabaseOptions { std::max(1, settings.dbConnections), settings.sqliteSync != "normal" };
}

// The reloadable settings that differ, as "name=value" words for the log line.
std::string reloadReport(const Settings& before, const Settings& after)
{
    // Stays empty when nothing reloadable differs, and the caller prints its own wording for that
    // case.
    std::string changed;
    // Puts a space before each word except the first: "log-level=debug" followed by "write-limits"
    // gives "log-level=debug write-limits".
    auto note = [&changed](const std::string& what) { changed += (changed.empty() ? "" : " ") + what; };
    if (before.common.logLevel != after.common.logLevel)
        note("log-level=" + after.common.logLevel);
    // The four login numbers are reported as one word without values. A new reloadable limit needs
    // a comparison here as well, or a reload applies it while the log says nothing changed.
    if (before.loginLimits.burstPerName != after.loginLimits.burstPerName
        || before.loginLimits.refillPerName != after.loginLimits.refillPerName
        || before.loginLimits.burstPerAddress != after.loginLimits.burstPerAddress
        || before.loginLimits.refillPerAddress != after.loginLimits.refillPerAddress)
        note("login-limits");
    if (before.writeLimits.burst != after.writeLimits.burst || before.writeLimits.refill != after.writeLimits.refill)
        note("write-limits");
    return changed;
}

// The command line of one reading, kept together: the App points into the settings.
struct Parsed {
    CLI::App app { "quillo-web: the Quillo web service" };
    startup::CommandLine cli { kProgram };
    Settings settings;
    startup::CommandLine::Outcome outcome;
    // These pointers refer to subcommands owned by app and stay null until describeCommandLine has
    // run. After parsing, testing the pointed-to App as a bool tells whether that subcommand was
    // given; main picks its action that way.
    CLI::App* serve { nullptr };
    CLI::App* checkConfig { nullptr };
    CLI::App* addUser { nullptr };
    CLI::App* addRoom { nullptr };
    CLI::App* listRooms { nullptr };
    CLI::App* listWall { nullptr };
    CLI::App* deleteWall { nullptr };
    CLI::App* backup { nullptr };
    CLI::App* restore { nullptr };
    CLI::App* roomVideo { nullptr };
    CLI::App* roomHistory { nullptr };
    std::string checkFile;
    std::string backupFile;
    std::string restoreFile;
    std::string userName;
    std::string userPeerId;
    std::string roomOwner;
    std::string roomName;
    std::string roomDescription;
    // Type and privacy are kept as text and handed on unchanged in NewRoom; no option check limits
    // what they may hold.
    std::string roomType { "0" };
    std::string roomPrivacy { "0" };
    std::int64_t wallRoom { 1 };
    std::int64_t wallMessage { 0 };
    std::int64_t videoRoom { 1 };
    std::string videoSetting;
    // Zero is only a starting value: the room argument is required, so the command does not run
    // without an id from the user.
    std::int64_t historyRoom { 0 };
    std::string historyAction;
};

// Binds each option to a member of p and sets up the subcommands. Nothing is read yet; values
// arrive when readSettings calls parse. The bindings are references into p, so p must neither move
// nor be copied afterwards.
void describeCommandLine(Parsed& p)
{
    CLI::App& app = p.app;
    Settings& settings = p.settings;
    startup::CommandLine& cli = p.cli;
    cli.addCommonOptions(app, settings.common);
    // Lets a global option stand after the subcommand, as in "serve --db sqlite:other.db".
    // Subcommands inherit this setting when they are created, so the call has to come before the
    // first add_subcommand.
    app.fallthrough();
    // Exactly one subcommand is required, so a call without one ends as a parse error instead of
    // reaching the dispatch in main.
    app.require_subcommand(1);
    app.add_option("--db", settings.db, "sqlite:PATH or a postgresql:// connection URI")->capture_default_str();
    app.add_option("--sqlite-sync", settings.sqliteSync, "full: fsync each commit; normal: survive crashes, not power cuts")
        ->check(CLI::IsMember({ "full", "normal" }))
        ->capture_default_str();
    app.add_option("--db-connections", settings.dbConnections, "database connections in the pool")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();

    // The local name only shortens the lines below; p.serve is what main tests and what the
    // section rule at the end refers to.
    auto* serveCommand = p.serve = app.add_subcommand("serve", "serve HTTP until SIGINT or SIGTERM; SIGHUP reloads");
    cli.addListen(*serveCommand, "--listen", settings.listen, "HOST:PORT to listen on (port 0: any free port)");
    serveCommand->add_option("--secret-file", settings.secretFile, "token secret shared with quillo-conference (made if missing)")
        ->capture_default_str();
    serveCommand->add_option(
        "--public-base", settings.publicBase, "base URL the endpoints are announced under (default: from --listen)");
    serveCommand->add_option("--rtmp", settings.rtmp, "conference server base announced as rtmp")->capture_default_str();
    serveCommand->add_option("--download-link", settings.downloadLink, "link put into invitation mails");
    serveCommand->add_option("--tls-cert", settings.tlsCert, "PEM certificate chain: serve HTTPS; read again on SIGHUP");
    serveCommand->add_option("--tls-key", settings.tlsKey, "PEM private key for --tls-cert; read again on SIGHUP");
    serveCommand->add_option(
        "--node-id", settings.nodeId, "this node's name in the metrics (default: the address it listens on)");
    cli.addAlias(*serveCommand, "--node", "--node-id", settings.nodeId);
    // The lower bound of one second matters, because serve cuts this value to whole seconds: 1.9
    // becomes 1, while anything under 1 would become 0. The idle timeout below has the same bound
    // and gets the same conversion.
    cli.addDuration(*serveCommand, "--tls-handshake-timeout", settings.tlsHandshakeSeconds,
           "seconds a client has from connecting to an agreed TLS session")
        ->check(CLI::Range(1.0, 3600.0));
    cli.addDuration(*serveCommand, "--idle-timeout", settings.idleSeconds, "seconds a connection may wait without a request")
        ->check(CLI::Range(1.0, 3600.0));
    serveCommand->add_option("--io-threads", settings.ioThreads, "threads that move bytes")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    serveCommand
        ->add_option("--max-connections", settings.maxConnections, "connections at once (also kept below the descriptor limit)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serveCommand
        ->add_option("--max-connections-per-address", settings.maxConnectionsPerAddress,
            "connections one client address (an IPv6 /64) may hold at once; never more than 9/10 of --max-connections, so "
            "the rest stays for other addresses")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addListen(*serveCommand, "--status", settings.status,
        "HOST:PORT of the operators' listener: GET /healthz (also /health) and /metrics (none: metrics are served nowhere; "
        "keep it on loopback)");
    serveCommand->add_option("--workers", settings.workers, "threads that run storage work")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    cli.addDuration(*serveCommand, "--cache", settings.cacheSeconds,
           "seconds read results are reused (0: never); this node's own writes are seen at once")
        ->check(CLI::Range(0.0, 3600.0));
    // The factor converts the alias's unit into the seconds that the setting holds, so 250 given
    // here means 0.25 in cacheSeconds. Both spellings write the same member.
    cli.addDurationAlias(*serveCommand, "--cache-ms", "--cache", settings.cacheSeconds, 0.001);
    serveCommand->add_option("--hash-slots", settings.hashSlots, "Argon2id hashes at once (64 MiB each)")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    serveCommand
        ->add_option(
            "--login-burst-per-name", settings.loginLimits.burstPerName, "login attempts per name from one address at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addDuration(*serveCommand, "--login-refill-per-name", settings.loginRefillPerName,
        "seconds until a name may try once more from that address");
    serveCommand
        ->add_option("--login-burst-per-address", settings.loginLimits.burstPerAddress,
            "login and registration attempts per address at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addDuration(*serveCommand, "--login-refill-per-address", settings.loginRefillPerAddress,
        "seconds until an address may try once more");

    serveCommand->add_option("--apertium-modes", settings.modesDirectory, "directory of the installed Apertium pairs (*.mode)")
        ->capture_default_str();
    cli.addDuration(*serveCommand, "--translate-timeout", settings.translateTimeoutSeconds, "seconds a translation may take")
        ->check(CLI::Range(0.001, 3600.0));
    // Milliseconds again: 1500 stands for 1.5 seconds. The range above starts at 0.001, which is
    // one millisecond, because finishSettings turns the value into milliseconds.
    cli.addDurationAlias(*serveCommand, "--translate-timeout-ms", "--translate-timeout", settings.translateTimeoutSeconds, 0.001);
    serveCommand
        ->add_option("--translate-burst", settings.translation.burstPerAccount,
            "translations the cache cannot answer, per account at once")
        ->capture_default_str();
    cli.addDuration(
        *serveCommand, "--translate-refill", settings.translateRefill, "seconds until an account may translate once more");
    serveCommand->add_flag("--translate-warm-up", settings.translateWarmUp,
        "start every pair's programs now (about 200 MiB a pair), not at its first message");
    serveCommand->add_option("--translate-cache", settings.translation.cacheEntries, "translations kept (0: none)")
        ->capture_default_str();
    serveCommand->add_option("--history-days", settings.historyDays, "days rooms keep their public chat (0: none is kept)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serveCommand
        ->add_option("--write-burst", settings.writeLimits.burst, "writes (wall, rooms, contacts, bans) per account at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cli.addDuration(*serveCommand, "--write-refill", settings.writeRefill, "seconds until an account may write once more");

    // The file is a positional argument rather than --config, so readSettings applies it in a
    // separate step after the command line has been parsed.
    p.checkConfig = app.add_subcommand("check-config", "read a config file as serve would, say what is wrong, and exit");
    p.checkConfig->add_option("file", p.checkFile, "the config file")->required();

    p.addUser = app.add_subcommand("add-user", "create an account; the password is read from standard input");
    p.addUser->add_option("name", p.userName, "user name")->required();
    p.addUser->add_option("--peer-id", p.userPeerId, "device id to record");

    p.addRoom = app.add_subcommand("add-room", "create a room for an account");
    p.addRoom->add_option("--owner", p.roomOwner, "owner's user name")->required();
    p.addRoom->add_option("--name", p.roomName, "room name")->required();
    p.addRoom->add_option("--description", p.roomDescription, "room description");
    p.addRoom->add_option("--type", p.roomType, "room type")->capture_default_str();
    p.addRoom->add_option("--privacy", p.roomPrivacy, "room privacy code")->capture_default_str();

    p.listRooms = app.add_subcommand("list-rooms", "print every room: id, owner, name, type, privacy, description");

    p.listWall = app.add_subcommand("list-wall", "print a room's wall postings: id, author, time, text");
    p.listWall->add_option("--room", p.wallRoom, "room id")->capture_default_str();
    p.deleteWall = app.add_subcommand("delete-wall", "delete a wall message (a posting takes its comments along)");
    p.deleteWall->add_option("id", p.wallMessage, "message id (from list-wall)")->required();
    p.backup = app.add_subcommand("backup", "copy the SQLite database to FILE, also while it serves");
    p.backup->add_option("file", p.backupFile, "the copy to write (replaced whole, mode 600)")->required();
    p.restore = app.add_subcommand("restore", "put a backup back into the SQLite database (the service stopped)");
    p.restore->add_option("file", p.restoreFile, "a file written by backup")->required();
    p.roomVideo = app.add_subcommand(
        "set-room-video", "switch a room's video on or off (every member sees every camera; the Lobby's is the administrator's)");
    p.roomVideo->add_option("--room", p.videoRoom, "room id")->capture_default_str();
    // The value check leaves just two words, which is why setRoomVideo can treat whatever is not
    // "on" as off.
    p.roomVideo->add_option("setting", p.videoSetting, "on or off")->required()->check(CLI::IsMember({ "on", "off" }));
    p.roomHistory
        = app.add_subcommand("room-history", "keep a room's public chat (on), forget it and keep none (off), or clear it");
    p.roomHistory->add_option("room", p.historyRoom, "room id (from list-rooms)")->required();
    p.roomHistory->add_option("action", p.historyAction, "on, off or clear")
        ->required()
        ->check(CLI::IsMember({ "on", "off", "clear" }));

    // A config file holds the serve flags and the global ones, at its top or under [serve],
    // whichever command reads it.
    cli.setSections([&p](const std::string& section) {
        // Names the Apps whose options a section may set. The top of the file and [serve] reach
        // both the serve flags and the global ones; another section gets an empty list, so no
        // option matches there. The lambda holds p by reference and is usable only as long as p
        // lives.
        return section.empty() || section == "serve" ? std::vector<CLI::App*> { p.serve, &p.app } : std::vector<CLI::App*> {};
    });
}

// The checks that span flags, after the command line and the file were read.
void finishSettings(Settings& settings)
{
    settings.loginLimits.refillPerName = std::chrono::duration<double>(settings.loginRefillPerName);
    settings.loginLimits.refillPerAddress = std::chrono::duration<double>(settings.loginRefillPerAddress);
    settings.translation.modesDirectory = settings.modesDirectory;
    settings.translation.refillPerAccount = std::chrono::duration<double>(settings.translateRefill);
    // The timeout is the one duration here that goes to milliseconds; the refills keep their
    // fractions as double seconds.
    settings.translation.timeout = startup::toMillis(settings.translateTimeoutSeconds);
    settings.writeLimits.refill = std::chrono::duration<double>(settings.writeRefill);
    // True when just one of the two is given: with a certificate and no key, false differs from
    // true and the call throws. Both empty means plain HTTP, both set means HTTPS.
    if (settings.tlsCert.empty() != settings.tlsKey.empty())
        throw startup::UsageError("--tls-cert and --tls-key go together");
}

// Produces a complete, checked set of settings or an outcome that tells the caller to stop. It
// serves both the start of the program and each SIGHUP, so it reports problems through outcome and
// leaves printing, logging and exiting to the caller.
std::unique_ptr<Parsed> readSettings(const std::vector<std::string>& arguments)
{
    // Allocated on the heap so that the address stays fixed: the options and the section rule
    // refer to members of this object, and returning a moved Parsed by value would leave them
    // pointing at the old one.
    auto parsed = std::make_unique<Parsed>();
    describeCommandLine(*parsed);
    parsed->outcome = parsed->cli.parse(parsed->app, parsed->settings.common, arguments);
    // For check-config the named file is applied on top of the parsed command line, with the
    // strictness chosen there. Its outcome replaces the first one, so a bad file stops the command
    // just as a bad flag does.
    if (!parsed->outcome.exit && *parsed->checkConfig)
        parsed->outcome = parsed->cli.applyConfigFile(parsed->checkFile, parsed->settings.common.strictConfig);
    // Skipped once an outcome asks to stop, so a first error is not replaced by a second one that
    // merely follows from half-read settings.
    if (!parsed->outcome.exit) {
        try {
            finishSettings(parsed->settings);
        } catch (const startup::UsageError& error) {
            // Turns the exception into the same kind of outcome that parse returns, so callers
            // have one thing to test.
            parsed->outcome = { startup::kExitUsage, parsed->cli.usageLine(error.what()) };
        }
    }
    return parsed;
}

// Builds the service from the bottom up: secret, database, bound sockets, options, then the
// request handler, and runs until a stop signal. The locals depend on each other, and C++ destroys
// them in reverse order. The signal sets and the timer must therefore stay declared after server,
// whose io context they use, and service after the storage, hasher and metrics given to it.
int serve(const Settings& settings, const std::vector<std::string>& arguments)
{
    auto secret = quillo::loadOrCreateSecret(settings.secretFile);
    // Descriptors that are not client connections are set aside first. With the defaults that is
    // computed from 2 + 8 + 4 = 14 threads and 8 database connections.
    const auto reserve
        = startup::reservedDescriptors(static_cast<std::size_t>(settings.ioThreads + settings.workers + settings.hashSlots),
            static_cast<std::size_t>(settings.dbConnections));
    const auto cap = startup::capConnectionsByDescriptors(settings.maxConnections, reserve);
    // Warns only when the descriptor limit lowers the number asked for. From here on
    // cap.connections is the value to use; settings.maxConnections still holds the request.
    if (cap.connections < settings.maxConnections)
        spdlog::warn("descriptor limit {}: at most {} connections", cap.limit, cap.connections);
    const auto listenAt = startup::parseListenAddress(settings.listen);
    // The database URL goes through redaction before it is logged, because a postgresql URI can
    // carry a password.
    spdlog::info("opening {}", redactDatabaseUrl(settings.db));
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    spdlog::info("{} database at schema version {}", storage.database().backendName(), storage.database().schemaVersion());

    Metrics metrics;
    HttpServerOptions httpOptions;
    httpOptions.host = listenAt->address().to_string();
    httpOptions.port = listenAt->port();
    httpOptions.ioThreads = settings.ioThreads;
    httpOptions.workerThreads = settings.workers;
    // The same setting sizes the PasswordHasher below, so threads and hash slots match. Change
    // both together.
    httpOptions.hashThreads = settings.hashSlots;
    httpOptions.maxConnections = cap.connections;
    httpOptions.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    // duration_cast drops the fraction: 30.7 seconds become 30.
    httpOptions.idleTimeout = std::chrono::duration_cast<std::chrono::seconds>(startup::toMillis(settings.idleSeconds));
    httpOptions.tlsHandshakeTimeout
        = std::chrono::duration_cast<std::chrono::seconds>(startup::toMillis(settings.tlsHandshakeSeconds));
    // Testing the certificate alone is enough, since finishSettings has already refused a
    // certificate without a key and the reverse.
    if (!settings.tlsCert.empty())
        httpOptions.tls = TlsFiles { settings.tlsCert, settings.tlsKey };
    // An empty --status means no operators' listener, and httpOptions.status is then left unset.
    if (const auto statusAt = startup::parseListenAddress(settings.status); statusAt && !settings.status.empty())
        httpOptions.status = std::make_pair(statusAt->address().to_string(), statusAt->port());
    HttpServer server(httpOptions, metrics);
    // Binding comes before the URL, the node name and the public base are built, because with port
    // 0 the real port is known only now.
    auto bound = server.bind();
    std::string statusUrl;
    if (auto statusAt = server.statusEndpoint()) {
        // Before the ready line, so whoever started us with port 0 learns the port.
        statusUrl = startup::endpointUrl("http", *statusAt);
        startup::announce(kProgram, "status", statusUrl);
        if (!statusAt->address().is_loopback())
            spdlog::warn("--status {} is not a loopback address: anyone who reaches it reads the metrics", settings.status);
    }
    // The default name uses the bound port, not the requested one, so two nodes started with port
    // 0 on one host still get different names.
    const std::string node
        = settings.nodeId.empty() ? startup::urlHost(bound.address()) + ":" + std::to_string(bound.port()) : settings.nodeId;
    metrics.setNode(node);
    const std::string url = startup::endpointUrl(server.tls() ? "https" : "http", bound);

    PasswordHasher hasher(settings.hashSlots);
    WebServiceOptions serviceOptions;
    serviceOptions.secret = std::move(secret);
    // Without --public-base, clients are told the address actually bound. That suits a local
    // setup; behind a proxy or when listening on a wildcard address, the option has to be given.
    serviceOptions.config.publicBase = settings.publicBase.empty() ? url : settings.publicBase;
    // The base ends in a slash from here on, so a base ending in "chat" becomes one ending in
    // "chat/". The download link's default is taken after this step and therefore has the slash
    // too.
    if (!serviceOptions.config.publicBase.ends_with('/'))
        serviceOptions.config.publicBase += '/';
    serviceOptions.config.rtmp = settings.rtmp;
    serviceOptions.config.downloadLink = settings.downloadLink.empty() ? serviceOptions.config.publicBase : settings.downloadLink;
    serviceOptions.loginLimits = settings.loginLimits;
    serviceOptions.writeLimits = settings.writeLimits;
    serviceOptions.cacheTtl = startup::toMillis(settings.cacheSeconds);
    serviceOptions.historyDays = std::max(0, settings.historyDays);
    serviceOptions.translator = std::make_shared<Translator>(settings.translation);
    // Starts the pairs' programs before the service is announced as ready, so the cost of the
    // first message in each pair is moved to startup.
    if (settings.translateWarmUp)
        serviceOptions.translator->warmUp();
    serviceOptions.config.translatePairs = serviceOptions.translator->pairsText();
    // The callback holds its own shared_ptr copy. It stays valid after serviceOptions is moved
    // into the service below, and it keeps the translator alive as long as metrics keeps the
    // callback.
    metrics.setTranslationLoad([translator = serviceOptions.translator] {
        return std::pair { translator->translating(), translator->slots() };
    });
    // serviceOptions is moved from here and must not be read afterwards; the pairs text and the
    // load callback are taken from it above for that reason.
    WebService service(storage, hasher, metrics, std::move(serviceOptions));

    boost::asio::signal_set signals(server.ioContext(), SIGINT, SIGTERM);
    // Waits for a single signal. An error code means the wait was cancelled, for instance when the
    // signal set is destroyed, and then nothing must be stopped.
    signals.async_wait([&server](const boost::system::error_code& ec, int signal) {
        if (!ec) {
            spdlog::info("signal={} stopping: finishing the requests in progress", signal);
            // Tells the service manager first, so that the time spent finishing requests counts as
            // an orderly stop.
            quillo::systemdNotify("STOPPING=1");
            server.stop();
        }
    });

    // SIGHUP reads the command line and the config file again and applies what may change
    // while serving: the log level, the certificate and key (for new connections), the rate
    // limits. Anything else waits for a restart; a file that does not read keeps it all.
    Settings current = settings;
    boost::asio::signal_set reload(server.ioContext(), SIGHUP);
    // Arms one wait, and the handler calls it again, since async_wait delivers one signal per
    // call. It is a std::function so that the handler can refer to it by name. The captures are
    // references to locals of serve, which is sound because server.run keeps this frame alive
    // while handlers run.
    std::function<void()> waitReload = [&] {
        reload.async_wait([&](const boost::system::error_code& ec, int) {
            // A cancelled wait is not armed again, so the loop can run empty at shutdown.
            if (ec)
                return;
            // Reads from the original arguments into a fresh object. The settings in use are
            // untouched until this reading has succeeded as a whole.
            auto fresh = readSettings(arguments);
            if (fresh->outcome.exit) {
                spdlog::error("SIGHUP: {}; the settings in use stay", fresh->outcome.message);
                // Arms the wait again before leaving; without it one broken config file would make
                // later SIGHUPs go unnoticed.
                return waitReload();
            }
            // Has to be computed before current is overwritten below, otherwise both sides would
            // be equal.
            std::string changed = reloadReport(current, fresh->settings);
            startup::setLogLevel(fresh->settings.common.logLevel);
            service.setLimits(fresh->settings.loginLimits, fresh->settings.writeLimits);
            if (server.tls()) {
                if (fresh->settings.tlsCert.empty()) {
                    // The listener keeps its TLS mode for the life of the process, so an empty
                    // certificate setting is reported and the loaded one stays.
                    spdlog::warn("SIGHUP: HTTPS cannot be turned off while serving; the certificate in use stays");
                } else if (const std::string error
                           = server.reloadTls(TlsFiles { fresh->settings.tlsCert, fresh->settings.tlsKey });
                           !error.empty()) {
                    // A certificate that fails to load does not undo the rest: the log level and
                    // limits set above remain applied, and only the old certificate is kept.
                    spdlog::error("SIGHUP: keeping the certificate in use: {}", error);
                } else {
                    // Named after each successful load, even with an unchanged path, because a
                    // renewed certificate usually sits in the same file. With HTTPS on, the log
                    // line then does not say "nothing".
                    changed += (changed.empty() ? "" : " ") + ("tls-cert=" + fresh->settings.tlsCert);
                }
            }
            for (const std::string& warning : fresh->cli.warnings())
                spdlog::warn("{}", warning);
            current = fresh->settings;
            spdlog::info("SIGHUP: reloaded {}", changed.empty() ? "nothing (no reloadable setting changed)" : changed);
            waitReload();
        });
    };
    waitReload();

    // The service manager hears "ready" from the first loop once it runs, and the watchdog's pings
    // from that loop too: a loop that hangs stops them and the unit is restarted.
    boost::asio::post(server.ioContext(), [] { quillo::systemdNotify("READY=1"); });
    boost::asio::steady_timer watchdog(server.ioContext());
    // Each ping arms the timer for the next one, and a cancelled timer ends the chain. The
    // interval is dereferenced without a test here, which relies on the check before the first
    // ping is posted.
    std::function<void()> pingWatchdog = [&] {
        quillo::systemdNotify("WATCHDOG=1");
        watchdog.expires_after(*quillo::watchdogInterval());
        watchdog.async_wait([&](const boost::system::error_code& ec) {
            if (!ec)
                pingWatchdog();
        });
    };
    // Without a watchdog interval from the service manager no ping is scheduled.
    if (quillo::watchdogInterval())
        boost::asio::post(server.ioContext(), pingWatchdog);

    spdlog::info("ready url={} status={} node={} max_connections={} io_threads={}", url, statusUrl.empty() ? "none" : statusUrl,
        node, cap.connections, settings.ioThreads);
    // Comes last before the loop: the socket is already bound, so whoever reads this line may
    // connect at once, even when port 0 was asked for.
    startup::announce(kProgram, "listening", url);
    server.run(service);
    spdlog::info("stopped");
    return 0;
}

// Returns 2 for unusable input and 1 when the name is taken, so a script can tell the two apart.
// The input is checked before the database is opened.
int addUser(const Settings& settings, const std::string& name, const std::string& peerId)
{
    std::string password;
    // Reads one line, whose newline getline removes, so it does not count towards the length.
    // Sizes are in bytes: four letters of two UTF-8 bytes each count as 8. Taking the password
    // from standard input keeps it out of the process list and the shell history.
    if (!std::getline(std::cin, password) || password.size() < 4 || password.size() > 256) {
        std::cerr << "add-user: give the password (4 to 256 bytes) on the first line of standard input\n";
        return 2;
    }
    if (name.empty() || name.size() > 160 || !isCleanUtf8(name)) {
        std::cerr << "add-user: bad user name\n";
        return 2;
    }
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    // One slot is enough, as this command computes a single hash.
    PasswordHasher hasher(1);
    const std::string hash = hasher.hash(password);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto id = storage.createAccount(NewAccount { name, hash, peerId, {}, {}, {} }, now);
    if (!id) {
        std::cerr << "add-user: the name " << name << " is taken\n";
        return 1;
    }
    // Prints nothing but the new id, so a script can take the output as it is.
    std::cout << *id << "\n";
    return 0;
}

int addRoom(const Settings& settings, const std::string& owner, const NewRoom& room)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    // The owner is given by name, but createRoom wants the account's id, so the name is resolved
    // first.
    auto account = storage.accountByName(owner);
    if (!account) {
        std::cerr << "add-room: no account named " << owner << "\n";
        return 1;
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    switch (storage.createRoom(account->id, room, now)) {
    case CreateRoomResult::Created:
        std::cout << "ok\n";
        return 0;
    case CreateRoomResult::QuotaReached:
        std::cerr << "add-room: " << owner << " already owns " << Storage::kMaxRoomsPerOwner << " rooms\n";
        return 1;
    case CreateRoomResult::NameTaken:
        std::cerr << "add-room: a room named " << room.roomname << " exists\n";
        return 1;
    // The account was found above, yet it can disappear between the two calls when the service
    // uses the same database, so this answer is handled as well.
    case CreateRoomResult::NoOwner:
        std::cerr << "add-room: no account named " << owner << "\n";
        return 1;
    }
    // Reached only for a value outside the cases above; it counts as a failure.
    return 1;
}

int setRoomVideo(const Settings& settings, std::int64_t roomId, const std::string& setting)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A false result is reported as an unknown room, and the exit code is then 1.
    if (!storage.setRoomVideo(roomId, setting == "on", now)) {
        std::cerr << "set-room-video: no room " << roomId << "\n";
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}

int listRooms(const Settings& settings)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    for (const auto& room : storage.allRooms(100000))
        std::cout << room.id << '\t' << room.owner << '\t' << room.roomname << '\t' << room.type << '\t' << room.privacy << '\t'
                  << room.description << '\n';
    return 0;
}

// The postings of a room (no comments), newest first: id, author, time, text with line breaks
// shown as "\n" so that one line is one message.
int listWall(const Settings& settings, std::int64_t roomId)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    for (const auto& message : storage.postings(roomId, 100000)) {
        std::string text;
        // Works byte by byte: a line break becomes the two characters \n, and other bytes below
        // 0x20, tabs included, become "?", so the text cannot add columns or lines. The cast is
        // needed because char may be signed: the bytes of "é" would be negative and be replaced
        // too.
        for (char c : message.text)
            text += c == '\n' ? std::string("\\n") : static_cast<unsigned char>(c) < 0x20 ? std::string("?") : std::string(1, c);
        std::cout << message.id << '\t' << message.author << '\t' << wallTimeText(message.created) << '\t' << text << '\n';
    }
    return 0;
}

// The owner's history switch and "clear history" for a room whose owner cannot sign in, like the
// Lobby's (the administrator's): on, off (forgets what was kept) or clear.
int roomHistory(const Settings& settings, std::int64_t roomId, const std::string& action)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    auto room = storage.room(roomId);
    // The storage calls below act on behalf of an account, so the room's owner is looked up and
    // used as the one who asks.
    auto owner = room ? storage.accountByName(room->owner) : std::nullopt;
    if (!owner) {
        std::cerr << "room-history: no room " << roomId << "\n";
        return 1;
    }
    // "clear" removes the kept chat and leaves the switch alone; the other two words set the
    // switch, with whatever is not "on" meaning off.
    const bool done
        = action == "clear" ? storage.clearChat(owner->id, roomId) : storage.setKeepChat(owner->id, roomId, action == "on");
    std::cout << (done ? "ok\n" : "not changed\n");
    return done ? 0 : 1;
}

// Deletes a wall message (a posting with its comments) whoever wrote it: the moderation of
// walls without an owner who could, like the Lobby's.
int deleteWall(const Settings& settings, std::int64_t messageId)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    if (!storage.deleteWallMessageById(messageId)) {
        std::cerr << "delete-wall: no wall message " << messageId << "\n";
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}

// The SQLite file of a --db URL; a usage error for PostgreSQL, whose own tools do this better.
std::optional<std::string> sqliteFile(const Settings& settings, const char* command)
{
    // The prefix "sqlite:" has 7 characters, so "sqlite:var/quillo.db" yields "var/quillo.db". The
    // length test refuses a bare "sqlite:", which names no file.
    if (settings.db.starts_with("sqlite:") && settings.db.size() > 7)
        return settings.db.substr(7);
    std::cerr << command << ": --db " << redactDatabaseUrl(settings.db)
              << " is not a SQLite database; back up PostgreSQL with pg_dump and restore with pg_restore\n";
    return std::nullopt;
}

int backup(const Settings& settings, const std::string& target)
{
    const auto file = sqliteFile(settings, "backup");
    if (!file)
        return startup::kExitUsage;
    // Works on the file path directly and opens no Storage. Failures arrive as exceptions and are
    // logged in main.
    const BackupSummary summary = backupSqlite(*file, target);
    std::cout << "backup of " << *file << " (schema version " << summary.schemaVersion << ", " << summary.pages
              << " pages) written to " << target << "\n";
    return 0;
}

int restore(const Settings& settings, const std::string& source)
{
    const auto file = sqliteFile(settings, "restore");
    if (!file)
        return startup::kExitUsage;
    // Source and target are in the opposite order from backup: the saved file comes first, the
    // database is what gets written.
    const BackupSummary summary = restoreSqlite(source, *file);
    std::cout << "restored " << source << " (schema version " << summary.schemaVersion << ") into " << *file << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A write to a connection that the peer has closed would otherwise raise SIGPIPE and end the
    // process; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Kept as a separate vector because serve parses the same arguments again on SIGHUP.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = readSettings(arguments);
    if (parsed->outcome.exit)
        return parsed->cli.report(parsed->outcome);
    // A reference into parsed, which lives to the end of main and so outlasts the command that
    // uses it.
    const Settings& settings = parsed->settings;
    startup::setUpLogging(kProgram, startup::logFormatFor(settings.common.logFormat), settings.common.logLevel);
    // Warnings collected while parsing are held back until logging is set up, since its format and
    // level come from the same settings.
    for (const std::string& warning : parsed->cli.warnings())
        spdlog::warn("{}", warning);

    try {
        // Nothing is left to check here: a bad file would already have ended the program through
        // parsed->outcome above.
        if (*parsed->checkConfig) {
            std::cout << parsed->checkFile << ": ok\n";
            return 0;
        }
        if (*parsed->serve)
            return serve(settings, arguments);
        if (*parsed->backup)
            return backup(settings, parsed->backupFile);
        if (*parsed->restore)
            return restore(settings, parsed->restoreFile);
        if (*parsed->addUser)
            return addUser(settings, parsed->userName, parsed->userPeerId);
        if (*parsed->addRoom)
            return addRoom(settings, parsed->roomOwner,
                NewRoom { parsed->roomName, parsed->roomType, parsed->roomPrivacy, parsed->roomDescription });
        if (*parsed->listWall)
            return listWall(settings, parsed->wallRoom);
        if (*parsed->deleteWall)
            return deleteWall(settings, parsed->wallMessage);
        if (*parsed->listRooms)
            return listRooms(settings);
        if (*parsed->roomVideo)
            return setRoomVideo(settings, parsed->videoRoom, parsed->videoSetting);
        if (*parsed->roomHistory)
            return roomHistory(settings, parsed->historyRoom, parsed->historyAction);
        std::cerr << parsed->app.help();
        return startup::kExitUsage;
    } catch (const std::exception& error) {
        // Last stop for exceptions from the commands, such as a database that does not open; they
        // become one log line and the failure exit code.
        spdlog::critical("{}", error.what());
        return startup::kExitFailure;
    }
}
