// Versioned schema migrations, one list per dialect. Version N is entry N-1; a database records
// the last version it has in schema_version and gets the later entries, each in one transaction.
// Never edit an entry that has shipped: append a new one.
#pragma once

#include <span>

namespace quillo::web {

// Name and password hash of the reserved account that owns room 1. The hash "!" is no Argon2id
// string, so no password ever verifies against it and the account cannot log in.
inline constexpr const char* kReservedOwner = "quillo";

std::span<const char* const> sqliteMigrations();
std::span<const char* const> postgresMigrations();

} // namespace quillo::web
