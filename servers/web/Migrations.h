// The schema, as one table of statements for both SQL dialects, in versions. A database records
// the last version it has in schema_version and gets the statements of each later version, each
// version in one transaction. Never change a statement of a version that has shipped: add a
// version.
//
// A statement's text serves both dialects; what they spell differently is written as a
// placeholder that schemaStatements() fills in:
//   {key}    the id column of a table whose ids are never reused
//            (INTEGER PRIMARY KEY AUTOINCREMENT / BIGSERIAL PRIMARY KEY)
//   {int64}  a 64-bit integer column (INTEGER / BIGINT)
// A statement that only one dialect needs names that dialect.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillo::web {

// Name and password hash of the reserved account that owns room 1. The hash "!" is no Argon2id
// string, so no password ever verifies against it and the account cannot log in.
inline constexpr const char* kReservedOwner = "quillo";

enum class Dialect { Sqlite, Postgres };

struct SchemaStatement {
    int version;
    const char* sql;
    std::optional<Dialect> only {};
};

// The newest schema version this build knows.
int latestSchemaVersion();
// The statements of one version, in order, as the dialect spells them.
std::vector<std::string> schemaStatements(Dialect dialect, int version);

} // namespace quillo::web
