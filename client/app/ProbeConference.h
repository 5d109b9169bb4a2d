#pragma once
// ProbeConference: `quillo --probe-conference` — signs in to the service, enters a room on the
// conference server, prints who is in it and exits. For operators checking a deployment, and
// for our own tests. It goes the program's own way: the configuration document through the
// HTTP and XML ports, the room record and the login through the form poster, the connect
// through QuilloRoomJoin on the conference port.
//
//   quillo --probe-conference --service http://host:8080/ --user anna --password-file F [--roomid 12]
//
// The password is the first line of --password-file, or the environment variable
// QUILLO_PASSWORD; never an argument, where every user of the machine could read it (ps).
// Exit status: 0 the participants were listed; 1 the service or the login failed; 2 wrong
// usage; 3 the conference connect failed or ended early (its status code is printed); 4 no
// answer in time.

#include "app/CommandLine.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace quillo {

struct ProbeOptions {
    std::string service; // the service base address; ends with '/'
    std::string user;
    std::string password;
    std::string roomId { "1" };
    int timeoutMs { 20000 }; // for each step
};

struct ProbeUsage {
    std::optional<ProbeOptions> options;
    std::string error; // why there are none
};

enum ProbeExit { ProbeListed = 0, ProbeServiceFailed = 1, ProbeUsageError = 2, ProbeConnectFailed = 3, ProbeTimedOut = 4 };

// The probe's options from the command line; `environmentPassword` is QUILLO_PASSWORD's
// value, if set.
ProbeUsage probeOptions(const CommandLine& commandLine, const char* environmentPassword);
// Runs the probe; needs a Qt application object (it runs its own event loops).
int probeConference(const ProbeOptions& options, std::ostream& out, std::ostream& err);
// What main() calls: makes the application object, reads the options, probes.
int runProbeConference(int argc, char** argv, const CommandLine& commandLine);

} // namespace quillo
