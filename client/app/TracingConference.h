#pragma once
// TracingConference: the conference port with every connection's traffic written to a
// TraceLog — connect (with its parameters), calls and their results or errors, the server's
// callbacks, status codes and close. Everything else passes through unchanged.

#include "platform/Conference.h"

namespace quillo {

class TraceLog;

class TracingConference final : public Conference {
public:
    TracingConference(Conference& inner, TraceLog& log)
        : m_inner(inner)
        , m_log(log)
    {
    }
    std::shared_ptr<NetConnection> createConnection() override;

private:
    Conference& m_inner;
    TraceLog& m_log;
};

} // namespace quillo
