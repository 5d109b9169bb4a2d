// quillo-web: the web service (serve) and its administration commands (add-user, add-room,
// list-rooms). Every flag may also come from an INI/TOML file given with --config.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>

#include <boost/asio/signal_set.hpp>
#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "common/SecretFile.h"
#include "web/HttpServer.h"
#include "web/Storage.h"
#include "web/WebService.h"

namespace {

using namespace quillo::web;

struct Settings {
    std::string listen { "127.0.0.1:8080" };
    std::string db { "sqlite:var/quillo.db" };
    std::string secretFile { "var/secret" };
    std::string publicBase;
    std::string rtmp { "rtmp://127.0.0.1:1935/quillo" };
    std::string downloadLink;
    std::string tlsCert;
    std::string tlsKey;
    std::string node;
    int idleSeconds { 30 };
    int tlsHandshakeSeconds { 10 };
    std::string logLevel { "info" };
    std::string sqliteSync { "full" };
    int ioThreads { 2 };
    int workers { 8 };
    std::size_t maxConnections { 10000 };
    std::size_t maxConnectionsPerAddress { 256 };
    std::string status;
    int hashSlots { 4 };
    int dbConnections { 8 };
    int cacheMs { 1000 };
    int historyDays { 30 };
    LoginLimits loginLimits;
    TranslatorOptions translation;
    int translateTimeoutMs { 3000 };
    bool translateWarmUp { false };
    WriteLimits writeLimits;
};

// "HOST:PORT", "[v6]:PORT" or ":PORT".
std::pair<std::string, unsigned short> splitListen(const std::string& listen)
{
    auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        throw CLI::ValidationError("--listen", "expected HOST:PORT, got " + listen);
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        host = "127.0.0.1";
    int port = -1;
    try {
        port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
    }
    if (port < 0 || port > 65535)
        throw CLI::ValidationError("--listen", "bad port in " + listen);
    return { host, static_cast<unsigned short>(port) };
}

std::string hostForUrl(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

DatabaseOptions databaseOptions(const Settings& settings)
{
    return DatabaseOptions { std::max(1, settings.dbConnections), settings.sqliteSync != "normal" };
}

// Raises the descriptor limit as far as allowed and keeps the connection cap below it (less what
// the database, the thread pools and the logs need), so that clients beyond it are turned away
// instead of the accept loop running out of descriptors.
std::size_t connectionCapForDescriptors(std::size_t wanted, const Settings& settings)
{
    const rlim_t reserve = 64 + 4 * static_cast<rlim_t>(std::max(0, settings.workers) + std::max(0, settings.hashSlots));
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const std::size_t cap = limit.rlim_cur > reserve + 16 ? static_cast<std::size_t>(limit.rlim_cur - reserve) : 16;
    if (cap < wanted)
        spdlog::warn("descriptor limit {}: at most {} connections", limit.rlim_cur, cap);
    return std::min(wanted, cap);
}

int serve(const Settings& settings)
{
    const std::size_t maxConnections = connectionCapForDescriptors(settings.maxConnections, settings);
    auto [host, port] = splitListen(settings.listen);
    auto secret = quillo::loadOrCreateSecret(settings.secretFile);
    spdlog::info("opening {}", redactDatabaseUrl(settings.db));
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    spdlog::info("{} database at schema version {}", storage.database().backendName(), storage.database().schemaVersion());

    Metrics metrics;
    HttpServerOptions httpOptions;
    httpOptions.host = host;
    httpOptions.port = port;
    httpOptions.ioThreads = settings.ioThreads;
    httpOptions.workerThreads = settings.workers;
    httpOptions.hashThreads = settings.hashSlots;
    httpOptions.maxConnections = maxConnections;
    httpOptions.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    httpOptions.idleTimeout = std::chrono::seconds(settings.idleSeconds);
    httpOptions.tlsHandshakeTimeout = std::chrono::seconds(settings.tlsHandshakeSeconds);
    if (!settings.tlsCert.empty() || !settings.tlsKey.empty()) {
        if (settings.tlsCert.empty() || settings.tlsKey.empty())
            throw std::runtime_error("--tls-cert and --tls-key go together");
        httpOptions.tls = TlsFiles { settings.tlsCert, settings.tlsKey };
    }
    if (!settings.status.empty())
        httpOptions.status = splitListen(settings.status);
    HttpServer server(httpOptions, metrics);
    auto bound = server.bind();
    if (auto statusAt = server.statusEndpoint()) {
        // Before the ready line, so whoever started us with port 0 learns the port.
        std::cout << "quillo-web status on http://" << hostForUrl(statusAt->address().to_string()) << ":" << statusAt->port()
                  << "/" << std::endl;
        if (!statusAt->address().is_loopback())
            spdlog::warn("--status {} is not a loopback address: anyone who reaches it reads the metrics", settings.status);
    }
    metrics.setNode(
        settings.node.empty() ? hostForUrl(bound.address().to_string()) + ":" + std::to_string(bound.port()) : settings.node);
    const std::string url = std::string(server.tls() ? "https" : "http") + "://" + hostForUrl(bound.address().to_string()) + ":"
        + std::to_string(bound.port()) + "/";

    PasswordHasher hasher(settings.hashSlots);
    WebServiceOptions serviceOptions;
    serviceOptions.secret = std::move(secret);
    serviceOptions.config.publicBase = settings.publicBase.empty() ? url : settings.publicBase;
    if (!serviceOptions.config.publicBase.ends_with('/'))
        serviceOptions.config.publicBase += '/';
    serviceOptions.config.rtmp = settings.rtmp;
    serviceOptions.config.downloadLink = settings.downloadLink.empty() ? serviceOptions.config.publicBase : settings.downloadLink;
    serviceOptions.loginLimits = settings.loginLimits;
    serviceOptions.writeLimits = settings.writeLimits;
    serviceOptions.historyDays = std::max(0, settings.historyDays);
    serviceOptions.cacheTtl = std::chrono::milliseconds(std::max(0, settings.cacheMs));
    TranslatorOptions translation = settings.translation;
    translation.timeout = std::chrono::milliseconds(std::max(1, settings.translateTimeoutMs));
    serviceOptions.translator = std::make_shared<Translator>(translation);
    if (settings.translateWarmUp)
        serviceOptions.translator->warmUp();
    serviceOptions.config.translatePairs = serviceOptions.translator->pairsText();
    WebService service(storage, hasher, metrics, std::move(serviceOptions));

    boost::asio::signal_set signals(server.ioContext(), SIGINT, SIGTERM);
    signals.async_wait([&server](const boost::system::error_code& ec, int signal) {
        if (!ec) {
            spdlog::info("signal {}: stopping", signal);
            server.stop();
        }
    });
    std::cout << "quillo-web listening on " << url << std::endl;
    server.run(service);
    spdlog::info("stopped");
    return 0;
}

int addUser(const Settings& settings, const std::string& name, const std::string& peerId)
{
    std::string password;
    if (!std::getline(std::cin, password) || password.size() < 4 || password.size() > 256) {
        std::cerr << "add-user: give the password (4 to 256 bytes) on the first line of standard input\n";
        return 2;
    }
    if (name.empty() || name.size() > 160 || !isCleanUtf8(name)) {
        std::cerr << "add-user: bad user name\n";
        return 2;
    }
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    PasswordHasher hasher(1);
    const std::string hash = hasher.hash(password);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto id = storage.createAccount(NewAccount { name, hash, peerId, {}, {}, {} }, now);
    if (!id) {
        std::cerr << "add-user: the name " << name << " is taken\n";
        return 1;
    }
    std::cout << *id << "\n";
    return 0;
}

int addRoom(const Settings& settings, const std::string& owner, const NewRoom& room)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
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
    case CreateRoomResult::NoOwner:
        std::cerr << "add-room: no account named " << owner << "\n";
        return 1;
    }
    return 1;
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
        for (char c : message.text)
            text += c == '\n' ? std::string("\\n") : static_cast<unsigned char>(c) < 0x20 ? std::string("?") : std::string(1, c);
        std::cout << message.id << '\t' << message.author << '\t' << wallTimeText(message.created) << '\t' << text << '\n';
    }
    return 0;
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

// The owner's history switch and "clear history" for a room whose owner cannot sign in, like the
// Lobby's (the administrator's): on, off (forgets what was kept) or clear.
int roomHistory(const Settings& settings, std::int64_t roomId, const std::string& action)
{
    Storage storage(openDatabase(settings.db, databaseOptions(settings)));
    auto room = storage.room(roomId);
    auto owner = room ? storage.accountByName(room->owner) : std::nullopt;
    if (!owner) {
        std::cerr << "room-history: no room " << roomId << "\n";
        return 1;
    }
    const bool done
        = action == "clear" ? storage.clearChat(owner->id, roomId) : storage.setKeepChat(owner->id, roomId, action == "on");
    std::cout << (done ? "ok\n" : "not changed\n");
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    spdlog::set_default_logger(spdlog::stderr_logger_mt("quillo-web"));

    Settings settings;
    CLI::App app { "quillo-web: the Quillo web service" };
    app.set_config("--config", "", "read flags from this INI/TOML file");
    app.fallthrough();
    // A flag given twice (a config file, then the command line) takes the last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.require_subcommand(1);
    app.add_option("--db", settings.db, "sqlite:PATH or a postgresql:// connection URI")->capture_default_str();
    app.add_option("--log-level", settings.logLevel, "trace, debug, info, warn, error")->capture_default_str();
    app.add_option("--sqlite-sync", settings.sqliteSync, "full: fsync each commit; normal: survive crashes, not power cuts")
        ->check(CLI::IsMember({ "full", "normal" }))
        ->capture_default_str();
    app.add_option("--db-connections", settings.dbConnections, "database connections in the pool")->capture_default_str();

    auto* serveCommand = app.add_subcommand("serve", "serve HTTP until SIGINT or SIGTERM");
    serveCommand->add_option("--listen", settings.listen, "HOST:PORT to listen on (port 0: any free port)")
        ->capture_default_str();
    serveCommand->add_option("--secret-file", settings.secretFile, "token secret shared with quillo-conference (made if missing)")
        ->capture_default_str();
    serveCommand->add_option(
        "--public-base", settings.publicBase, "base URL the endpoints are announced under (default: from --listen)");
    serveCommand->add_option("--rtmp", settings.rtmp, "conference server base announced as rtmp")->capture_default_str();
    serveCommand->add_option("--download-link", settings.downloadLink, "link put into invitation mails");
    serveCommand->add_option("--tls-cert", settings.tlsCert, "PEM certificate chain: serve HTTPS");
    serveCommand->add_option("--tls-key", settings.tlsKey, "PEM private key for --tls-cert");
    serveCommand->add_option("--node", settings.node, "this node's name in the metrics (default: the address it listens on)");
    serveCommand
        ->add_option("--tls-handshake-timeout", settings.tlsHandshakeSeconds,
            "seconds a client has from connecting to an agreed TLS session")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    serveCommand->add_option("--idle-timeout", settings.idleSeconds, "seconds a connection may wait without a request")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    serveCommand->add_option("--io-threads", settings.ioThreads, "threads that move bytes")->capture_default_str();
    serveCommand
        ->add_option("--max-connections", settings.maxConnections, "connections at once (also kept below the descriptor limit)")
        ->capture_default_str();
    serveCommand
        ->add_option("--max-connections-per-address", settings.maxConnectionsPerAddress,
            "connections one client address (an IPv6 /64) may hold at once; never more than 9/10 of --max-connections, so "
            "the rest stays for other addresses")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serveCommand
        ->add_option("--status", settings.status,
            "HOST:PORT of the operators' listener for GET metrics and health (none: metrics are served nowhere; keep it "
            "on loopback)")
        ->capture_default_str();
    serveCommand->add_option("--workers", settings.workers, "threads that run storage work")->capture_default_str();
    serveCommand
        ->add_option(
            "--cache-ms", settings.cacheMs, "reuse read results this long (0: never); this node's own writes are seen at once")
        ->capture_default_str();
    serveCommand->add_option("--hash-slots", settings.hashSlots, "Argon2id hashes at once (64 MiB each)")->capture_default_str();
    double refillName = settings.loginLimits.refillPerName.count();
    double refillAddress = settings.loginLimits.refillPerAddress.count();
    serveCommand
        ->add_option(
            "--login-burst-per-name", settings.loginLimits.burstPerName, "login attempts per name from one address at once")
        ->capture_default_str();
    serveCommand->add_option("--login-refill-per-name", refillName, "seconds until a name may try once more from that address")
        ->capture_default_str();
    serveCommand
        ->add_option("--login-burst-per-address", settings.loginLimits.burstPerAddress,
            "login and registration attempts per address at once")
        ->capture_default_str();
    serveCommand->add_option("--login-refill-per-address", refillAddress, "seconds until an address may try once more")
        ->capture_default_str();

    std::string modesDirectory = settings.translation.modesDirectory.string();
    double translateRefill = settings.translation.refillPerAccount.count();
    serveCommand->add_option("--apertium-modes", modesDirectory, "directory of the installed Apertium pairs (*.mode)")
        ->capture_default_str();
    serveCommand->add_option("--translate-timeout-ms", settings.translateTimeoutMs, "longest a translation may take")
        ->capture_default_str();
    serveCommand
        ->add_option("--translate-burst", settings.translation.burstPerAccount,
            "translations the cache cannot answer, per account at once")
        ->capture_default_str();
    serveCommand->add_option("--translate-refill", translateRefill, "seconds until an account may translate once more")
        ->capture_default_str();
    serveCommand->add_flag("--translate-warm-up", settings.translateWarmUp,
        "start every pair's programs now (about 200 MiB a pair), not at its first message");
    serveCommand->add_option("--translate-cache", settings.translation.cacheEntries, "translations kept (0: none)")
        ->capture_default_str();
    serveCommand->add_option("--history-days", settings.historyDays, "days rooms keep their public chat (0: none is kept)")
        ->capture_default_str();
    double writeRefill = settings.writeLimits.refill.count();
    serveCommand
        ->add_option("--write-burst", settings.writeLimits.burst, "writes (wall, rooms, contacts, bans) per account at once")
        ->capture_default_str();
    serveCommand->add_option("--write-refill", writeRefill, "seconds until an account may write once more")
        ->capture_default_str();

    std::string userName;
    std::string userPeerId;
    auto* addUserCommand = app.add_subcommand("add-user", "create an account; the password is read from standard input");
    addUserCommand->add_option("name", userName, "user name")->required();
    addUserCommand->add_option("--peer-id", userPeerId, "device id to record");

    std::string roomOwner;
    std::string roomName;
    std::string roomDescription;
    std::string roomType { "0" };
    std::string roomPrivacy { "0" };
    auto* addRoomCommand = app.add_subcommand("add-room", "create a room for an account");
    addRoomCommand->add_option("--owner", roomOwner, "owner's user name")->required();
    addRoomCommand->add_option("--name", roomName, "room name")->required();
    addRoomCommand->add_option("--description", roomDescription, "room description");
    addRoomCommand->add_option("--type", roomType, "room type")->capture_default_str();
    addRoomCommand->add_option("--privacy", roomPrivacy, "room privacy code")->capture_default_str();

    auto* listRoomsCommand = app.add_subcommand("list-rooms", "print every room: id, owner, name, type, privacy, description");

    std::int64_t wallRoom = 1;
    auto* listWallCommand = app.add_subcommand("list-wall", "print a room's wall postings: id, author, time, text");
    listWallCommand->add_option("--room", wallRoom, "room id")->capture_default_str();
    std::int64_t wallMessage = 0;
    auto* deleteWallCommand = app.add_subcommand("delete-wall", "delete a wall message (a posting takes its comments along)");
    deleteWallCommand->add_option("id", wallMessage, "message id (from list-wall)")->required();

    std::int64_t historyRoom = 0;
    std::string historyAction;
    auto* roomHistoryCommand
        = app.add_subcommand("room-history", "keep a room's public chat (on), forget it and keep none (off), or clear it");
    roomHistoryCommand->add_option("room", historyRoom, "room id (from list-rooms)")->required();
    roomHistoryCommand->add_option("action", historyAction, "on, off or clear")
        ->required()
        ->check(CLI::IsMember({ "on", "off", "clear" }));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    settings.loginLimits.refillPerName = std::chrono::duration<double>(refillName);
    settings.loginLimits.refillPerAddress = std::chrono::duration<double>(refillAddress);
    settings.translation.modesDirectory = modesDirectory;
    settings.translation.refillPerAccount = std::chrono::duration<double>(translateRefill);
    settings.writeLimits.refill = std::chrono::duration<double>(writeRefill);
    spdlog::set_level(spdlog::level::from_str(settings.logLevel));

    try {
        if (*serveCommand)
            return serve(settings);
        if (*addUserCommand)
            return addUser(settings, userName, userPeerId);
        if (*addRoomCommand)
            return addRoom(settings, roomOwner, NewRoom { roomName, roomType, roomPrivacy, roomDescription });
        if (*listWallCommand)
            return listWall(settings, wallRoom);
        if (*deleteWallCommand)
            return deleteWall(settings, wallMessage);
        if (*listRoomsCommand)
            return listRooms(settings);
        if (*roomHistoryCommand)
            return roomHistory(settings, historyRoom, historyAction);
        std::cerr << app.help();
        return 2;
    } catch (const std::exception& error) {
        spdlog::critical("{}", error.what());
        return 1;
    }
}
