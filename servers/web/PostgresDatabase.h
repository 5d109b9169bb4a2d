// The PostgreSQL backend (libpq): a pool of connections, each with every statement prepared.
// Several quillo-web nodes may share one database; migrations run under an advisory lock.
#pragma once

#include "web/Database.h"

namespace quillo::web {

class PostgresDatabase final : public Database {
public:
    PostgresDatabase(const std::string& url, const DatabaseOptions& options);
    std::string_view backendName() const override { return "postgresql"; }
};

} // namespace quillo::web
