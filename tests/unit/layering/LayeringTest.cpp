// Checks the direction of dependencies between the folders: every quoted include of our own
// code must come from a folder that the including folder may use.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder (relative to the tree's root) → the include prefixes it may use besides its own.
const std::map<std::string, std::set<std::string>> allowed = {
    { "common", {} },
    // rtmp/asio's server takes its Lifetime from common/, as the conference server does.
    { "rtmp", { "common" } },
    { "client/model", {} },
    { "client/display", { "model", "common" } },
    // The client's floors that hold work outliving its owner (timers, replies, list queries)
    // take their Lifetime from common/.
    { "client/platform", { "model", "display", "common" } },
    { "client/widgets", { "model", "display", "platform" } },
    { "client/webservice", { "model", "display", "platform", "widgets", "common" } },
    { "client/room", { "model", "display", "platform", "widgets", "common" } },
    { "client/menubar", { "model", "display", "platform", "widgets" } },
    { "client/media", { "model", "display", "platform", "rtmp", "common" } },
    { "client/conference", { "model", "display", "platform", "media", "rtmp", "common" } },
    { "client/shell", { "model", "display", "platform", "widgets", "webservice", "room", "menubar", "common" } },
    { "client/qt", { "model", "display", "platform", "media", "client/conference", "rtmp", "common" } },
    { "client/app",
        { "model", "display", "platform", "widgets", "webservice", "room", "menubar", "media", "client/conference", "shell", "qt",
            "rtmp", "common" } },
    // The servers' shared start-up (flags, config file, addresses, log format).
    { "servers/startup", {} },
    { "servers/web", { "common", "startup" } },
    { "servers/conference", { "common", "rtmp", "startup" } },
};

// "conference/" names the server's folder; the client's is included by its path from the
// tree's root, "client/conference/".
const std::string kClientConference = "client/conference";

// The folder prefix of a quoted include: its first path segment ("model" for #include
// "model/Value.h"), or "client/conference".
std::optional<std::string> includePrefix(const std::string& line)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::nullopt;
    std::size_t quote = line.find('"', at);
    std::size_t slash = quote == std::string::npos ? quote : line.find('/', quote);
    std::size_t close = quote == std::string::npos ? quote : line.find('"', quote + 1);
    if (slash == std::string::npos || close == std::string::npos || slash > close)
        return std::nullopt;
    if (line.compare(quote + 1, kClientConference.size() + 1, kClientConference + "/") == 0)
        return kClientConference;
    return line.substr(quote + 1, slash - quote - 1);
}

// The include prefix a folder's own headers are reached by.
std::string ownPrefix(const std::string& folder)
{
    return folder == kClientConference ? folder : fs::path(folder).filename().string();
}

// The include prefixes of the product's own folders: any other prefix in a quoted include
// (a test's "support/…", a folder that moved) is refused, not let through as someone else's.
std::set<std::string> knownPrefixes()
{
    std::set<std::string> known;
    for (const auto& [folder, uses] : allowed)
        known.insert(ownPrefix(folder));
    return known;
}

// What is wrong with one line of a file in `folder`: "" when nothing.
std::string violation(const std::string& folder, const std::string& line)
{
    static const std::set<std::string> known = knownPrefixes();
    const auto found = includePrefix(line);
    if (!found)
        return {};
    const std::string& prefix = *found;
    if (!known.contains(prefix))
        return "includes " + prefix + "/, which is none of the product's folders";
    if (prefix == ownPrefix(folder) || allowed.at(folder).contains(prefix))
        return {};
    return "includes " + prefix + "/";
}

TEST(Layering, TheRuleRefusesWhatItMust)
{
    struct Case {
        const char* folder;
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        { "client/room", R"(#include "model/Value.h")", false },
        { "client/room", R"(#include "room/QuilloChatBoard.h")", false },
        { "client/room", R"(#include "support/client/FakeHttp.h")", true },
        { "client/room", R"(  #  include "support/servers/RoomServers.h")", true },
        { "client/room", R"(#include "menubar/QuilloMenueBar.h")", true },
        { "client/room", R"(#include "shell/QuilloApp.h")", true },
        { "client/room", R"(#include "nosuchfolder/X.h")", true },
        { "client/room", R"(#include <boost/asio.hpp>)", false },
        { "client/room", R"(#include "Local.h")", false },
        { "client/model", R"(#include "display/Stage.h")", true },
        { "client/qt", R"(#include "client/conference/RtmpNetConnection.h")", false },
        { "client/media", R"(#include "client/conference/RtmpNetConnection.h")", true },
        { "servers/web", R"(#include "common/Text.h")", false },
        { "servers/web", R"(#include "conference/ConferenceApp.h")", true },
        { "servers/conference", R"(#include "web/WebService.h")", true },
        { "servers/conference", R"(#include "rtmp/Amf0.h")", false },
        { "common", R"(#include "rtmp/Amf0.h")", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(!violation(c.folder, c.line).empty(), c.refused) << c.folder << ": " << c.line;
}

TEST(Layering, IncludesFollowTheDependencyDirection)
{
    const fs::path root = QUILLO_SOURCE_ROOT;
    std::vector<std::string> violations;
    int filesChecked = 0;
    for (const auto& [folder, uses] : allowed) {
        const fs::path dir = root / folder;
        if (!fs::exists(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            ++filesChecked;
            std::ifstream in(entry.path());
            std::string line;
            int number = 0;
            while (std::getline(in, line)) {
                ++number;
                const std::string wrong = violation(folder, line);
                if (!wrong.empty())
                    violations.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + " " + wrong);
            }
        }
    }
    EXPECT_GT(filesChecked, 0);
    for (const auto& v : violations)
        ADD_FAILURE() << v;
}

// Both are on the include path and the client's root is searched first: a server header
// "conference/X.h" would find a client file of the same name.
TEST(Layering, TheClientsAndTheServersConferenceFilesNeverShareAName)
{
    const fs::path root = QUILLO_SOURCE_ROOT;
    std::set<std::string> client;
    for (const auto& entry : fs::recursive_directory_iterator(root / "client/conference"))
        if (entry.is_regular_file())
            client.insert(fs::relative(entry.path(), root / "client/conference").string());
    int serverFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "servers/conference")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        ++serverFiles;
        const std::string name = fs::relative(entry.path(), root / "servers/conference").string();
        EXPECT_FALSE(client.contains(name)) << "client/conference/" << name << " and servers/conference/" << name;
    }
    EXPECT_GT(serverFiles, 0);
    EXPECT_FALSE(client.empty());
}

} // namespace
