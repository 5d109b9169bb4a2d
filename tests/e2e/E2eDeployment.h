#pragma once

#include "support/process/ChildProcess.h"
// The acceptance suite's world: both servers on free loopback ports with a fresh secret and
// database, accounts made through the service, and clients that are real `quillo` processes
// driven by scripts (each with its own settings, synthetic devices and trace).
//
//   Deployment world;
//   world.registerUser("anna");
//   DrivenClient anna(world, "anna", script);       // starts at once
//   DriveOutcome done = anna.wait();                // bounded; kills the client at the limit
//   done.exitCode == 0; anna.dump("room.json")["children"]…; anna.trace()…

#include "support/process/TestCertificates.h"
#include "support/servers/ServerProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillo::test {

// Settings of the deployment that a case changes (the rest are the suite's).
struct DeploymentOptions {
    // Login and registration attempts from one address at once, and the seconds until one more.
    std::string loginBurstPerAddress { "1000" };
    std::string loginRefillPerAddress { "2" };
    // Both servers serve TLS (HTTPS and RTMPS) with certificates from a throw-away CA; clients
    // are told to trust it (--ca-file).
    bool tls { false };
    // With tls: the conference's certificate comes from no CA the clients trust.
    bool untrustedConference { false };
};

class Deployment {
public:
    explicit Deployment(DeploymentOptions options = {});
    ~Deployment();
    Deployment(const Deployment&) = delete;
    Deployment& operator=(const Deployment&) = delete;

    // An account `name` with the password "pw-<name>"; throws when the service refuses it.
    void registerUser(const std::string& name);
    // A room `room` owned by `owner` (registered here before), made through the service as the
    // create form would; throws when the service refuses it.
    void createRoom(const std::string& owner, const std::string& room, const std::string& description = "");
    // Stops the conference server (its clients lose their connection).
    void stopConference();
    // Stops the web service (requests to it fail from then on).
    void stopWeb();
    // Starts it again where it was (so the service's configuration still names it), asking the
    // service about rooms, owners and bans.
    void restartConference();

    const std::string& serviceUrl() const { return m_web->url(); }
    const std::filesystem::path& dir() const { return m_dir; }
    unsigned short webPort() const { return m_web->port(); }
    unsigned short conferencePort() const { return m_conferencePort; }
    // The CA file clients trust in a TLS deployment ("" otherwise).
    std::string caFile() const { return m_certs ? m_certs->ca.string() : std::string(); }

private:
    std::vector<std::string> conferenceTls() const;

    DeploymentOptions m_options;
    std::unique_ptr<TestCertificates> m_certs;
    std::filesystem::path m_dir;
    unsigned short m_conferencePort { 0 };
    std::unique_ptr<ServerProcess> m_conference;
    std::unique_ptr<ServerProcess> m_web;
    std::map<std::string, std::string> m_tokens; // each registered user's session token
};

struct DriveOutcome {
    bool exited { false }; // ended by itself (else: killed at the limit, or by a signal)
    int exitCode { -1 };
    int signal { 0 }; // the signal that ended it, if one did
    bool timedOut { false };
    std::string output; // standard output and error
    std::vector<std::string> failures() const; // the "drive: failed …" lines
};

struct ClientSetup {
    std::string platform { "offscreen" }; // QT_QPA_PLATFORM
    std::string display; // DISPLAY, for the xcb platform
    std::string size { "480x800" };
    std::vector<std::string> extraArguments;
    std::vector<std::pair<std::string, std::string>> environment; // more variables for the client
};

class DrivenClient {
public:
    // Writes the script beside the client's settings and starts `quillo --drive` on it.
    DrivenClient(const Deployment& world, const std::string& name, const std::string& script, ClientSetup setup = {});
    ~DrivenClient(); // kills a client that still runs
    DrivenClient(const DrivenClient&) = delete;
    DrivenClient& operator=(const DrivenClient&) = delete;

    // Waits for the client to end, at most `limit`; then kills it.
    DriveOutcome wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The output so far (while it runs).
    std::string output() const;
    void signal(int number);
    pid_t pid() const { return m_child ? m_child->pid() : -1; }

    // A file the script wrote (relative names are beside the script).
    std::filesystem::path file(const std::string& name) const { return m_dir / name; }
    nlohmann::json dump(const std::string& name) const;
    // Every line of the client's --trace file.
    std::vector<nlohmann::json> trace() const;
    const std::filesystem::path& scriptFile() const { return m_script; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_script;
    std::filesystem::path m_log;
    std::unique_ptr<ChildProcess> m_child;
    bool m_reaped { false };
    DriveOutcome m_outcome;
};

// Every text shown in a scene dump, depth first.
std::vector<std::string> shownTexts(const nlohmann::json& scene);
// Whether the dump shows an object of that name.
bool showsName(const nlohmann::json& scene, const std::string& name);
// Whether some text shown in the dump contains `part`.
bool showsTextContaining(const nlohmann::json& scene, const std::string& part);
// The first shown object of that name in a dump (depth first), or null.
const nlohmann::json* findNamed(const nlohmann::json& scene, const std::string& name);
// Every shown object of that class ("TouchRoomListItemRenderer", "TextField") in a dump, depth first.
std::vector<const nlohmann::json*> shownOfClass(const nlohmann::json& scene, const std::string& className);
// The video surface showing a picture inside the window named `who`, or null.
const nlohmann::json* pictureOf(const nlohmann::json& scene, const std::string& who);
// The time of the picture the window of `who` shows in a dump, or -1 without one.
long long pictureTime(const nlohmann::json& scene, const std::string& who);
// What is wrong with the texts shown in `subtree` (a dumped object) on a stage `width` ×
// `height`: a text box that reaches off the stage, or a one-line text wider than its box (the
// box clips it, maybe mid-glyph). Each problem is one line naming the field; none: empty.
std::vector<std::string> textsCutOrOffStage(const nlohmann::json& subtree, double width, double height);
// The calls ("call") or callbacks ("callback") of that name in a client's trace.
std::vector<nlohmann::json> traced(const DrivenClient& client, const std::string& kind, const std::string& name);

// The steps that sign in as `name` from the start of the program (the password is "pw-<name>").
std::string signInSteps(const std::string& name);

} // namespace quillo::test
