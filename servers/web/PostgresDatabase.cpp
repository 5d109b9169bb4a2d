/*
 * Runs the server's prepared statements over libpq and brings the schema up to date at start. The
 * database constructor opens one connection, migrates on it under an advisory lock, prepares the
 * statements there, and then adds the further connections to the pool. A call sends its parameters
 * as text, hands each result row to a visitor and returns the affected count. Failures leave as
 * DatabaseError with a kind taken from the SQLSTATE or the connection's state. A lost connection
 * is reset and its statements prepared again before use.
 */
#include "web/PostgresDatabase.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include <libpq-fe.h>

#include "web/Migrations.h"

namespace quillo::web {

namespace {

// Any fixed number, the same for every node, so that only one of them migrates at a time.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7405221)";
// The lock belongs to the session, so the unlock must run on the connection that took it.
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7405221)";

// Frees the result on every way out, also when a visitor throws. PQclear accepts the null that
// libpq returns when it has no result at all.
struct ResultGuard {
    PGresult* result;
    ~ResultGuard() { PQclear(result); }
};

// Row `row` of a result, read in place.
class RowView final : public SqlRowView {
public:
    // Owns nothing: the view and the text it hands out point into the result and end with its
    // ResultGuard. A visitor that wants to keep a value must copy it.
    RowView(const PGresult* result, int row)
        : m_result(result)
        , m_row(row)
    {
    }
    std::size_t columns() const override { return static_cast<std::size_t>(PQnfields(m_result)); }
    // libpq gives an empty string for NULL as well, so only this call tells the two apart.
    bool isNull(std::size_t column) const override { return PQgetisnull(m_result, m_row, index(column)) != 0; }
    std::string_view text(std::size_t column) const override
    {
        const int c = index(column);
        return { PQgetvalue(m_result, m_row, c), static_cast<std::size_t>(PQgetlength(m_result, m_row, c)) };
    }
    // Results arrive as text, so "42" is parsed to 42. A NULL or a text that does not start with a
    // number gives 0.
    std::int64_t integer(std::size_t column) const override
    {
        std::int64_t value = 0;
        const auto digits = text(column);
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    }

private:
    int index(std::size_t column) const
    {
        if (column >= columns())
            throw DatabaseError(DatabaseError::Kind::Other, "PostgreSQL: no column " + std::to_string(column));
        return static_cast<int>(column);
    }
    const PGresult* m_result;
    int m_row;
};

class PostgresConnection final : public DatabaseConnection {
public:
    PostgresConnection(const std::string& url, const std::string& label)
        : m_label(label)
    {
        m_conn = PQconnectdb(url.c_str());
        // PQconnectdb returns an object even for a failed attempt. Its message lives in that
        // object, so it is copied before PQfinish, which is needed here because a constructor that
        // throws gets no destructor call.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string message = "cannot connect to PostgreSQL at " + label + ": " + PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DatabaseError(DatabaseError::Kind::Connection, message);
        }
        PQsetClientEncoding(m_conn, "UTF8");
        exec("SET client_min_messages TO warning");
    }

    ~PostgresConnection() override { PQfinish(m_conn); }

    // For migrations and transaction control only: fixed texts, never outside input.
    void exec(const char* sql)
    {
        ResultGuard guard { PQexec(m_conn, sql) };
        auto status = PQresultStatus(guard.result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throwError(guard.result, "PostgreSQL");
    }

    // Gives 0 for a new database, where the table has just been made and holds no row, so that
    // migration starts at version 1.
    int schemaVersion()
    {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        ResultGuard guard { PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM schema_version") };
        if (PQresultStatus(guard.result) != PGRES_TUPLES_OK)
            throwError(guard.result, "PostgreSQL");
        return std::atoi(PQgetvalue(guard.result, 0, 0));
    }

    // Statement i is prepared as "q" plus i, and each() builds the same name from the Stmt value,
    // so the enum and kStatements must keep the same order. A PostgreSQL text of its own goes
    // before the shared one. The server infers the parameter types, as none are given.
    void prepareAll()
    {
        for (std::size_t i = 0; i < kStatements.size(); ++i) {
            const char* sql = kStatements[i].postgres ? kStatements[i].postgres : kStatements[i].sql;
            ResultGuard guard { PQprepare(m_conn, ("q" + std::to_string(i)).c_str(), sql, 0, nullptr) };
            if (PQresultStatus(guard.result) != PGRES_COMMAND_OK)
                throwError(guard.result, std::string("PostgreSQL cannot prepare \"") + sql + "\"");
        }
        m_prepared = true;
    }

    std::int64_t each(Stmt id, std::initializer_list<SqlValue> parameters, RowVisitor visit) override
    {
        reconnectIfLost();
        const auto index = static_cast<std::size_t>(id);
        // `numbers` owns the parameter texts, and `values` points into them until the statement
        // has run. Both are fixed arrays, so no pointer moves while they fill. A parameter that is
        // neither integer nor text leaves its pointer null, which libpq sends as SQL NULL.
        std::array<std::string, 12> numbers;
        std::array<const char*, 12> values {};
        std::array<int, 12> lengths {};
        if (parameters.size() > values.size())
            throw DatabaseError(DatabaseError::Kind::Other, "too many statement parameters");
        std::size_t k = 0;
        for (const auto& parameter : parameters) {
            if (auto* number = std::get_if<std::int64_t>(&parameter)) {
                numbers[k] = std::to_string(*number);
                values[k] = numbers[k].c_str();
                lengths[k] = static_cast<int>(numbers[k].size());
            } else if (auto* text = std::get_if<std::string_view>(&parameter)) {
                // libpq reads text parameters up to a NUL; a view's data need not end with
                // one, so copy into an owned, terminated string.
                numbers[k] = std::string(*text);
                values[k] = numbers[k].c_str();
                lengths[k] = static_cast<int>(text->size());
            }
            ++k;
        }
        // No format array means text parameters, and the final 0 asks for text results, which
        // RowView::integer() relies on.
        ResultGuard guard { PQexecPrepared(
            m_conn, ("q" + std::to_string(index)).c_str(), static_cast<int>(k), values.data(), lengths.data(), nullptr, 0) };
        auto status = PQresultStatus(guard.result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throwError(guard.result, "PostgreSQL statement failed");
        const int rows = PQntuples(guard.result);
        for (int r = 0; r < rows; ++r)
            visit(RowView(guard.result, r));
        std::int64_t changes = 0;
        // The count comes as text: "3" after a DELETE of three rows, the number of rows for a
        // SELECT, and empty for commands that have no count, which leaves 0.
        const char* changed = PQcmdTuples(guard.result);
        if (changed && *changed)
            std::from_chars(changed, changed + std::char_traits<char>::length(changed), changes);
        return changes;
    }

    void begin(TransactionKind) override
    {
        reconnectIfLost();
        exec("BEGIN");
    }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override
    {
        // Outside a transaction there is nothing to undo. The outcome is dropped, since a noexcept
        // method cannot report it.
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

private:
    void reconnectIfLost()
    {
        if (PQstatus(m_conn) == CONNECTION_OK)
            return;
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw DatabaseError(DatabaseError::Kind::Connection, "lost the connection to PostgreSQL at " + m_label);
        PQsetClientEncoding(m_conn, "UTF8");
        // Prepared statements end with their session, so the new one has none until this runs.
        prepareAll();
    }

    // Call it while the ResultGuard still holds `result`, which may be null. SQLSTATE class 23
    // covers constraints, such as 23505 for a duplicate key. Busy stands for a serialization
    // failure, a deadlock or a lock not available. The connection's state is looked at only after
    // these.
    [[noreturn]] void throwError(PGresult* result, const std::string& what)
    {
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        std::string sqlstate = state ? state : "";
        auto kind = DatabaseError::Kind::Other;
        if (sqlstate.starts_with("23"))
            kind = DatabaseError::Kind::Constraint;
        else if (sqlstate == "40001" || sqlstate == "40P01" || sqlstate == "55P03")
            kind = DatabaseError::Kind::Busy;
        else if (PQstatus(m_conn) != CONNECTION_OK || sqlstate.starts_with("08"))
            kind = DatabaseError::Kind::Connection;
        throw DatabaseError(kind, what + " [" + sqlstate + "]: " + PQerrorMessage(m_conn));
    }

    PGconn* m_conn { nullptr };
    std::string m_label;
    bool m_prepared { false };
};

} // namespace

PostgresDatabase::PostgresDatabase(const std::string& url, const DatabaseOptions& options)
{
    const std::string label = redactDatabaseUrl(url);
    auto first = std::make_unique<PostgresConnection>(url, label);
    first->exec(kMigrationLock);
    try {
        // Read under the lock: a node that had to wait for another sees the versions that one has
        // just added.
        int version = first->schemaVersion();
        const int latest = latestSchemaVersion();
        if (version > latest)
            throw std::runtime_error("the database at " + label + " has schema version " + std::to_string(version)
                + ", newer than this quillo-web knows (" + std::to_string(latest)
                + "): run the quillo-web that wrote it, or restore a backup made before that upgrade");
        // The statements and their schema_version row commit together. From version 2 with 4 the
        // latest, 3 and 4 run in turn; if 4 fails, the database stays at 3 and the next start
        // resumes with 4.
        for (int v = version + 1; v <= latest; ++v) {
            first->exec("BEGIN");
            try {
                for (const std::string& statement : schemaStatements(Dialect::Postgres, v))
                    first->exec(statement.c_str());
                first->exec(("INSERT INTO schema_version (version) VALUES (" + std::to_string(v) + ")").c_str());
                first->exec("COMMIT");
            } catch (...) {
                first->rollback();
                throw;
            }
        }
        m_schemaVersion = latest;
        first->exec(kMigrationUnlock);
    } catch (...) {
        // A failure to unlock is swallowed so that the first error is the one rethrown. The lock
        // ends with the session in any case.
        try {
            first->exec(kMigrationUnlock);
        } catch (...) {
        }
        throw;
    }
    // Only now, since preparing a statement needs the tables it names to exist.
    first->prepareAll();
    addConnection(std::move(first));
    // Counts from 1 because the migrating connection is already in the pool; a setting of 1 or
    // less adds no other.
    for (int i = 1; i < options.connections; ++i) {
        auto connection = std::make_unique<PostgresConnection>(url, label);
        connection->prepareAll();
        addConnection(std::move(connection));
    }
}

} // namespace quillo::web
