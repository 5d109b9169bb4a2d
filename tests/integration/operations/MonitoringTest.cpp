// The alert rules and the Grafana dashboard under deploy/ against the real servers: promtool
// accepts the rules and their unit tests, the live /metrics of both servers pass its lint, and
// every series the rules and panels read is one the servers really serve.
#include "Operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "WebTestServer.h"
#include "support/process/ChildProcess.h"
#include "support/process/RequiredTool.h"
#include "support/servers/HttpClient.h"
#include "support/servers/RedisServer.h"
#include "support/servers/ServerProcess.h"

namespace quillo::test {
namespace {

// Matches by pattern instead of parsing PromQL or YAML, so a name mentioned anywhere in the text
// counts, even in a comment. The match runs to the first character outside a-z and underscore:
// "rate(quillo_x_total[5m])" gives quillo_x_total. A series name holding a digit would be cut
// there.
std::set<std::string> quilloNames(const std::string& text)
{
    std::set<std::string> names;
    // The iterator keeps a pointer to this regex, so it has to be a named object that outlives the
    // loop.
    const std::regex name(R"(quillo_[a-z_]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// The series names of a Prometheus text exposition.
std::set<std::string> servedNames(const std::string& exposition)
{
    std::set<std::string> names;
    std::istringstream lines(exposition);
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with # carry HELP and TYPE. A sample's name ends at its labels or at the
        // space before the value: both a_total{x="1"} 3 and a_total 3 give a_total. Histogram
        // series keep their _bucket, _sum and _count endings, as queries name them.
        if (!line.empty() && line[0] != '#')
            names.insert(line.substr(0, line.find_first_of("{ ")));
    }
    return names;
}

// Every query of the dashboard, with Grafana's variables filled in as Prometheus would see them.
std::vector<std::string> dashboardQueries(const nlohmann::json& dashboard)
{
    std::vector<std::string> queries;
    for (const auto& panel : dashboard.at("panels")) {
        // A panel without targets, such as a row heading, adds no query; a target without an expr
        // throws and fails the test.
        for (const auto& target : panel.value("targets", nlohmann::json::array())) {
            std::string expr = target.at("expr").get<std::string>();
            // This must come before the general replacement, whose pattern also matches
            // $__rate_interval: rate(x[$__rate_interval]) has to become rate(x[5m]), since [.*] is
            // no valid range.
            expr = std::regex_replace(expr, std::regex(R"(\$__rate_interval)"), "5m");
            expr = std::regex_replace(expr, std::regex(R"(\$[a-z_]+)"), ".*");
            queries.push_back(expr);
        }
    }
    return queries;
}

class Monitoring : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
    // m_promtool without checking it.
    void SetUp() override { ASSERT_TRUE(installed("promtool", "prometheus", &m_promtool)); }
    std::string m_promtool;
};

TEST_F(Monitoring, RulesPassPromtoolAndTheirOwnTests)
{
    const auto rules = deployFile("prometheus/quillo-alerts.yml");
    const Finished check = runToEnd({ m_promtool, "check", "rules", rules.string() }, true);
    EXPECT_EQ(check.code, 0) << check.output;
    // The check above only parses the rules; this run evaluates them over the sample series of the
    // test file, so an alert that parses but fires at the wrong time fails here.
    const Finished tests
        = runToEnd({ m_promtool, "test", "rules", deployFile("prometheus/quillo-alerts.test.yml").string() }, true);
    EXPECT_EQ(tests.code, 0) << tests.output;
}

TEST_F(Monitoring, DashboardQueriesParseAndCoverWhatOperatorsWatch)
{
    const nlohmann::json dashboard = nlohmann::json::parse(readFile(deployFile("grafana/quillo-dashboard.json").string()));
    const auto queries = dashboardQueries(dashboard);
    // With no queries the generated group would hold no rules and the check below would prove
    // nothing.
    ASSERT_FALSE(queries.empty());
    // promtool parses PromQL in rule files: each query becomes a recording rule.
    const std::string folder = makeTempDir("quillo-dashboard");
    const std::string file = folder + "/queries.yml";
    {
        // The block closes the stream, so the file is complete on disk before promtool opens it.
        std::ofstream out(file);
        out << "groups:\n  - name: dashboard\n    rules:\n";
        // The index keeps the record names distinct and points from an error back to its query.
        // Dumping the query as JSON gives a quoted, escaped string that YAML reads as one value,
        // whatever quotes, braces or colons it holds.
        for (std::size_t i = 0; i < queries.size(); ++i)
            out << "      - record: quillo:panel_" << i << "\n        expr: " << nlohmann::json(queries[i]).dump() << "\n";
    }
    const Finished check = runToEnd({ m_promtool, "check", "rules", file }, true);
    EXPECT_EQ(check.code, 0) << check.output;
    std::filesystem::remove_all(folder);

    // Topics are looked up as case-sensitive substrings, so a longer title containing "Rooms"
    // counts. The newline keeps a match from spanning two titles.
    std::string titles;
    for (const auto& panel : dashboard.at("panels"))
        titles += panel.value("title", "") + "\n";
    for (const char* topic :
        { "Sessions", "Rooms", "Refusals", "Fan-out backlog", "Redis round trip", "Errors", "Translation queue" })
        EXPECT_NE(titles.find(topic), std::string::npos) << "no panel for " << topic;
}

TEST_F(Monitoring, LiveMetricsPassLintAndHoldEverySeriesTheRulesAndPanelsRead)
{
    WebTestServer web(Backend::Sqlite, { "--status", "127.0.0.1:0" });
    // One request on the public port: the per-endpoint series then exist.
    EXPECT_EQ(web.http().get("xml/data.xml").status, 200);
    RedisServer redis;
    // It shares the web server's secret file and uses the Redis server, so it is declared after
    // both and is destroyed before them.
    ServerProcess conference(QUILLO_CONFERENCE_BINARY,
        { "--listen", "127.0.0.1:0", "--status", "127.0.0.1:0", "--secret-file", web.secretFile().string(), "--redis",
            redis.url(), "--node-id", "n1", "--log-level", "warn" });
    const std::string conferenceStatus = "http://127.0.0.1:" + std::to_string(conference.announcedPort("status on ")) + "/";

    const HttpReply webMetrics = HttpClient(web.statusUrl()).get("metrics");
    const HttpReply conferenceMetrics = HttpClient(conferenceStatus).get("metrics");
    ASSERT_EQ(webMetrics.status, 200);
    ASSERT_EQ(conferenceMetrics.status, 200);

    const std::string folder = makeTempDir("quillo-metrics");
    std::set<std::string> served;
    for (const auto& [name, text] :
        { std::pair { "web", webMetrics.body }, std::pair { "conference", conferenceMetrics.body } }) {
        SCOPED_TRACE(name);
        const std::string file = folder + "/" + name + ".txt";
        // The temporary stream closes at the end of this statement, before the shell opens the
        // file. The shell receives the tool and the file as $0 and $1, so their paths need no
        // quoting inside the script.
        std::ofstream(file) << text;
        // promtool reads the exposition on standard input.
        const Finished lint = runToEnd({ "/bin/sh", "-c", "exec \"$0\" check metrics < \"$1\"", m_promtool, file }, true);
        EXPECT_EQ(lint.code, 0) << lint.output;
        // Any remark fails the test, even one that leaves the exit code at 0.
        EXPECT_EQ(lint.output, "") << text;
        const auto names = servedNames(text);
        // The names of both servers are merged: a rule or panel is satisfied when either one
        // serves its series.
        served.insert(names.begin(), names.end());
    }
    std::filesystem::remove_all(folder);

    std::set<std::string> read = quilloNames(readFile(deployFile("prometheus/quillo-alerts.yml").string()));
    const nlohmann::json dashboard = nlohmann::json::parse(readFile(deployFile("grafana/quillo-dashboard.json").string()));
    for (const std::string& query : dashboardQueries(dashboard)) {
        const auto names = quilloNames(query);
        read.insert(names.begin(), names.end());
    }
    // Guards against an empty or nearly empty set, with which the loop below would pass without
    // checking much.
    ASSERT_GT(read.size(), 10u);
    for (const std::string& name : read)
        EXPECT_TRUE(served.contains(name)) << name << " is read by a rule or a panel but neither server serves it";
}

} // namespace
} // namespace quillo::test
