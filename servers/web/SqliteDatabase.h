// The SQLite backend: one file, WAL journal, a busy timeout, foreign keys on, writes in
// BEGIN IMMEDIATE transactions (so a write never fails half-way on a lock upgrade).
#pragma once

#include <filesystem>

#include "web/Database.h"

namespace quillo::web {

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::filesystem::path& file, const DatabaseOptions& options);
    std::string_view backendName() const override { return "sqlite"; }
};

} // namespace quillo::web
