#include "web/Database.h"

#include "web/PostgresDatabase.h"
#include "web/SqliteDatabase.h"

namespace quillo::web {

SqlResult DatabaseConnection::run(Stmt statement, std::initializer_list<SqlValue> parameters)
{
    SqlResult result;
    result.changes = each(statement, parameters, [&result](const SqlRowView& view) {
        SqlRow& row = result.rows.emplace_back(view.columns());
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!view.isNull(c))
                row[c].emplace(view.text(c));
        }
    });
    return result;
}

Database::Lease Database::acquire()
{
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [this] { return !m_free.empty(); });
    DatabaseConnection* connection = m_free.back();
    m_free.pop_back();
    return Lease(this, connection);
}

void Database::addConnection(std::unique_ptr<DatabaseConnection> connection)
{
    std::lock_guard lock(m_mutex);
    m_free.push_back(connection.get());
    m_connections.push_back(std::move(connection));
}

void Database::release(DatabaseConnection* connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(connection);
    }
    m_freed.notify_one();
}

std::unique_ptr<Database> openDatabase(const std::string& url, const DatabaseOptions& options)
{
    if (url.starts_with("sqlite:"))
        return std::make_unique<SqliteDatabase>(url.substr(7), options);
    if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
        return std::make_unique<PostgresDatabase>(url, options);
    throw std::runtime_error("unsupported --db URL (use sqlite:PATH or postgresql://...): " + redactDatabaseUrl(url));
}

std::string redactDatabaseUrl(const std::string& url)
{
    // postgresql://user:password@host/db -> postgresql://user:***@host/db
    auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    auto at = url.find('@', scheme + 3);
    auto slash = url.find('/', scheme + 3);
    if (at == std::string::npos || (slash != std::string::npos && slash < at))
        return url.find("password=") == std::string::npos ? url : url.substr(0, url.find("password=")) + "password=***";
    auto colon = url.find(':', scheme + 3);
    std::string redacted = url;
    if (colon != std::string::npos && colon < at)
        redacted = url.substr(0, colon + 1) + "***" + url.substr(at);
    auto pw = redacted.find("password=");
    if (pw != std::string::npos)
        redacted = redacted.substr(0, pw) + "password=***";
    return redacted;
}

} // namespace quillo::web
