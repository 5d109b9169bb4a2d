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
    { "rtmp", {} },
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
    { "client/app", { "model", "display", "platform", "widgets", "webservice", "room", "menubar", "media",
                        "client/conference", "shell", "qt", "rtmp", "common" } },
    { "servers/web", { "common" } },
    { "servers/conference", { "common", "rtmp" } },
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

TEST(Layering, IncludesFollowTheDependencyDirection)
{
    const fs::path root = QUILLO_SOURCE_ROOT;
    std::set<std::string> known;
    for (const auto& [folder, uses] : allowed)
        known.insert(ownPrefix(folder));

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
                const auto found = includePrefix(line);
                if (!found)
                    continue;
                const std::string& prefix = *found;
                if (!known.contains(prefix) || prefix == ownPrefix(folder) || uses.contains(prefix))
                    continue;
                violations.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number)
                    + " includes " + prefix + "/");
            }
        }
    }
    EXPECT_GT(filesChecked, 0);
    for (const auto& violation : violations)
        ADD_FAILURE() << violation;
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
