/*
 * Writes what the program does as JSON, one object a line, each stamped with the timer's current
 * time. Events, remote traffic and sounds each build their own line; the values in events and
 * remote traffic go through convert, which replaces recognised secrets and limits nesting. write
 * then puts the line out and flushes it.
 */
#include "app/TraceLog.h"

#include "model/QuilloEvent.h"
#include "platform/Timers.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <typeinfo>

namespace quillo {

namespace {

// The outermost value has depth 0, so depth 16 is still written and depth 17 becomes a marker.
// This bounds the recursion.
constexpr int kMaxDepth = 16;

bool secretName(std::string_view name)
{
    // Compared in lower case: "token" and "pass" match anywhere in a name, as in "sessionToken",
    // but "pwd" and "secret" only as the whole name.
    std::string lower(name);
    // The unsigned char matters: tolower is undefined for negative values, which plain char can
    // give for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("token") != std::string::npos || lower.find("pass") != std::string::npos || lower == "pwd"
        || lower == "secret";
}

// A text in the session-token form "q1.<id>.<user>.<expiry>.<mac>".
bool looksLikeToken(std::string_view text)
{
    return text.starts_with("q1.") && std::count(text.begin(), text.end(), '.') == 4;
}

std::string className(const Object& object)
{
    int status = 0;
    const char* mangled = typeid(object).name();
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drops the namespaces: "quillo::QuilloUser" becomes "QuilloUser".
    if (auto colons = name.rfind("::"); colons != std::string::npos)
        name = name.substr(colons + 2);
    return name;
}

nlohmann::ordered_json convert(const Value& value, int depth)
{
    if (depth > kMaxDepth)
        return "<too deep>";
    if (value.isBool())
        return value.asBool();
    if (value.isNumber())
        return value.asNumber();
    if (value.isText())
        return looksLikeToken(value.asText()) ? nlohmann::ordered_json(TraceLog::kRedacted)
                                              : nlohmann::ordered_json(value.asText());
    if (value.isList()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Value& item : value.asList())
            list.push_back(convert(item, depth + 1));
        return list;
    }
    if (value.isRecord()) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        // The name is tested first, so a whole list or record under a secret name is replaced
        // without being converted.
        for (const auto& [name, field] : value.asRecord())
            record[name] = secretName(name) ? nlohmann::ordered_json(TraceLog::kRedacted) : convert(field, depth + 1);
        return record;
    }
    if (value.isObject()) {
        // Objects are not opened; only their class name is written, or "null" for an empty
        // pointer.
        auto object = value.asObject();
        return nlohmann::ordered_json { { "object", object ? className(*object) : "null" } };
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TraceLog> TraceLog::open(const std::string& file, Timers& timers, std::string& error)
{
    // An existing file of this name is emptied.
    auto out = std::make_unique<std::ofstream>(file, std::ios::trunc);
    if (!*out) {
        error = "cannot write the trace to " + file;
        return nullptr;
    }
    return std::make_unique<TraceLog>(std::move(out), timers);
}

TraceLog::TraceLog(std::unique_ptr<std::ostream> out, Timers& timers)
    : m_out(std::move(out))
    , m_timers(timers)
{
}

TraceLog::~TraceLog() = default;

nlohmann::ordered_json TraceLog::toJson(const Value& value)
{
    return convert(value, 0);
}

void TraceLog::event(std::string_view route, const QuilloEvent& event)
{
    write({ { "t", m_timers.now() }, { "kind", "event" }, { "route", route }, { "type", event.type() },
        { "data", toJson(event.data()) } });
}

void TraceLog::remote(std::string_view kind, std::string_view uri, std::string_view what, const Value& values)
{
    nlohmann::ordered_json line { { "t", m_timers.now() }, { "kind", kind }, { "uri", uri } };
    const bool isStatus = kind == "status";
    line[isStatus ? "code" : "name"] = what;
    // A list goes under "args" and any other value under "value"; with nothing to tell, neither
    // key is written.
    if (values.isList())
        line["args"] = toJson(values);
    else if (!values.isNothing())
        line["value"] = toJson(values);
    write(std::move(line));
}

void TraceLog::sound(std::string_view name, std::string_view action, bool loop, double lengthMs)
{
    nlohmann::ordered_json line { { "t", m_timers.now() }, { "kind", "sound" }, { "name", name }, { "action", action } };
    // A stop line carries neither loop nor length, and a looped start has no "ms" because its end
    // is not known yet.
    if (action == "start") {
        line["loop"] = loop;
        if (!loop)
            line["ms"] = lengthMs;
    }
    write(std::move(line));
}

// The dump has no indentation, which keeps each object on one line. Invalid UTF-8 is replaced,
// where the default handler would throw.
void TraceLog::write(nlohmann::ordered_json line)
{
    *m_out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    // Flushed for each line, so the lines before a crash have already left the stream's buffer.
    m_out->flush();
}

} // namespace quillo
