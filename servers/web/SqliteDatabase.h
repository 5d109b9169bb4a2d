// The SQLite backend: one file, WAL journal, a busy timeout, foreign keys on, writes in
// BEGIN IMMEDIATE transactions (so a write never fails half-way on a lock upgrade). WAL readers
// never wait for the writer, so every thread that reads gets a read connection of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "web/Backup.h"
#include "web/Database.h"

namespace quillo::web {

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::filesystem::path& file, const DatabaseOptions& options);
    ~SqliteDatabase() override;
    Lease reader() override;
    bool readsWithoutWaiting() const override { return true; }
    std::string_view backendName() const override { return "sqlite"; }

private:
    std::filesystem::path m_file;
    bool m_fullSync;
    std::uint64_t m_serial; // tells this database from one opened later at the same address
    std::unique_ptr<ServiceLock> m_serviceLock; // keeps a restore out while the database is open
    std::mutex m_readersMutex;
    // One per thread that ever read, kept until the database closes: the server's threads are few
    // and live as long as it does.
    std::unordered_map<std::thread::id, std::unique_ptr<DatabaseConnection>> m_readers;
};

} // namespace quillo::web
