// A real quillo-web and a real quillo-conference sharing one token secret, in a temporary
// folder, on free loopback ports. Accounts are registered through the web service's form
// endpoint, which hands out the tokens the conference server checks.
#pragma once

#include "ScriptedClient.h"

#include "support/servers/ServerProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillo::conference::test {

class ConferenceServers {
public:
    // extraConferenceFlags are appended to quillo-conference's command line; launcher, when
    // given, runs it (e.g. {"/usr/bin/prlimit", "--nofile=128"}).
    explicit ConferenceServers(std::vector<std::string> extraConferenceFlags = {}, std::vector<std::string> launcher = {});
    ~ConferenceServers();

    // Registers name (password fixed) and returns its id and token.
    Account registerAccount(const std::string& name);
    // Logs name in again: a second, equally valid token.
    Account login(const std::string& name);
    // A new room, owned by a new account (returned through owner when given); its id.
    std::string makeRoom(Account* owner = nullptr);
    // A request to the web service; the reply's form fields.
    std::vector<std::pair<std::string, std::string>> post(
        const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields);
    // Stops the web service (to see the conference without it).
    void stopWeb() { m_web.reset(); }

    std::uint16_t conferencePort() const { return m_conference->port(); }
    // Where further conference nodes find the web service and the token secret.
    const std::string& webUrl() const { return m_web->url(); }
    std::string secretFile() const { return (m_folder / "secret").string(); }
    quillo::test::ServerProcess& conference() { return *m_conference; }
    const std::filesystem::path& folder() const { return m_folder; }
    std::vector<unsigned char> secret() const;

private:
    std::filesystem::path m_folder;
    std::unique_ptr<quillo::test::ServerProcess> m_web;
    std::unique_ptr<quillo::test::ServerProcess> m_conference;
    int m_rooms = 0;
};

} // namespace quillo::conference::test
