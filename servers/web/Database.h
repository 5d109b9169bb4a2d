// The storage backends behind one small interface: a pool of connections that run the fixed,
// prepared statements of Statements.h. Storage (Storage.h) holds all the logic, so both backends
// behave the same; a backend only moves parameters and rows and maps its errors.
//
// Rows reach the caller as views into the backend's own buffers (SqlRowView), so a list that is
// encoded straight into a reply is never copied column by column first.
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
#include <type_traits>
#include <utility>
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
    DatabaseError(Kind kind, const std::string& what)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

enum class TransactionKind { Read, Write };

// One result row as the backend holds it; valid only while the visitor that receives it runs.
class SqlRowView {
public:
    virtual std::size_t columns() const = 0;
    virtual bool isNull(std::size_t column) const = 0;
    // The column as text; empty for NULL.
    virtual std::string_view text(std::size_t column) const = 0;
    // The column as a number; 0 for NULL or a text that is not one.
    virtual std::int64_t integer(std::size_t column) const = 0;

protected:
    ~SqlRowView() = default;
};

// A non-owning reference to a callable taking `const Arg&`: the callable must outlive the call
// it is passed to (a lambda written in the argument list does).
template <class Arg> class Visitor {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Visitor> && std::is_invocable_v<F&, const Arg&>)
        Visitor(F&& f) // NOLINT(google-explicit-constructor): passed like a lambda
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(f))))
        , m_call([](void* object, const Arg& arg) { (*static_cast<std::remove_reference_t<F>*>(object))(arg); })
    {
    }
    void operator()(const Arg& arg) const { m_call(m_object, arg); }

private:
    void* m_object;
    void (*m_call)(void*, const Arg&);
};

using RowVisitor = Visitor<SqlRowView>;

class DatabaseConnection {
public:
    virtual ~DatabaseConnection() = default;
    // Runs the statement and shows each row to `visit` in order; returns the rows changed by an
    // INSERT, UPDATE or DELETE.
    virtual std::int64_t each(Stmt statement, std::initializer_list<SqlValue> parameters, RowVisitor visit) = 0;
    // The same with every row copied out, for statements whose rows are few or kept.
    SqlResult run(Stmt statement, std::initializer_list<SqlValue> parameters);
    virtual void begin(TransactionKind kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

// A fixed pool of connections; acquire() blocks until one is free.
class Database {
public:
    // A connection for one use: a pool connection goes back to the pool when the lease ends;
    // a thread's own read connection (reader()) stays with its thread.
    class Lease {
    public:
        Lease(Database* pool, DatabaseConnection* connection)
            : m_pool(pool)
            , m_connection(connection)
        {
        }
        Lease(Lease&& other) noexcept
            : m_pool(other.m_pool)
            , m_connection(std::exchange(other.m_connection, nullptr))
        {
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease()
        {
            if (m_pool && m_connection)
                m_pool->release(m_connection);
        }
        DatabaseConnection* operator->() const { return m_connection; }
        DatabaseConnection& operator*() const { return *m_connection; }

    private:
        Database* m_pool;
        DatabaseConnection* m_connection;
    };

    virtual ~Database() = default;
    // A pool connection, for writes and transactions; blocks until one is free.
    Lease acquire();
    // A connection for single reading statements on the calling thread. By default a pool
    // connection; a backend whose readers do not wait for writers (SQLite in WAL mode) keeps one
    // connection per thread instead, so that readers never meet at the pool.
    virtual Lease reader() { return acquire(); }
    // Whether reader() answers without waiting on other threads or the network, so that an event
    // loop may read on its own thread.
    virtual bool readsWithoutWaiting() const { return false; }
    virtual std::string_view backendName() const = 0;
    int schemaVersion() const { return m_schemaVersion; }

protected:
    void addConnection(std::unique_ptr<DatabaseConnection> connection);
    int m_schemaVersion { 0 };

private:
    void release(DatabaseConnection* connection);
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<DatabaseConnection>> m_connections;
    std::vector<DatabaseConnection*> m_free;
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
