#include "model/EventDispatcher.h"

#include <algorithm>

namespace quillo {

// Listeners live in one table shared by the dispatcher and a running dispatch. Entries are
// heap objects with stable addresses: a listener added mid-dispatch may grow a vector but never
// moves an entry, and entries are only erased when no dispatch is running.
struct EventDispatcher::Table {
    struct Entry {
        std::uint64_t id;
        Handler handler;
        bool removed { false };
    };
    struct Listeners {
        std::string type;
        std::vector<std::unique_ptr<Entry>> entries;
    };

    std::vector<Listeners> byType;
    std::uint64_t nextId { 1 };
    std::uint64_t layoutVersion { 0 }; // bumped whenever byType may have moved
    int depth { 0 };
    bool dead { false };
    bool needsSweep { false };
    // Set when the dispatcher dies during one of its dispatches: the table then lives on until
    // the outermost dispatch has unwound. (A dispatch holds only a plain pointer, which keeps
    // reference-count traffic off the hot path.)
    std::shared_ptr<Table> keepAlive;

    Listeners* find(std::string_view type)
    {
        for (auto& listeners : byType) {
            if (listeners.type == type)
                return &listeners;
        }
        return nullptr;
    }

    void remove(std::uint64_t id)
    {
        for (auto& listeners : byType) {
            for (auto& entry : listeners.entries) {
                if (entry->id == id && !entry->removed) {
                    entry->removed = true;
                    needsSweep = true;
                    if (depth == 0)
                        sweep();
                    return;
                }
            }
        }
    }

    void sweep()
    {
        for (auto& listeners : byType) {
            std::erase_if(listeners.entries, [](const auto& entry) { return entry->removed; });
        }
        std::erase_if(byType, [](const Listeners& listeners) { return listeners.entries.empty(); });
        needsSweep = false;
        ++layoutVersion;
    }
};

Subscription::Subscription(Subscription&& other) noexcept
    : m_table(std::move(other.m_table))
    , m_id(std::exchange(other.m_id, 0))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_table = std::move(other.m_table);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Subscription::reset()
{
    if (m_id == 0)
        return;
    if (auto table = std::static_pointer_cast<EventDispatcher::Table>(m_table.lock()))
        table->remove(m_id);
    m_table.reset();
    m_id = 0;
}

bool Subscription::active() const
{
    if (m_id == 0)
        return false;
    auto table = std::static_pointer_cast<EventDispatcher::Table>(m_table.lock());
    if (!table || table->dead)
        return false;
    for (auto& listeners : table->byType) {
        for (auto& entry : listeners.entries) {
            if (entry->id == m_id)
                return !entry->removed;
        }
    }
    return false;
}

EventDispatcher::~EventDispatcher()
{
    if (!m_table)
        return;
    m_table->dead = true;
    if (m_table->depth > 0)
        m_table->keepAlive = m_table;
}

Subscription EventDispatcher::addEventListener(std::string type, Handler handler)
{
    if (!m_table)
        m_table = std::make_shared<Table>();
    Table::Listeners* listeners = m_table->find(type);
    if (!listeners) {
        m_table->byType.push_back({ std::move(type), {} });
        ++m_table->layoutVersion;
        listeners = &m_table->byType.back();
    }
    std::uint64_t id = m_table->nextId++;
    listeners->entries.push_back(std::make_unique<Table::Entry>(Table::Entry { id, std::move(handler) }));
    return Subscription(std::weak_ptr<void>(m_table), id);
}

void EventDispatcher::dispatchEvent(const Event& event)
{
    if (!m_table)
        return;
    Table* table = m_table.get();
    Table::Listeners* listeners = table->find(event.type());
    if (!listeners)
        return;
    // Entries added from here on lie beyond `count` and are left for later dispatches.
    const std::size_t count = listeners->entries.size();
    std::uint64_t seenLayout = table->layoutVersion;
    ++table->depth;
    for (std::size_t i = 0; i < count && !table->dead; ++i) {
        if (table->layoutVersion != seenLayout) {
            // A listener of a new type was added and may have moved this type's slot.
            listeners = table->find(event.type());
            seenLayout = table->layoutVersion;
        }
        Table::Entry* entry = listeners->entries[i].get();
        if (!entry->removed)
            entry->handler(event);
    }
    if (--table->depth > 0)
        return;
    if (table->dead) {
        // The dispatcher died inside this dispatch; the table goes with the last reference.
        std::shared_ptr<Table> last = std::move(table->keepAlive);
        return;
    }
    if (table->needsSweep)
        table->sweep();
}

bool EventDispatcher::hasEventListener(std::string_view type) const
{
    if (!m_table)
        return false;
    auto* listeners = m_table->find(type);
    return listeners
        && std::any_of(listeners->entries.begin(), listeners->entries.end(), [](const auto& entry) { return !entry->removed; });
}

} // namespace quillo
