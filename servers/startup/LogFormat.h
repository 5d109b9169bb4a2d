// How both servers write their log: one line per event on standard error, with its level and
// the event's fields ("key=value" words in the message).
//   text: "2027-01-04 18:30:00.123 info listening on … max_connections=10000"; under systemd
//         (JOURNAL_STREAM names standard error) "<6>listening on …": journald adds the time and
//         takes the level from the prefix.
//   json: {"time":"2027-01-04T18:30:00.123Z","level":"info","program":"quillo-web",
//          "msg":"listening on …","max_connections":10000}
// A line break inside a message is written as "\n", so one event stays one line.
#pragma once

#include <spdlog/formatter.h>

#include <memory>
#include <string>
#include <string_view>

namespace quillo::startup {

enum class LogFormat { Text, Journal, Json };

// The levels --log-level takes, in order; the text lists them for messages.
inline constexpr std::string_view kLogLevels[] = { "trace", "debug", "info", "warn", "error" };
std::string logLevelList();
bool validLogLevel(std::string_view level);

std::unique_ptr<spdlog::formatter> makeLogFormatter(LogFormat format, std::string program);

// The format for --log-format's text ("text" or "json"): text becomes Journal when standard
// error is the journal's stream.
LogFormat logFormatFor(std::string_view name);

// Makes the default logger write `program`'s lines to standard error in `format` at `level`.
void setUpLogging(std::string_view program, LogFormat format, std::string_view level);
void setLogLevel(std::string_view level);

} // namespace quillo::startup
