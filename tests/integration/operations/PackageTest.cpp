// The Debian packages of this build tree, installed on this machine: the servers start as their
// units start them, from the example configuration, as the system user, and answer health;
// removing keeps /var/lib/quillo and the configuration, purging takes them away. Needs root (CI
// runs as root); everything installed is purged again, also when a step fails.
#include "Operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process/ChildProcess.h"
#include "support/process/RequiredTool.h"
#include "support/servers/HttpClient.h"
#include "support/servers/ServerProcess.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPackages { "quillo-web", "quillo-conference", "quillo" };

bool anyInstalled()
{
    for (const std::string& package : kPackages) {
        const Finished query = runToEnd({ "dpkg-query", "-W", "-f=${Status}", package }, true);
        if (query.code == 0 && query.output.find("not-installed") == std::string::npos)
            return true;
    }
    return false;
}

// Purges whatever of the packages is installed when the test ends, however it ends.
struct PurgeAtEnd {
    ~PurgeAtEnd()
    {
        std::vector<std::string> argv { "dpkg", "--purge" };
        argv.insert(argv.end(), kPackages.begin(), kPackages.end());
        runToEnd(argv, true);
    }
};

// The unit's command line for the installed binary, as the unit's user, listening on free
// loopback ports (flags win over the example configuration, which is otherwise used as it is).
std::vector<std::string> asTheUnitRunsIt(const std::string& package)
{
    std::vector<std::string> argv = execStart("/lib/systemd/system/" + package + ".service");
    argv.insert(argv.begin(), { "--reuid=quillo", "--regid=quillo", "--init-groups", "--" });
    argv.insert(argv.end(), { "--listen", "127.0.0.1:0", "--status", "127.0.0.1:0" });
    return argv;
}

TEST(Packages, InstallStartRemoveKeepsStatePurgeDeletesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the packages on this machine needs root (CI runs the tests as root)";
    std::string cpack;
    ASSERT_TRUE(installed("cpack", "cmake", &cpack));
    std::string setpriv;
    ASSERT_TRUE(installed("setpriv", "util-linux", &setpriv));
    std::string analyze;
    ASSERT_TRUE(installed("systemd-analyze", "systemd", &analyze));
    // Someone's own installation is never touched: the test would purge it.
    ASSERT_FALSE(anyInstalled()) << "Quillo packages are installed on this machine: the test installs and purges its own";
    ASSERT_FALSE(fs::exists("/var/lib/quillo")) << "/var/lib/quillo exists: the test would delete it";

    const fs::path folder = makeTempDir("quillo-deb");
    ASSERT_FALSE(folder.empty());
    // Packs the binaries this tree built, as they are (no second build); gzip, to be quick.
    const Finished packed = runToEnd({ cpack, "--config", std::string(QUILLO_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                                         folder.string(), "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip" },
        true, std::chrono::minutes(4));
    ASSERT_EQ(packed.code, 0) << packed.output;
    std::vector<std::string> debs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".deb")
            debs.push_back(entry.path().string());
    }
    ASSERT_EQ(debs.size(), 3u) << packed.output;

    PurgeAtEnd purge;
    std::vector<std::string> install { "dpkg", "-i" };
    install.insert(install.end(), debs.begin(), debs.end());
    const Finished installedNow = runToEnd(install, true);
    ASSERT_EQ(installedNow.code, 0) << installedNow.output;
    // Installing again is the upgrade path of the maintainer scripts.
    const Finished again = runToEnd(install, true);
    ASSERT_EQ(again.code, 0) << again.output;

    for (const char* file : { "/usr/bin/quillo-web", "/usr/bin/quillo-conference", "/usr/bin/quillo" })
        EXPECT_EQ(::access(file, X_OK), 0) << file;
    for (const char* file : { "/lib/systemd/system/quillo-web.service", "/lib/systemd/system/quillo-conference.service",
             "/usr/share/applications/quillo.desktop", "/usr/share/icons/hicolor/scalable/apps/quillo.svg",
             "/usr/share/doc/quillo-web/copyright", "/usr/share/doc/quillo-web/examples/prometheus/quillo-alerts.yml" })
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    const passwd* user = ::getpwnam("quillo");
    ASSERT_NE(user, nullptr) << "the system user";
    EXPECT_LT(user->pw_uid, 1000u) << "a system user";
    EXPECT_EQ(std::string(user->pw_dir), "/var/lib/quillo");
    struct stat state { };
    ASSERT_EQ(::stat("/var/lib/quillo", &state), 0);
    EXPECT_EQ(state.st_uid, user->pw_uid);
    EXPECT_EQ(state.st_mode & 07777, 0750u);

    const Finished verify = runToEnd(
        { analyze, "verify", "/lib/systemd/system/quillo-web.service", "/lib/systemd/system/quillo-conference.service" }, true);
    EXPECT_EQ(verify.code, 0) << verify.output;
    EXPECT_EQ(verify.output, "");

    {
        ServerProcess web(setpriv, asTheUnitRunsIt("quillo-web"));
        ServerProcess conference(setpriv, asTheUnitRunsIt("quillo-conference"));
        for (const auto& [server, path] : { std::pair { &web, "health" }, std::pair { &conference, "healthz" } }) {
            const unsigned short status = server->announcedPort("status on ");
            ASSERT_NE(status, 0);
            const HttpReply health = HttpClient("http://127.0.0.1:" + std::to_string(status) + "/").get(path);
            EXPECT_EQ(health.status, 200) << health.body;
        }
        EXPECT_EQ(HttpClient(web.url()).get("xml/data.xml").status, 200);
    }
    // What the servers made lives in the state folder, as the system user's.
    for (const char* file : { "/var/lib/quillo/quillo.db", "/var/lib/quillo/secret" }) {
        ASSERT_EQ(::stat(file, &state), 0) << file;
        EXPECT_EQ(state.st_uid, user->pw_uid) << file;
    }

    std::vector<std::string> remove { "dpkg", "-r" };
    remove.insert(remove.end(), kPackages.begin(), kPackages.end());
    const Finished removed = runToEnd(remove, true);
    ASSERT_EQ(removed.code, 0) << removed.output;
    EXPECT_FALSE(fs::exists("/usr/bin/quillo-web"));
    EXPECT_FALSE(fs::exists("/lib/systemd/system/quillo-conference.service"));
    EXPECT_TRUE(fs::exists("/var/lib/quillo/quillo.db")) << "removing keeps the database";
    EXPECT_TRUE(fs::exists("/var/lib/quillo/secret")) << "removing keeps the token secret";

    std::vector<std::string> purgeNow { "dpkg", "--purge" };
    purgeNow.insert(purgeNow.end(), kPackages.begin(), kPackages.end());
    const Finished purged = runToEnd(purgeNow, true);
    ASSERT_EQ(purged.code, 0) << purged.output;
    EXPECT_FALSE(fs::exists("/var/lib/quillo")) << "purging deletes the state";
    EXPECT_FALSE(anyInstalled());
    fs::remove_all(folder);
}

} // namespace
} // namespace quillo::test
