// A room's kept chat on quillo-web, on SQLite and on PostgreSQL, loopback only and bounded:
//   ingest  --ingest-batches batches of 100 public lines posted to api/conference/history as a
//           conference node does (signed with the shared secret, one connection each): lines
//           kept per second and per CPU-second of quillo-web;
//   search  --lines lines filled into one room straight through SQL (the same triggers and
//           index the service keeps), then --queries searches of one or two random words
//           through api/rooms/search: p50 and p95 of the answer time.
// Prints `figure <name> <value> <unit>` lines.
#include "common/FormCodec.h"
#include "common/SecretFile.h"
#include "common/Token.h"
#include "support/process/ChildProcess.h"
#include "support/servers/HttpClient.h"
#include "support/servers/PostgresCluster.h"
#include "support/servers/ServerProcess.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quillo::test::HttpClient;
using quillo::test::ServerProcess;

// Settings shared by both database runs. The vocabulary has no command line option, so it stays at
// its default.
struct Options {
    std::string web = QUILLO_WEB_BINARY;
    std::size_t lines = 1'000'000;
    std::size_t queries = 200;
    std::size_t ingestBatches = 300;
    // Words run from w0 to w19999. With a million lines of eight words, one given word occurs
    // about 8,000,000 / 20,000 = 400 times.
    std::size_t vocabulary = 20'000;
    bool postgres = true;
};

// std::endl flushes, so figures already measured show up while a long fill is still running.
void figure(const std::string& name, double value, const std::string& unit)
{
    std::cout << "figure " << name << ' ' << value << ' ' << unit << std::endl;
}

// User plus system time used so far by the process, from fields 14 and 15 of its /proc stat line.
// Callers subtract two readings to get the cost of a phase.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or
    // brackets, so counting starts after the last ')'. Skipping two characters lands on field 3,
    // which is why the loop starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks become 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Measures one database through one quillo-web process that lives as long as the object. The
// constructor starts the service and gets the account the phases need; fill must come before
// search. Ingest and fill both write to room 1, so a search also covers the lines ingested
// earlier.
class Run {
public:
    Run(const Options& options, std::string db, std::string name, std::filesystem::path folder)
        : m_options(options)
        , m_db(std::move(db))
        , m_name(std::move(name))
        , m_folder(std::move(folder))
    {
        // The secret is loaded before the service starts and the same path is passed to it, so the
        // tokens made in ingest are signed with the secret the service was given. Both runs use
        // one folder and therefore one secret file.
        m_secretFile = (m_folder / "secret").string();
        m_secret = quillo::loadOrCreateSecret(m_secretFile);
        m_web = std::make_unique<ServerProcess>(m_options.web,
            std::vector<std::string> { "--db", m_db, "--log-level", "warn", "serve", "--listen", "127.0.0.1:0", "--secret-file",
                m_secretFile, "--login-burst-per-address", "1000", "--sqlite-sync", "normal" });
        // The new account serves all later phases: its id is the author of ingested and filled
        // lines, and its token accompanies the searches. Without it nothing can be measured, so a
        // refusal throws.
        const auto reply = HttpClient(m_web->url()).post("api/register", { { "pseudo", "reader" }, { "pass", "reader pass" } });
        if (reply.form("status") != "ok")
            throw std::runtime_error("registration refused: " + reply.body);
        m_token = reply.form("token");
        m_author = reply.form("id");
    }

    // Draws from w0 up to vocabulary - 1. The SQL in fill uses the same form and range, which is
    // what lets the searches find something.
    std::string word(std::mt19937& random) const
    {
        return "w" + std::to_string(std::uniform_int_distribution<std::size_t>(0, m_options.vocabulary - 1)(random));
    }

    void ingest()
    {
        // A fixed seed gives both databases the same texts in the same order.
        std::mt19937 random(7);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        // Computed once for the whole phase, so all batches have to be posted within this hour.
        const auto expiry
            = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(1);
        HttpClient http(m_web->url());
        std::size_t stored = 0;
        // Read after start-up and registration, so their CPU time is not charged to the ingest.
        const double cpuBefore = cpuSeconds(m_web->pid());
        const auto start = Clock::now();
        for (std::size_t batch = 0; batch < m_options.ingestBatches; ++batch) {
            std::string body;
            for (std::size_t i = 0; i < 100; ++i) {
                const std::string n = std::to_string(i);
                std::string text;
                for (int w = 0; w < 8; ++w)
                    text += (w ? " " : "") + word(random);
                // The fields of a line carry its index as a suffix, text0 to text99 for example,
                // and cant then gives the number of lines. The key joins batch and index, as in
                // bench-3-17, so no two lines of the phase share one.
                for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> { { "room", "1" },
                         { "author", m_author }, { "name", "reader" }, { "text", text }, { "spracheFrom", "ENGLISH" },
                         { "spracheFromKZ", "en" }, { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" },
                         { "key", "bench-" + std::to_string(batch) + "-" + n }, { "time", std::to_string(now.count()) } })
                    quillo::form::appendEncoded(body, name + n, value);
            }
            quillo::form::appendEncoded(body, "cant", "100");
            quillo::form::appendEncoded(
                body, "token", quillo::makeToken(m_secret, quillo::kServiceTokenId, "quillo-conference", expiry));
            const auto reply
                = http.request("POST", "api/conference/history", body, { "Content-Type: application/x-www-form-urlencoded" });
            // The leading zero turns an empty field into 0 instead of an exception from stoul, and
            // leaves "100" as 0100, still decimal 100. Only lines the service reports as stored
            // count towards the rates.
            stored += static_cast<std::size_t>(std::stoul("0" + reply.form("stored")));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpuSeconds(m_web->pid()) - cpuBefore;
        figure("history_ingest_" + m_name + "_lines", static_cast<double>(stored), "lines");
        figure("history_ingest_" + m_name + "_lines_per_second", static_cast<double>(stored) / seconds, "1/s");
        // CPU time moves in whole ticks, so a very short run can show no difference; the figure is
        // then left out rather than divided by zero.
        if (cpu > 0)
            figure("history_ingest_" + m_name + "_lines_per_cpu_second", static_cast<double>(stored) / cpu, "lines");
    }

    // The lines go in through SQL: a million posted batches would measure the ingest again.
    void fill()
    {
        // Builds one SQL expression that joins eight random words with spaces, in the dialect of
        // the database: 'w' || (random number) || ' w' || (random number) and so on. The database
        // evaluates it per row, so the text never passes through this program.
        const std::string words = [&] {
            std::string sql;
            for (int w = 0; w < 8; ++w) {
                sql += w ? " || ' w' || " : "'w' || ";
                sql += m_name == "sqlite" ? "(abs(random()) % " + std::to_string(m_options.vocabulary) + ")"
                                          : "floor(random() * " + std::to_string(m_options.vocabulary) + ")::bigint";
            }
            return sql;
        }();
        // Both SELECT lists below must supply these ten columns in this order.
        const std::string columns = "INSERT INTO chat_lines (room_id, author_id, author_name, body, sprache_from, "
                                    "sprache_from_kz, sprache_to, sprache_to_kz, origin, created) ";
        const auto start = Clock::now();
        quillo::test::Finished done;
        // The name also selects the dialect and the tool: exactly "sqlite" runs sqlite3, anything
        // else goes to psql.
        if (m_name == "sqlite") {
            const std::string path = m_db.substr(std::string("sqlite:").size());
            // The recursive query counts from 1 to the wanted number of lines, and the counter
            // gives each row its own origin, such as fill-1. WAL mode lets other connections keep
            // reading while this one writes.
            const std::string sql
                = "PRAGMA journal_mode=WAL; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(m_options.lines) + ") " + columns + "SELECT 1, " + m_author + ", 'reader', " + words
                + ", 'ENGLISH', 'en', 'ENGLISH', 'en', 'fill-' || i, strftime('%s', 'now') FROM n;";
            done = quillo::test::runToEnd({ "sqlite3", path, sql }, true, std::chrono::minutes(10));
        } else {
            // ANALYZE refreshes the planner's statistics after the bulk insert, so the searches
            // are not planned on figures from the nearly empty table. Its time is part of the fill
            // figure.
            const std::string sql = columns + "SELECT 1, " + m_author + ", 'reader', " + words
                + ", 'ENGLISH', 'en', 'ENGLISH', 'en', 'fill-' || i, extract(epoch from now())::bigint FROM generate_series(1, "
                + std::to_string(m_options.lines) + ") i; ANALYZE chat_lines;";
            done = quillo::test::runToEnd(
                { "psql", "-q", "-v", "ON_ERROR_STOP=1", m_db, "-c", sql }, true, std::chrono::minutes(10));
        }
        if (done.code != 0)
            throw std::runtime_error("filling " + m_name + " failed: " + done.output);
        figure("history_fill_" + m_name + "_seconds", std::chrono::duration<double>(Clock::now() - start).count(), "s");
    }

    // Times each request from sending to the full reply, one after another. A refused search
    // throws, so no error reply ends up among the samples.
    void search()
    {
        std::mt19937 random(11);
        HttpClient http(m_web->url());
        std::vector<double> millis;
        std::size_t hits = 0;
        for (std::size_t q = 0; q < m_options.queries; ++q) {
            // Odd queries use one word and even ones two, so 200 queries split into 100 of each.
            // The words are drawn before the clock starts.
            const std::string words = q % 2 ? word(random) : word(random) + " " + word(random);
            const auto start = Clock::now();
            const auto reply = http.post("api/rooms/search", { { "roomid", "1" }, { "words", words }, { "token", m_token } });
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (reply.form("status") != "ok")
                throw std::runtime_error("search refused: " + reply.body);
            hits += static_cast<std::size_t>(std::stoul("0" + reply.form("cant")));
        }
        std::sort(millis.begin(), millis.end());
        figure("history_search_" + m_name + "_lines", static_cast<double>(m_options.lines), "lines");
        figure("history_search_" + m_name + "_hits_per_query", static_cast<double>(hits) / static_cast<double>(millis.size()),
            "hits");
        // Indexes into the sorted times: with 200 queries p50 is entry 100 and p95 is entry 190.
        // The list must not be empty, which the lower bound on --queries in main ensures.
        figure("history_search_" + m_name + "_p50", millis[millis.size() / 2], "ms");
        figure("history_search_" + m_name + "_p95", millis[millis.size() * 95 / 100], "ms");
    }

private:
    // Only a reference, so the options must outlive the run; main declares them first.
    const Options& m_options;
    std::string m_db;
    std::string m_name;
    std::filesystem::path m_folder;
    std::string m_secretFile;
    std::vector<unsigned char> m_secret;
    std::unique_ptr<ServerProcess> m_web;
    std::string m_token;
    std::string m_author;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App cli("quillo-web chat history: ingest and search on SQLite and PostgreSQL");
    cli.add_option("--web", options.web, "quillo-web binary")->capture_default_str();
    cli.add_option("--lines", options.lines, "lines searched")->check(CLI::Range(1000, 5'000'000))->capture_default_str();
    cli.add_option("--queries", options.queries, "searches timed")->check(CLI::Range(10, 10'000))->capture_default_str();
    cli.add_option("--ingest-batches", options.ingestBatches, "batches of 100 lines posted")
        ->check(CLI::Range(1, 10'000))
        ->capture_default_str();
    cli.add_option("--postgres", options.postgres, "also on PostgreSQL")->capture_default_str();
    CLI11_PARSE(cli, argc, argv);

    // mkdtemp replaces the X characters in place, so the string must be writable and the path is
    // taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-bench-history-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const std::filesystem::path folder = pattern;
    int status = 0;
    try {
        {
            // The inner block destroys this run, and the service it owns, before the PostgreSQL
            // one begins.
            Run sqlite(options, "sqlite:" + (folder / "history.db").string(), "sqlite", folder);
            sqlite.ingest();
            sqlite.fill();
            sqlite.search();
        }
        if (options.postgres) {
            // Declared before the run that uses it, so the run and its service are destroyed first
            // and the database outlives them.
            quillo::test::PostgresCluster cluster;
            Run postgres(options, cluster.createDatabase("history"), "postgresql", folder);
            postgres.ingest();
            postgres.fill();
            postgres.search();
        }
    } catch (const std::exception& error) {
        std::cerr << "bench-history: " << error.what() << "\n";
        status = 1;
    }
    // Reached after a failure too, once both runs are destroyed. The error code overload does not
    // throw for file system errors, so leftover files do not change the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
