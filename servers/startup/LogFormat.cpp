/*
 * Sets up the process's log on standard error and writes each message as one line in one of three
 * forms: plain text, JSON, or a priority prefix for the journal. logFormatFor() picks the form
 * from the setting and from where standard error leads, and setUpLogging() installs a
 * LineFormatter for it and then applies the level. The formatter builds lines from the append
 * helpers, which escape line breaks so that a message cannot spill into a second line.
 */
#include "startup/LogFormat.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include <sys/stat.h>

namespace quillo::startup {

namespace {

// Own names instead of spdlog's, which writes "warning" where this writes "warn".
std::string_view levelName(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "trace";
    case spdlog::level::debug:
        return "debug";
    case spdlog::level::info:
        return "info";
    case spdlog::level::warn:
        return "warn";
    case spdlog::level::err:
        return "error";
    case spdlog::level::critical:
        return "critical";
    default:
        return "off";
    }
}

// syslog's priorities, which journald reads from a "<N>" prefix.
int syslogPriority(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return 7;
    case spdlog::level::info:
        return 6;
    case spdlog::level::warn:
        return 4;
    case spdlog::level::err:
        return 3;
    default:
        return 2;
    }
}

// Appends without a terminating zero; the buffer knows its length.
void append(spdlog::memory_buf_t& out, std::string_view text)
{
    out.append(text.data(), text.data() + text.size());
}

// The message with line breaks and other control characters written out.
void appendOneLine(spdlog::memory_buf_t& out, std::string_view text)
{
    for (char c : text) {
        if (c == '\n')
            append(out, "\\n");
        else if (c == '\r')
            append(out, "\\r");
        else if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            out.push_back('?');
        else
            out.push_back(c);
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8Length(std::string_view text)
{
    // Reads text[0] unchecked, so `text` must not be empty; appendJsonString() calls it only at a
    // position inside the text.
    const auto lead = static_cast<unsigned char>(text[0]);
    // Leads 0x80 to 0xc1 give 0: they are continuation bytes, or could only begin an overlong
    // two-byte form. That is why the overlong test below covers lengths 3 and 4 alone.
    const std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 && lead < 0xe0 ? 2 : 0;
    if (lead >= 0xf5 || length == 0 || text.size() < length)
        return 0;
    // The shifted mask keeps the lead's payload bits: 0x1f for length 2, 0x0f for 3, 0x07 for 4.
    unsigned int codePoint = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    return overlong || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff) ? 0 : length;
}

// A JSON string of `text`; bytes that are no UTF-8 become U+FFFD, so that every line parses.
void appendJsonString(spdlog::memory_buf_t& out, std::string_view text)
{
    out.push_back('"');
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = utf8Length(text.substr(at));
            if (length == 0) {
                // Only this one byte is replaced and the scan resumes at the next, so a broken
                // sequence may give several replacement characters while the valid text after it
                // survives.
                append(out, "\\ufffd");
            } else {
                append(out, text.substr(at, length));
                // One less than the length, because the loop's own ++at adds the last step.
                at += length - 1;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            append(out, "\\n");
        } else if (c == '\t') {
            append(out, "\\t");
        } else if (u < 0x20 || u == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            append(out, escaped);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Whether `text` can stand unquoted as a JSON number. JSON allows no leading zeros and needs
// digits on both sides of a point, so "0.5" and "12" pass, while "007", ".5" and "5." are written
// as strings. Signs and exponents do not pass either.
bool isNumber(std::string_view text)
{
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text.front() == '0' && text[1] != '.'))
        return false;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.' && !point && i > 0 && i + 1 < text.size())
            point = true;
        else if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The leading letter and the small character set keep field names plain; a word such as "Path=x"
// or "a-b=1" remains only in the message.
bool isFieldName(std::string_view name)
{
    if (name.empty() || name.size() > 40 || name.front() < 'a' || name.front() > 'z')
        return false;
    return std::all_of(
        name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Replaces spdlog's pattern formatter, and so has to write the line end itself. It holds only the
// format and the program name, and format() changes neither.
class LineFormatter final : public spdlog::formatter {
public:
    LineFormatter(LogFormat format, std::string program)
        : m_format(format)
        , m_program(std::move(program))
    {
    }

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        switch (m_format) {
        case LogFormat::Journal:
            dest.push_back('<');
            // The priorities are 2 to 7, so a single digit is enough.
            dest.push_back(static_cast<char>('0' + syslogPriority(msg.level)));
            dest.push_back('>');
            // No time or level name is written here: the journal stamps entries itself and takes
            // the level from the prefix.
            appendOneLine(dest, text);
            break;
        case LogFormat::Text:
            appendTime(dest, msg.time, false);
            dest.push_back(' ');
            append(dest, levelName(msg.level));
            dest.push_back(' ');
            appendOneLine(dest, text);
            break;
        case LogFormat::Json:
            appendJson(dest, msg, text);
            break;
        }
        dest.push_back('\n');
    }

    // spdlog clones a formatter to give each sink its own, so both fields must be carried over.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(m_format, m_program); }

private:
    // With `iso` the time is UTC and ends in "Z"; otherwise it is local time without a zone. Both
    // carry milliseconds, as in "12:00:05.042".
    static void appendTime(spdlog::memory_buf_t& dest, spdlog::log_clock::time_point time, bool iso)
    {
        const auto since = time.time_since_epoch();
        const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
        std::tm parts {};
        if (iso)
            gmtime_r(&seconds, &parts);
        else
            localtime_r(&seconds, &parts);
        char buffer[40];
        const std::size_t n = std::strftime(buffer, sizeof buffer, iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &parts);
        append(dest, std::string_view(buffer, n));
        // The buffer can be reused because append() has already copied the date out of it.
        std::snprintf(buffer, sizeof buffer, ".%03d%s", static_cast<int>(millis), iso ? "Z" : "");
        append(dest, buffer);
    }

    void appendJson(spdlog::memory_buf_t& dest, const spdlog::details::log_msg& msg, std::string_view text) const
    {
        append(dest, "{\"time\":\"");
        appendTime(dest, msg.time, true);
        append(dest, "\",\"level\":\"");
        append(dest, levelName(msg.level));
        append(dest, "\",\"program\":");
        appendJsonString(dest, m_program);
        append(dest, ",\"msg\":");
        appendJsonString(dest, text);
        // Each "name=value" word of the message once more as a field of its own; the first
        // one of a name counts, and the four above keep their meaning.
        std::set<std::string_view> seen { "time", "level", "program", "msg" };
        std::size_t at = 0;
        while (at < text.size()) {
            // Without another space the word runs to the end of the text, and `at` then passes the
            // size and ends the loop. Double spaces give empty words, which have no '=' and are
            // skipped.
            const auto end = std::min(text.find(' ', at), text.size());
            const std::string_view word = text.substr(at, end - at);
            at = end + 1;
            const auto equals = word.find('=');
            if (equals == std::string_view::npos || equals + 1 == word.size())
                continue;
            const std::string_view name = word.substr(0, equals);
            const std::string_view value = word.substr(equals + 1);
            // The name is checked first, so refused names do not enter `seen`. The message
            // "took=12 id=007 took=9" adds "took":12 and "id":"007"; the second "took" is dropped.
            if (!isFieldName(name) || !seen.insert(name).second)
                continue;
            dest.push_back(',');
            appendJsonString(dest, name);
            dest.push_back(':');
            if (isNumber(value))
                append(dest, value);
            else
                appendJsonString(dest, value);
        }
        dest.push_back('}');
    }

    LogFormat m_format;
    std::string m_program;
};

// systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it connected to the journal.
bool standardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream)
        return false;
    struct stat info { };
    if (fstat(2, &info) != 0)
        return false;
    // The variable alone proves little, since child processes inherit it even when their standard
    // error is redirected. Comparing device and inode shows whether descriptor 2 is still that
    // stream.
    return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

} // namespace

std::string logLevelList()
{
    std::string out;
    for (std::string_view level : kLogLevels)
        out += (out.empty() ? "" : ", ") + std::string(level);
    return out;
}

// An exact, case-sensitive match against kLogLevels.
bool validLogLevel(std::string_view level)
{
    return std::find(std::begin(kLogLevels), std::end(kLogLevels), level) != std::end(kLogLevels);
}

std::unique_ptr<spdlog::formatter> makeLogFormatter(LogFormat format, std::string program)
{
    return std::make_unique<LineFormatter>(format, std::move(program));
}

LogFormat logFormatFor(std::string_view name)
{
    // Any name other than "json" leaves the choice to the check below, so an unknown name gives no
    // error here.
    if (name == "json")
        return LogFormat::Json;
    return standardErrorIsJournal() ? LogFormat::Journal : LogFormat::Text;
}

void setUpLogging(std::string_view program, LogFormat format, std::string_view level)
{
    // Looks for an existing logger first because spdlog throws when a name is registered twice. A
    // second call for the same program therefore only changes format and level.
    auto logger = spdlog::get(std::string(program));
    if (!logger)
        logger = spdlog::stderr_logger_mt(std::string(program));
    logger->set_formatter(makeLogFormatter(format, std::string(program)));
    spdlog::set_default_logger(logger);
    setLogLevel(level);
}

void setLogLevel(std::string_view level)
{
    // spdlog's from_str() gives "off" for names it does not know, which would silence the log, so
    // a level outside the list becomes "info". The level applies to all registered loggers, not
    // just the default one.
    spdlog::set_level(spdlog::level::from_str(std::string(validLogLevel(level) ? level : "info")));
}

} // namespace quillo::startup
