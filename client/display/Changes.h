#pragma once
// One counter of changes to what display trees draw. Every setter of a property that shows
// (place, scale, alpha, visibility, shadow, frames), every change of a child list, a drawing,
// a text, a picture box or the focus bumps it, so that a window that remembers the count it
// last painted can tell a scene it has already shown and skip painting it again. The count
// covers every tree in the process: a window may paint once more than needed, never once less.
// Setting a property to the value it already has changes nothing and is not counted.

#include <atomic>
#include <cstdint>
#include <utility>

namespace quillo {

namespace detail {
inline std::atomic<std::uint64_t> displayChanges { 0 };
} // namespace detail

inline void noteDisplayChange()
{
    detail::displayChanges.fetch_add(1, std::memory_order_relaxed);
}

inline std::uint64_t displayChangeCount()
{
    return detail::displayChanges.load(std::memory_order_relaxed);
}

// Assigns `value` to `field`, counting a change only if it differs.
template <typename T, typename U> void assignNoting(T& field, U&& value)
{
    if (field == value)
        return;
    field = std::forward<U>(value);
    noteDisplayChange();
}

} // namespace quillo
