#pragma once
// RoomServers: quillo-conference and quillo-web on loopback, sharing a token secret and a fresh
// database in a throw-away folder, as a room test needs them; users register with the password
// "pw-<name>". The conference server can be stopped and started again on the same port.
// Header-only on purpose: each test target names the binaries it was built with through
// QUILLO_CONFERENCE_BINARY and QUILLO_WEB_BINARY.
//
//   test::RoomServers servers;                          // or ({ .conferenceFlags = {…} })
//   servers.registerUser("anna");
//   AppClient anna({ .service = servers.web->url(), … });

#include "common/SecretFile.h"
#include "model/QuilloUser.h"
#include "model/Value.h"
#include "platform/PugiXml.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::test {

class RoomServers {
public:
    struct Options {
        std::vector<std::string> conferenceFlags {}; // more flags for quillo-conference
        int loginBurstPerAddress { 1000 }; // every client of a test logs in from 127.0.0.1
        // The conference asks the web service (--web-url), and so hands it the rooms' chat to keep.
        bool withWebService { false };
    };
    // A registered account, as the service answered.
    struct Account {
        std::string id;
        std::string token;
    };

    RoomServers()
        : RoomServers(Options {})
    {
    }
    explicit RoomServers(Options options)
        : m_options(std::move(options))
    {
        const std::string dir = m_dir.path().toStdString();
        m_secret = dir + "/secret";
        loadOrCreateSecret(m_secret);
        startConference("127.0.0.1:0");
        std::string rtmpBase = conference->url();
        while (rtmpBase.ends_with('/'))
            rtmpBase.pop_back();
        web = std::make_unique<ServerProcess>(QUILLO_WEB_BINARY,
            std::vector<std::string> { "--db", "sqlite:" + dir + "/web.db", "--log-level", "warn", "serve", "--listen",
                "127.0.0.1:0", "--secret-file", m_secret, "--rtmp", rtmpBase, "--login-burst-per-address",
                std::to_string(m_options.loginBurstPerAddress) });
        if (m_options.withWebService) {
            // Started after the web service, which names its address: the same port again.
            m_webUrl = web->url();
            restartConference();
        }
    }
    ~RoomServers()
    {
        web.reset();
        conference.reset();
    }

    // Stops quillo-conference and starts it again where it listened.
    void restartConference()
    {
        const std::string listen = "127.0.0.1:" + std::to_string(conference->port());
        conference.reset();
        startConference(listen);
    }

    // Registers `name` with the password "pw-<name>" as the registration screen does; throws
    // when the service refuses (in a test: the test fails with the service's answer).
    Account registerUser(const std::string& name, const std::string& peerID = "")
    {
        const auto reply = HttpClient(web->url())
                               .post("api/register",
                                   { { "pseudo", name }, { "pass", "pw-" + name }, { "peerID", peerID }, { "realname", "" },
                                       { "tel", "" }, { "adr", "" } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("registering " + name + " failed: " + reply.body);
        return Account { reply.form("id"), reply.form("token") };
    }

    // A new account as the client holds it once signed in: id, token and the device's peer id.
    UserPtr registerPerson(const std::string& name, const std::string& peerID)
    {
        const Account account = registerUser(name, peerID);
        auto user = std::make_shared<QuilloUser>(account.id, name);
        user->PeerID = peerID;
        user->token = account.token;
        return user;
    }

    // The configuration document's root attributes, as the shell hands them on.
    Record configuration() const
    {
        Record out;
        if (const auto root = PugiXml().parseRoot(HttpClient(web->url()).get("xml/data.xml").body)) {
            for (const auto& [name, value] : root->attributes)
                out.set(name, value);
        }
        return out;
    }
    // The conference address the configuration document names ("" when it names none).
    std::string rtmpUrl() const { return configuration()["rtmp"].toText(); }

    std::unique_ptr<ServerProcess> conference;
    std::unique_ptr<ServerProcess> web;

private:
    void startConference(const std::string& listen)
    {
        std::vector<std::string> flags { "--listen", listen, "--secret-file", m_secret, "--log-level", "warn" };
        if (!m_webUrl.empty())
            flags.insert(flags.end(), { "--web-url", m_webUrl, "--history-delay", "0.05" });
        flags.insert(flags.end(), m_options.conferenceFlags.begin(), m_options.conferenceFlags.end());
        conference = std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY, flags);
    }

    Options m_options;
    QTemporaryDir m_dir;
    std::string m_secret;
    std::string m_webUrl;
};

} // namespace quillo::test
