// The storage backends behind one small interface: a pool of connections that run the fixed,
// prepared statements of Statements.h. Storage (Storage.h) holds all the logic, so both backends
// behave the same; a backend only moves parameters and rows and maps its errors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "web/Statements.h"

namespace quillo::web {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;
using SqlRow = std::vector<std::optional<std::string>>; // every column as text; NULL is nullopt

struct SqlResult {
    std::vector<SqlRow> rows;
    std::int64_t changes { 0 }; // rows changed by an INSERT, UPDATE or DELETE
};

class DatabaseError : public std::runtime_error {
public:
    enum class Kind { Constraint, Busy, Connection, Other };
    DatabaseError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) { }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

enum class TransactionKind { Read, Write };

class DatabaseConnection {
public:
    virtual ~DatabaseConnection() = default;
    virtual SqlResult run(Stmt statement, std::initializer_list<SqlValue> parameters) = 0;
    virtual void begin(TransactionKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

// A fixed pool of connections; acquire() blocks until one is free.
class Database {
public:
    class Lease {
    public:
        Lease(Database& owner, std::unique_ptr<DatabaseConnection> connection)
            : m_owner(&owner), m_connection(std::move(connection)) { }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease()
        {
            if (m_connection)
                m_owner->release(std::move(m_connection));
        }
        DatabaseConnection* operator->() const { return m_connection.get(); }
        DatabaseConnection& operator*() const { return *m_connection; }

    private:
        Database* m_owner;
        std::unique_ptr<DatabaseConnection> m_connection;
    };

    virtual ~Database() = default;
    Lease acquire();
    virtual std::string_view backendName() const = 0;
    int schemaVersion() const { return m_schemaVersion; }

protected:
    void addConnection(std::unique_ptr<DatabaseConnection> connection);
    int m_schemaVersion { 0 };

private:
    void release(std::unique_ptr<DatabaseConnection> connection);
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<DatabaseConnection>> m_free;
};

struct DatabaseOptions {
    int connections { 8 };
    bool sqliteFullSync { true }; // fsync every commit, so an "ok" survives a power cut too
};

// "sqlite:PATH" or "postgresql://…" / "postgres://…" (libpq connection URI). Opens the pool,
// applies the schema migrations that the database lacks and prepares every statement.
// Throws std::runtime_error with a clear message when that fails.
std::unique_ptr<Database> openDatabase(const std::string& url, const DatabaseOptions& options);

// The URL with any password removed, for logs.
std::string redactDatabaseUrl(const std::string& url);

} // namespace quillo::web
