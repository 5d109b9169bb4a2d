#pragma once
// RoomServers: quillo-conference and quillo-web on loopback, sharing a token secret in a
// throw-away folder, as a room test needs them; users register with the password "pw-<name>".
// Header-only on purpose: each test target names the binaries it was built with through
// QUILLO_CONFERENCE_BINARY and QUILLO_WEB_BINARY.

#include "common/SecretFile.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class RoomServers {
public:
    RoomServers()
    {
        const std::string dir = m_dir.path().toStdString();
        const std::string secret = dir + "/secret";
        loadOrCreateSecret(secret);
        conference = std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY,
            std::vector<std::string> { "--listen", "127.0.0.1:0", "--secret-file", secret, "--log-level", "warn" });
        std::string rtmpBase = conference->url();
        while (rtmpBase.ends_with('/'))
            rtmpBase.pop_back();
        web = std::make_unique<ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> { "--db", "sqlite:" + dir + "/web.db", "--log-level", "warn", "serve", "--listen",
                "127.0.0.1:0", "--secret-file", secret, "--rtmp", rtmpBase, "--login-burst-per-address", "1000" });
    }

    void registerUser(const std::string& name)
    {
        const auto reply = HttpClient(web->url()).post("api/register",
            { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", "" }, { "realname", "" }, { "tel", "" }, { "adr", "" } });
        ASSERT_EQ(reply.form("status"), "ok") << reply.body;
    }

    std::unique_ptr<ServerProcess> conference;
    std::unique_ptr<ServerProcess> web;

private:
    QTemporaryDir m_dir;
};

} // namespace quillo::test
