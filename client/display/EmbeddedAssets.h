#pragma once
// The table that EmbedAssets.cmake generates at build time (sorted by path). Use Assets.h.

#include <cstddef>

namespace quillo::assets::embedded {

struct Entry {
    const char* path;
    const unsigned char* data;
    std::size_t size;
};

extern const Entry table[];
extern const std::size_t count;

} // namespace quillo::assets::embedded
