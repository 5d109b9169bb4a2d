/*
 * Runs the servers and the clients of the end-to-end tests as child processes and reads back what
 * the clients leave behind. A Deployment makes a temporary folder with the secret, the database
 * and, if asked, certificates, starts both servers on it, and creates accounts and rooms by
 * requests to the web service. A DrivenClient takes the service's address and CA file from a
 * running Deployment, starts the program on a script in its own folder, and turns its end into a
 * DriveOutcome. The free functions search the JSON scenes and traces that clients write. Accounts
 * have to be registered before a script signs in with them.
 */
#include "E2eDeployment.h"

#include "common/SecretFile.h"
#include "support/servers/HttpClient.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillo::test {

using namespace std::chrono_literals;

Deployment::Deployment(DeploymentOptions options)
    : m_options(options)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quillo-e2e-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    m_dir = pattern;
    if (m_options.tls)
        m_certs = std::make_unique<TestCertificates>(m_dir / "certs");
    const std::string secret = (m_dir / "secret").string();
    // Both servers are given this one file, and it is written before the first of them starts.
    loadOrCreateSecret(secret);
    // Port 0 lets the system pick a free port, which is read back below. --web-url cannot be
    // passed yet, because the web service has no port either.
    std::vector<std::string> conference { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" };
    const auto tls = conferenceTls();
    conference.insert(conference.end(), tls.begin(), tls.end());
    m_conference = std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, conference);
    m_conferencePort = m_conference->port();
    std::string rtmpBase = m_conference->url();
    // The base is handed on without its final slash: an address ending in ":4000/" becomes one
    // ending in ":4000".
    while (rtmpBase.ends_with('/'))
        rtmpBase.pop_back();
    std::vector<std::string> web { "--db", "sqlite:" + (m_dir / "web.db").string(), "--log-level", "warn", "serve", "--listen",
        "127.0.0.1:0", "--secret-file", secret, "--rtmp", rtmpBase, "--login-burst-per-address", options.loginBurstPerAddress,
        "--login-refill-per-address", options.loginRefillPerAddress, "--login-burst-per-name", "1000" };
    if (m_certs)
        web.insert(web.end(), { "--tls-cert", m_certs->cert.string(), "--tls-key", m_certs->key.string() });
    m_web = std::make_unique<ServerProcess>(QUILLO_WEB_BINARY, web);
    // Each names the other: the service's configuration the conference's port, the conference
    // the service, which it asks about rooms, owners and bans. So the conference starts again,
    // on the same port, now knowing the service.
    restartConference();
}

Deployment::~Deployment()
{
    // Both servers are ended before their folder goes, since they work with the secret and the
    // database in it.
    m_web.reset();
    m_conference.reset();
    if (!std::getenv("QUILLO_E2E_KEEP")) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor. Setting QUILLO_E2E_KEEP to any value, even an empty one, keeps the folder.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

void Deployment::registerUser(const std::string& name)
{
    static int accounts = 0;
    // The last part runs from 10 to 99 and so stays two digits: the first account gets 10, the
    // 90th gets 99 and the 91st gets 10 again. The counter is static, so it goes on across
    // deployments in one process.
    const std::string peer = "02:00:00:00:00:" + std::to_string(10 + accounts++ % 90);
    if (m_certs) {
        // Over HTTPS, as curl checks it against the deployment's CA.
        const auto answer = m_dir / ("register-" + name + ".txt");
        // Errors from curl go to the same file as the reply, so the exception below can quote
        // either.
        ChildProcess curl(
            { "curl", "-sS", "--max-time", "30", "--cacert", m_certs->ca.string(), "--data-urlencode", "pseudo=" + name,
                "--data-urlencode", "pass=pw-" + name, "--data-urlencode", "peerID=" + peer, m_web->url() + "api/register" },
            { .in = Stream::null(), .out = Stream::toFile(answer.string()), .err = Stream::toFile(answer.string()) });
        // Longer than curl's own limit of 30 s, so curl normally gives up first and writes its
        // reason. The result of the wait is not used; the text of the reply decides.
        curl.wait(std::chrono::seconds(40));
        std::ifstream in(answer);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        if (body.find("status=ok") == std::string::npos)
            throw std::runtime_error("cannot register " + name + " over HTTPS: " + body);
        // No token is kept on this path, so createRoom throws for owners registered over HTTPS.
        return;
    }
    const auto reply = HttpClient(m_web->url())
                           .post("api/register",
                               { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", peer }, { "realname", "" },
                                   { "tel", "" }, { "adr", "" } });
    if (reply.form("status") != "ok")
        throw std::runtime_error("cannot register " + name + ": " + reply.body);
    m_tokens[name] = reply.form("token");
}

void Deployment::createRoom(const std::string& owner, const std::string& room, const std::string& description)
{
    // find is used and not operator[], which would add an empty token for an unknown owner and
    // send it.
    const auto token = m_tokens.find(owner);
    if (token == m_tokens.end())
        throw std::runtime_error("cannot make a room for " + owner + ", who was not registered here");
    const auto reply = HttpClient(m_web->url())
                           .post("api/rooms/create",
                               { { "token", token->second }, { "owner", owner }, { "roomname", room }, { "type", "0" },
                                   { "privacy", "0" }, { "description", description } });
    if (reply.form("status") != "ok")
        throw std::runtime_error("cannot make the room " + room + ": " + reply.body);
}

void Deployment::stopConference()
{
    // Only the process ends here; the object stays until restartConference replaces it.
    m_conference->stop();
}

void Deployment::stopWeb()
{
    m_web->stop();
}

void Deployment::restartConference()
{
    // The old server must be gone before the new one binds the same port. Without this reset, the
    // assignment below would construct the new process first and destroy the old one only
    // afterwards.
    m_conference.reset();
    std::vector<std::string> flags { "--listen", "127.0.0.1:" + std::to_string(m_conferencePort), "--secret-file",
        (m_dir / "secret").string(), "--log-level", "warn", "--web-url", m_web->url(),
        // A ban and its release count from the next entry on.
        "--admission-cache", "0" };
    const auto tls = conferenceTls();
    flags.insert(flags.end(), tls.begin(), tls.end());
    m_conference = std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, flags);
}

// Gives the TLS flags for both starts of the conference, or an empty list without certificates, so
// callers can append it unconditionally. In the untrusted case only the conference's own
// certificate changes; --peer-ca stays the real CA, so the conference can still check the web
// service.
std::vector<std::string> Deployment::conferenceTls() const
{
    if (!m_certs)
        return {};
    // The conference trusts the CA of the web service's certificate, which it asks over HTTPS.
    if (m_options.untrustedConference)
        return { "--tls-cert", m_certs->selfSigned.string(), "--tls-key", m_certs->selfSignedKey.string(), "--peer-ca",
            m_certs->ca.string() };
    return { "--tls-cert", m_certs->cert.string(), "--tls-key", m_certs->key.string(), "--peer-ca", m_certs->ca.string() };
}

std::vector<std::string> DriveOutcome::failures() const
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests for a prefix, so the words in the middle of a line do not
        // count. Crash lines are returned as well as failed steps.
        if (line.rfind("drive: failed", 0) == 0 || line.rfind("drive: crashed", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The members are initialized in the order the class declares them, and m_dir comes first because
// the other two paths are built from it. The name "anna" gives client-anna/anna.drive.
DrivenClient::DrivenClient(const Deployment& world, const std::string& name, const std::string& script, ClientSetup setup)
    : m_dir(world.dir() / ("client-" + name))
    , m_script(m_dir / (name + ".drive"))
    , m_log(m_dir / "output.log")
{
    std::filesystem::create_directories(m_dir);
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the child starts.
    std::ofstream(m_script) << script;

    std::vector<std::string> arguments { QUILLO_BINARY, "--service", world.serviceUrl(), "--settings-dir",
        (m_dir / "settings").string(), "--camera", "synthetic", "--microphone", "synthetic", "--size", setup.size, "--trace",
        (m_dir / "trace.jsonl").string(), "--drive", m_script.string() };
    if (!world.caFile().empty())
        arguments.insert(arguments.end(), { "--ca-file", world.caFile() });
    arguments.insert(arguments.end(), setup.extraArguments.begin(), setup.extraArguments.end());
    const char* lsan = std::getenv("LSAN_OPTIONS");
    ChildOptions options { .in = Stream::null(), .out = Stream::toFile(m_log.string()), .err = Stream::toFile(m_log.string()) };
    // Options already set by the caller are kept and joined with a colon: "verbosity=1" becomes
    // "verbosity=1:suppressions=" and the path.
    options.environment
        = { { "LSAN_OPTIONS", (lsan ? std::string(lsan) + ":" : "") + "suppressions=" + QUILLO_E2E_LSAN_SUPPRESSIONS },
              { "QT_QPA_PLATFORM", setup.platform } };
    // Without this the client would inherit the DISPLAY of whoever runs the tests.
    if (setup.display.empty())
        options.unset.push_back("DISPLAY");
    else
        options.environment.emplace_back("DISPLAY", setup.display);
    options.environment.insert(options.environment.end(), setup.environment.begin(), setup.environment.end());
    m_child = std::make_unique<ChildProcess>(std::move(arguments), std::move(options));
}

DrivenClient::~DrivenClient()
{
    // A client that wait() has already collected is left alone, since its process number may
    // belong to another process by now.
    if (!m_reaped && m_child) {
        m_child->signal(SIGKILL);
        m_child->stop(std::chrono::milliseconds(0));
    }
}

std::string DrivenClient::output() const
{
    // The log is opened afresh on each call, so a test can poll it while the client runs. A log
    // that does not exist yet reads as an empty string.
    std::ifstream in(m_log);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void DrivenClient::signal(int number)
{
    if (!m_reaped)
        m_child->signal(number);
}

DriveOutcome DrivenClient::wait(std::chrono::milliseconds limit)
{
    // Later calls return the stored outcome, because the end of a process can be collected only
    // once.
    if (m_reaped)
        return m_outcome;
    std::optional<int> ended = m_child->wait(limit);
    int status = 0;
    if (ended) {
        status = *ended;
    } else {
        m_outcome.timedOut = true;
        m_child->signal(SIGKILL);
        m_child->stop(std::chrono::milliseconds(0));
        status = m_child->wait(std::chrono::seconds(10)).value_or(0);
    }
    m_reaped = true;
    // The timeout is checked as well as the status: the client may end by itself just as the limit
    // passes, and the fallback status 0 above would also read as a normal exit.
    m_outcome.exited = !m_outcome.timedOut && WIFEXITED(status);
    m_outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Read only after the process has ended, so the text holds its last lines too.
    m_outcome.output = output();
    return m_outcome;
}

nlohmann::json DrivenClient::dump(const std::string& name) const
{
    // A missing file gives null and malformed text gives a discarded value instead of an
    // exception. Neither is an object, so the search functions below find nothing in them.
    std::ifstream in(file(name));
    if (!in)
        return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
}

std::vector<nlohmann::json> DrivenClient::trace() const
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(m_dir / "trace.jsonl");
    // Each line is parsed by itself, so a line cut short, as by a kill, becomes one discarded
    // entry and the others survive.
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

namespace {

// Adds a node's own text before those of its children and leaves out empty texts.
void collect(const nlohmann::json& node, std::vector<std::string>& texts)
{
    if (!node.is_object())
        return;
    if (auto text = node.find("text"); text != node.end() && text->is_string() && !text->get<std::string>().empty())
        texts.push_back(text->get<std::string>());
    if (auto children = node.find("children"); children != node.end() && children->is_array()) {
        for (const auto& child : *children)
            collect(child, texts);
    }
}

} // namespace

// The result points into the caller's tree and is valid only while that tree lives, so keep the
// dump in a variable and do not pass a temporary.
const nlohmann::json* findNamed(const nlohmann::json& node, const std::string& name)
{
    if (!node.is_object())
        return nullptr;
    if (node.value("name", "") == name)
        return &node;
    if (auto children = node.find("children"); children != node.end() && children->is_array()) {
        for (const auto& child : *children) {
            if (const auto* found = findNamed(child, name))
                return found;
        }
    }
    return nullptr;
}

std::vector<const nlohmann::json*> shownOfClass(const nlohmann::json& scene, const std::string& className)
{
    std::vector<const nlohmann::json*> found;
    // A stack replaces recursion. Children are pushed last to first, so the first is taken next: a
    // root with children A and B, where A holds A1, is visited as root, A, A1, B. Matches are
    // searched for further matches inside them.
    std::vector<const nlohmann::json*> todo { &scene };
    while (!todo.empty()) {
        const nlohmann::json* node = todo.back();
        todo.pop_back();
        if (!node->is_object())
            continue;
        if (node->value("class", "") == className)
            found.push_back(node);
        if (auto children = node->find("children"); children != node->end() && children->is_array()) {
            for (auto child = children->rbegin(); child != children->rend(); ++child)
                todo.push_back(&*child);
        }
    }
    return found;
}

const nlohmann::json* pictureOf(const nlohmann::json& scene, const std::string& who)
{
    const auto* window = findNamed(scene, who);
    if (!window)
        return nullptr;
    // A window may hold surfaces without a picture; these are passed over.
    for (const auto* surface : shownOfClass(*window, "VideoSurface")) {
        if (surface->value("picture", false))
            return surface;
    }
    return nullptr;
}

long long pictureTime(const nlohmann::json& scene, const std::string& who)
{
    const auto* surface = pictureOf(scene, who);
    // -1 covers both a missing picture and a surface that carries no time.
    return surface ? surface->value("pictureTime", -1LL) : -1;
}

std::vector<std::string> textsCutOrOffStage(const nlohmann::json& subtree, double width, double height)
{
    constexpr double kSlack = 0.5; // rounding of the dump
    std::vector<std::string> problems;
    for (const auto* field : shownOfClass(subtree, "TextField")) {
        const std::string text = field->value("text", "");
        if (text.empty() || field->value("input", false))
            continue; // an input scrolls what it holds
        const double x = field->value("x", 0.0), y = field->value("y", 0.0);
        const double w = field->value("width", 0.0), h = field->value("height", 0.0);
        const std::string who = "\"" + field->value("name", "") + "\" (\"" + text.substr(0, 60) + "\")";
        // With a stage 480 wide, a field at x 300 and 180.4 wide ends at 480.4 and passes; at 181
        // wide it ends at 481, beyond 480.5, and is reported.
        if (x < -kSlack || y < -kSlack || x + w > width + kSlack || y + h > height + kSlack)
            problems.push_back(who + " reaches off the stage: " + std::to_string(x) + "," + std::to_string(y) + " "
                + std::to_string(w) + "x" + std::to_string(h));
        // Wrapped fields are exempt, as their text continues on the next line. This is a separate
        // check, so one field can yield two problems.
        if (!field->value("wordWrap", false) && field->value("textWidth", 0.0) > w + kSlack)
            problems.push_back(who + " is cut: " + std::to_string(field->value("textWidth", 0.0)) + " wide in a box "
                + std::to_string(w) + " wide");
    }
    return problems;
}

std::vector<std::string> shownTexts(const nlohmann::json& scene)
{
    std::vector<std::string> texts;
    collect(scene, texts);
    return texts;
}

bool showsName(const nlohmann::json& scene, const std::string& name)
{
    return findNamed(scene, name) != nullptr;
}

bool showsTextContaining(const nlohmann::json& scene, const std::string& part)
{
    // Each text is searched by itself, so a phrase split over two fields is not found.
    const auto texts = shownTexts(scene);
    return std::any_of(
        texts.begin(), texts.end(), [&part](const std::string& text) { return text.find(part) != std::string::npos; });
}

std::vector<nlohmann::json> traced(const DrivenClient& client, const std::string& kind, const std::string& name)
{
    std::vector<nlohmann::json> found;
    for (const auto& line : client.trace()) {
        // is_object comes first because value() throws on anything else, such as a discarded trace
        // line.
        if (line.is_object() && line.value("kind", "") == kind && line.value("name", "") == name)
            found.push_back(line);
    }
    return found;
}

// The password typed follows the rule of registerUser: "anna" signs in with "pw-anna".
std::string signInSteps(const std::string& name)
{
    return "wait-text \"Internet connection OK\" 30000\n"
           "type username_txt "
        + name
        + "\n"
          "type password_txt pw-"
        + name
        + "\n"
          "tap login_btn\n"
          // The form hides at the tap and the loading window shows until the service answers;
          // signed in, the form stays away.
          "wait-gone loading_window 30000\n"
          "wait-gone login_btn 0\n";
}

} // namespace quillo::test
