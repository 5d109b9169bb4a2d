// A short-lived cache of read results (encoded list replies, accounts behind tokens), so that
// popular reads (the room list, a room's wall) are not re-queried and re-encoded for every
// client. An entry is used only while it is younger than the time-to-live and no write has
// committed on this node since it was read (Storage::generation()), so a node always sees its own
// writes at once; nodes sharing one PostgreSQL see each other's writes within the time-to-live.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/Clock.h"

namespace quillo::web {

template <class Value> class ReplyCache {
public:
    ReplyCache(std::chrono::milliseconds ttl, std::size_t maxEntries, quillo::Clock clock = {})
        : m_ttl(ttl)
        , m_maxEntries(maxEntries)
        , m_clock(std::move(clock))
    {
    }

    bool enabled() const { return m_ttl.count() > 0; }

    std::shared_ptr<const Value> find(const std::string& key, std::uint64_t generation)
    {
        if (!enabled())
            return nullptr;
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return nullptr;
        if (found->second.generation != generation || m_clock.steady() - found->second.stored > m_ttl) {
            m_entries.erase(found);
            return nullptr;
        }
        return found->second.value;
    }

    // `generation` is Storage::generation() read before the value was read from storage.
    void store(const std::string& key, std::uint64_t generation, std::shared_ptr<const Value> value)
    {
        if (!enabled())
            return;
        std::lock_guard lock(m_mutex);
        if (m_entries.size() >= m_maxEntries)
            m_entries.clear(); // crude but bounded; the working set is small
        m_entries.insert_or_assign(key, Entry { std::move(value), generation, m_clock.steady() });
    }

private:
    struct Entry {
        std::shared_ptr<const Value> value;
        std::uint64_t generation;
        std::chrono::steady_clock::time_point stored;
    };
    std::chrono::milliseconds m_ttl;
    std::size_t m_maxEntries;
    quillo::Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace quillo::web
