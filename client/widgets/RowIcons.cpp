/*
 * Builds icon shapes by name: the first request for a name parses its layout file into a cache
 * shared by all callers, and later ones copy the drawing from there.
 */
#include "widgets/RowIcons.h"

#include "display/Assets.h"
#include "display/Layout.h"

#include <map>
#include <string>

namespace quillo::RowIcons {

namespace {

const Graphics& drawing(std::string_view name)
{
    // Rows are made by the thousand; the files are parsed once per run.
    static std::map<std::string, Graphics, std::less<>> cache;
    if (auto found = cache.find(name); found != cache.end())
        return found->second;
    std::string file = "icons/" + std::string(name) + ".json";
    auto bytes = assets::find(file);
    if (!bytes)
        throw LayoutError(file + ": no such icon");
    Layout layout = Layout::parse(file, *bytes);
    auto shape = layout.require<Shape>(name);
    // A std::map does not move its entries, so references returned earlier stay valid as names are
    // added. A name that throws above is not cached and is tried again next time.
    return cache.emplace(std::string(name), shape->graphics()).first->second;
}

} // namespace

std::shared_ptr<Shape> make(std::string_view name)
{
    auto icon = std::make_shared<Shape>();
    icon->setName(std::string(name));
    icon->graphics() = drawing(name);
    icon->setMouseEnabled(false);
    return icon;
}

} // namespace quillo::RowIcons
