#pragma once
// TraceLog: `quillo --trace FILE` — one JSON object a line for every event the shell routes
// and every remote call, result, callback and status of the conference connection:
//
//   {"t":1234.5,"kind":"event","route":"chatboard<RECEIVE_MESSAGE","type":"RECEIVE_MESSAGE","data":{…}}
//   {"t":…,"kind":"call","uri":"rtmp://…/room1","name":"send_public","args":[…]}
//   {"t":…,"kind":"callback","uri":…,"name":"receivePublicMsg","args":[…]}
//   {"t":…,"kind":"connect"|"result"|"error"|"status"|"close", …}
//   {"t":…,"kind":"sound","name":"Telephone","action":"start"|"stop", …}   (app/SoundTrace.h)
//
// `t` is milliseconds on the program's clock. Secrets never reach the file: fields named like
// a token or a password, and every text in the session-token form, are written as "<redacted>".
// Live objects appear as {"object":"ClassName"}. Every line is flushed as written.

#include "model/Value.h"

#include <nlohmann/json_fwd.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace quillo {

class QuilloEvent;
class Timers;

class TraceLog {
public:
    // Opens (truncates) `file`; null with `error` set when it cannot.
    static std::unique_ptr<TraceLog> open(const std::string& file, Timers& timers, std::string& error);
    TraceLog(std::unique_ptr<std::ostream> out, Timers& timers);
    ~TraceLog();

    void event(std::string_view route, const QuilloEvent& event);
    // A conference connection's traffic; `kind` as above, `what` its name or code.
    void remote(std::string_view kind, std::string_view uri, std::string_view what, const Value& values);
    // A tone started ("start": looped or once, `lengthMs` for once) or stopped ("stop").
    void sound(std::string_view name, std::string_view action, bool loop, double lengthMs);

    // A value as JSON (records keep their field order), with secrets redacted and depth bounded.
    static nlohmann::ordered_json toJson(const Value& value);
    static constexpr const char* kRedacted = "<redacted>";

private:
    void write(nlohmann::ordered_json line);

    std::unique_ptr<std::ostream> m_out;
    Timers& m_timers;
};

} // namespace quillo
