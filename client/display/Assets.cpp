/*
 * Looks up embedded files by path in a table built into the binary and hands out views of its
 * bytes, not copies.
 */
#include "display/Assets.h"

#include "display/EmbeddedAssets.h"

#include <algorithm>

namespace quillo::assets {

std::optional<std::string_view> find(std::string_view path)
{
    const embedded::Entry* begin = embedded::table;
    const embedded::Entry* end = embedded::table + embedded::count;
    // The binary search needs the table sorted by path in byte order; otherwise entries that exist
    // would be missed.
    const embedded::Entry* at = std::lower_bound(begin, end, path,
        [](const embedded::Entry& entry, std::string_view wanted) { return std::string_view(entry.path) < wanted; });
    if (at == end || std::string_view(at->path) != path)
        return std::nullopt;
    // The cast only changes the pointer type; the size comes from the entry, so zero bytes inside
    // a file are kept.
    return std::string_view(reinterpret_cast<const char*>(at->data), at->size);
}

std::vector<std::string_view> list()
{
    std::vector<std::string_view> paths;
    for (std::size_t i = 0; i < embedded::count; ++i)
        paths.emplace_back(embedded::table[i].path);
    return paths;
}

} // namespace quillo::assets
