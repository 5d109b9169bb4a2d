/*
 * Runs the service's prepared statements on a SQLite file in WAL mode. The SqliteDatabase
 * constructor takes the service lock, migrates the schema on a first connection, and only then
 * prepares the statements there and on the further connections. Connections are opened without
 * SQLite's own mutex, so each may be used by one thread at a time; reader() therefore keeps one
 * per calling thread. Statements run through step(), which binds, visits the rows and resets.
 */
#include "web/SqliteDatabase.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <sqlite3.h>

#include "web/Migrations.h"

namespace quillo::web {

namespace {

constexpr int kBusyTimeoutMs = 10000;

// SQLite keeps memory statistics behind one process-wide lock taken on every allocation, and
// reading a row allocates: with a reader per thread that lock is where the threads meet. Nothing
// here reads those statistics, so they are switched off, once, before SQLite starts.
void configureSqliteOnce()
{
    static const bool configured = [] {
        // Refused (and harmless) when SQLite was started before: the statistics then stay on.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

[[noreturn]] void throwError(sqlite3* db, int code, const std::string& what)
{
    // With a handle the text is that connection's latest error, so no other call on it may come in
    // between. Without one, only the code is translated.
    std::string message = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // The low byte of an extended code is the primary one: 2067, a unique violation, is 0x813 and
    // gives 0x13, which is SQLITE_CONSTRAINT.
    int primary = code & 0xFF;
    auto kind = DatabaseError::Kind::Other;
    if (primary == SQLITE_CONSTRAINT)
        kind = DatabaseError::Kind::Constraint;
    else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        kind = DatabaseError::Kind::Busy;
    throw DatabaseError(kind, message);
}

// Our texts use PostgreSQL's $N; SQLite reads ?N as the same numbered parameter.
std::string toSqlite(const char* sql)
{
    std::string out(sql);
    // Only the dollar sign changes, so $12 becomes ?12. The scan does not parse SQL, so a dollar
    // sign before a digit inside a quoted literal would be changed too.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9')
            out[i] = '?';
    }
    return out;
}

class SqliteConnection final : public DatabaseConnection {
public:
    SqliteConnection(const std::filesystem::path& file, bool fullSync)
    {
        configureSqliteOnce();
        int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails. Its message has to be read
            // before the handle is closed, and it is closed here because the destructor does not
            // run when the constructor throws.
            std::string message
                = "cannot open SQLite database " + file.string() + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            sqlite3_close(m_db);
            m_db = nullptr;
            throw DatabaseError(DatabaseError::Kind::Connection, message);
        }
        sqlite3_extended_result_codes(m_db, 1);
        // Set before the first statement, so that switching to WAL can already wait for another
        // connection's lock.
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        exec("PRAGMA journal_mode = WAL");
        // FULL syncs the log at each commit. NORMAL syncs less often, so a power loss may undo the
        // latest commits but leaves the database consistent.
        exec(fullSync ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        // SQLite keeps this setting per connection, so it has to be repeated on each one.
        exec("PRAGMA foreign_keys = ON");
        m_begin = prepare("BEGIN DEFERRED");
        // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here.
        // A deferred transaction that reads first and writes later can fail as busy halfway
        // through.
        m_beginWrite = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
        m_rollback = prepare("ROLLBACK");
    }

    ~SqliteConnection() override
    {
        // Statements go before the handle, because sqlite3_close refuses to close while any are
        // left. Finalizing a null pointer does nothing, so a connection whose prepareAll never ran
        // is handled as well.
        for (auto* statement : m_statements)
            sqlite3_finalize(statement);
        for (auto* statement : { m_begin, m_beginWrite, m_commit, m_rollback })
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void exec(const char* sql)
    {
        char* error = nullptr;
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied and then freed before the throw.
            // Passing a null handle below makes throwError add only the text of the code.
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            throwError(nullptr, rc, "SQLite: " + message);
        }
    }

    // Kept apart from the constructor because the statements need tables that exist only after the
    // migration. Call it once per connection, as a second call would overwrite the statements
    // without finalizing them.
    void prepareAll()
    {
        for (std::size_t i = 0; i < kStatements.size(); ++i)
            m_statements[i] = prepare(toSqlite(kStatements[i].sql));
    }

    int schemaVersion()
    {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        // On an empty table max() still returns one row, holding NULL, which reads as 0. A new
        // database therefore counts as version 0 and gets each schema step.
        sqlite3_stmt* statement = prepare("SELECT max(version) FROM schema_version");
        int version = 0;
        if (sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return version;
    }

    std::int64_t each(Stmt id, std::initializer_list<SqlValue> parameters, RowVisitor visit) override
    {
        // The enum value is the index into m_statements, so Stmt must keep the same order as
        // kStatements.
        return step(m_statements[static_cast<std::size_t>(id)], parameters, &visit);
    }

    void begin(TransactionKind kind) override { step(kind == TransactionKind::Write ? m_beginWrite : m_begin, {}, nullptr); }
    void commit() override { step(m_commit, {}, nullptr); }
    void rollback() noexcept override
    {
        // Autocommit is on when no transaction is open, which also happens after SQLite has rolled
        // back by itself on a serious error. ROLLBACK would then fail, so it is skipped. Results
        // are ignored because this runs during error handling and must not throw.
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_step(m_rollback);
            sqlite3_reset(m_rollback);
        }
    }

private:
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        // The length includes the terminating NUL, which spares SQLite a copy of the text. The
        // persistent flag tells it that the statement will be kept for long.
        int rc = sqlite3_prepare_v3(
            m_db, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK)
            throwError(m_db, rc, "SQLite cannot prepare \"" + sql + "\"");
        return statement;
    }

    // The current row of a statement, read in place.
    class RowView final : public SqlRowView {
    public:
        explicit RowView(sqlite3_stmt* statement)
            : m_statement(statement)
            , m_columns(sqlite3_column_count(statement))
        {
        }
        std::size_t columns() const override { return static_cast<std::size_t>(m_columns); }
        bool isNull(std::size_t column) const override { return sqlite3_column_type(m_statement, index(column)) == SQLITE_NULL; }
        // The view points into SQLite's memory and lasts only until the statement moves to the
        // next row or is reset, so a visitor must copy what it keeps. NULL gives an empty view;
        // isNull tells the two apart.
        std::string_view text(std::size_t column) const override
        {
            // The column's value is looked up once; text first, then its length, leaves it
            // converted once. (The value is only read on this connection's thread, while the row
            // is current, which is what an unprotected value asks.)
            sqlite3_value* value = sqlite3_column_value(m_statement, index(column));
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (!text)
                return {};
            return { text, static_cast<std::size_t>(sqlite3_value_bytes(value)) };
        }
        // SQLite's own conversion: NULL reads as 0; the columns read this way hold integers.
        std::int64_t integer(std::size_t column) const override { return sqlite3_column_int64(m_statement, index(column)); }

    private:
        int index(std::size_t column) const
        {
            // With three columns, 0 to 2 pass and 3 throws instead of reaching SQLite.
            if (column >= static_cast<std::size_t>(m_columns))
                throw DatabaseError(DatabaseError::Kind::Other, "SQLite: no column " + std::to_string(column));
            return static_cast<int>(column);
        }
        sqlite3_stmt* m_statement;
        int m_columns;
    };

    std::int64_t step(sqlite3_stmt* statement, std::initializer_list<SqlValue> parameters, const RowVisitor* visit)
    {
        // Runs on each way out, including a throw from binding, stepping or the visitor. A
        // statement left unreset could hold its read transaction open, and clearing the bindings
        // drops the pointers to the caller's text.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset()
            {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset { statement };
        // SQLite numbers parameters from 1, so the first value in the list is ?1.
        int index = 1;
        for (const auto& parameter : parameters) {
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(parameter))
                rc = sqlite3_bind_null(statement, index);
            else if (auto* number = std::get_if<std::int64_t>(&parameter))
                rc = sqlite3_bind_int64(statement, index, *number);
            else {
                // The text is bound without a copy, so the caller's bytes must stay valid until
                // this call returns.
                auto text = std::get<std::string_view>(parameter);
                // An empty view may have no data pointer, which SQLite would bind as NULL.
                rc = sqlite3_bind_text64(
                    statement, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK)
                throwError(m_db, rc, "SQLite cannot bind a parameter");
            ++index;
        }
        const RowView row(statement);
        // Steps until the statement is done, with or without a visitor. The visitor must not run
        // the same statement on this connection, since it is still being stepped.
        for (;;) {
            int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throwError(m_db, rc, "SQLite statement failed");
            if (visit)
                (*visit)(row);
        }
        // The count belongs to the latest INSERT, UPDATE or DELETE on the connection. After a
        // SELECT it is left over from an earlier statement and means nothing.
        return sqlite3_changes64(m_db);
    }

    sqlite3* m_db { nullptr };
    std::array<sqlite3_stmt*, kStatements.size()> m_statements {};
    sqlite3_stmt* m_begin { nullptr };
    sqlite3_stmt* m_beginWrite { nullptr };
    sqlite3_stmt* m_commit { nullptr };
    sqlite3_stmt* m_rollback { nullptr };
};

std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial { 0 };
    // Serials start at 1, so the 0 of a fresh LastUsed matches no database.
    return ++serial;
}

} // namespace

SqliteDatabase::~SqliteDatabase() = default;

// The calling thread's read connection: found through a one-entry cache of the thread's last
// database (by serial number, so a database opened later at the same address is not mistaken for
// it), else looked up, or opened, under the lock.
Database::Lease SqliteDatabase::reader()
{
    struct LastUsed {
        std::uint64_t serial { 0 };
        DatabaseConnection* connection { nullptr };
    };
    thread_local LastUsed last;
    if (last.serial == m_serial)
        return Lease(nullptr, last.connection);
    DatabaseConnection* connection = nullptr;
    {
        std::lock_guard lock(m_readersMutex);
        // Creates an empty slot on a thread's first visit. If opening or preparing then throws,
        // the slot stays empty and the thread's next call tries again.
        auto& slot = m_readers[std::this_thread::get_id()];
        if (!slot) {
            auto opened = std::make_unique<SqliteConnection>(m_file, m_fullSync);
            opened->prepareAll();
            slot = std::move(opened);
        }
        // The slot owns the connection through a pointer, so the address cached below stays the
        // same when the map grows.
        connection = slot.get();
    }
    last = LastUsed { m_serial, connection };
    return Lease(nullptr, connection);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, const DatabaseOptions& options)
    : m_file(file)
    , m_fullSync(options.sqliteFullSync)
    , m_serial(nextSerial())
{
    if (file.empty())
        throw std::runtime_error("sqlite: URL without a file path");
    if (file.has_parent_path()) {
        // A failure to create the directory is not reported here; it shows when the file itself
        // cannot be opened.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    // Taken before the database is opened, so it already covers the migration.
    m_serviceLock = std::make_unique<ServiceLock>(file, ServiceLock::Mode::Shared);
    auto first = std::make_unique<SqliteConnection>(file, options.sqliteFullSync);
    // Migrate under the write lock, so servers started together apply each version once.
    first->begin(TransactionKind::Write);
    try {
        int version = first->schemaVersion();
        const int latest = latestSchemaVersion();
        if (version > latest)
            throw std::runtime_error("the database " + file.string() + " has schema version " + std::to_string(version)
                + ", newer than this quillo-web knows (" + std::to_string(latest)
                + "): run the quillo-web that wrote it, or restore a backup made before that upgrade");
        // From version 3 with latest at 5, steps 4 and 5 run and each adds its own row, so
        // max(version) becomes 5. An up-to-date database skips the loop. All steps share one
        // transaction, so a failure leaves the former version in place.
        for (int v = version + 1; v <= latest; ++v) {
            for (const std::string& statement : schemaStatements(Dialect::Sqlite, v))
                first->exec(statement.c_str());
            first->exec(("INSERT INTO schema_version (version) VALUES (" + std::to_string(v) + ")").c_str());
        }
        m_schemaVersion = latest;
        first->commit();
    } catch (...) {
        first->rollback();
        throw;
    }
    // Only after the commit, when the tables named by the statements exist.
    first->prepareAll();
    addConnection(std::move(first));
    // Starts at 1 because the migrating connection counts: a setting of 4 opens three more, and 1
    // or less opens none. The connections made by reader() come on top of these.
    for (int i = 1; i < options.connections; ++i) {
        auto connection = std::make_unique<SqliteConnection>(file, options.sqliteFullSync);
        connection->prepareAll();
        addConnection(std::move(connection));
    }
}

} // namespace quillo::web
