/*
 * Wraps the connections of the inner conference so that their traffic is written to the TraceLog
 * on its way through. Outgoing requests are logged and then forwarded, while answers, server
 * callbacks and statuses return through handlers placed between the inner connection and the
 * caller. Whether it is connected, and to which address, is asked of the inner connection.
 */
#include "app/TracingConference.h"

#include "app/TraceLog.h"
#include "common/ConferenceNames.h"
#include "platform/StatusEvent.h"

namespace quillo {

namespace {

class TracingConnection final : public NetConnection {
public:
    TracingConnection(std::shared_ptr<NetConnection> inner, TraceLog& log)
        : m_inner(std::move(inner))
        , m_log(log)
    {
        // Listeners subscribe to this wrapper, not to the inner connection, so a status must be
        // dispatched again here or they would hear nothing.
        m_status = m_inner->on<StatusEvent>(StatusEvent::NET_STATUS, [this](const StatusEvent& e) {
            m_log.remote("status", m_inner->uri(), e.code(), {});
            dispatchEvent(e);
        });
    }

    void connect(const std::string& url, const List& params) override
    {
        m_log.remote("connect", url, "connect", params);
        m_inner->connect(url, params);
    }
    bool connected() const override { return m_inner->connected(); }
    const std::string& uri() const override { return m_inner->uri(); }

    void call(const std::string& name, std::optional<Responder> responder, const List& args) override
    {
        m_log.remote("call", uri(), name, args);
        // Without a responder the inner call gets none either, and its outcome is not logged. With
        // one, both handlers are installed even if the caller set just one, so an unhandled error
        // still leaves a line.
        if (responder) {
            // The log outlives every connection of the run; the answer may come after this one.
            TraceLog* log = &m_log;
            // Copied now, so a late answer is logged under the address the call was made on.
            std::string at = uri();
            responder = Responder {
                [log, at, name, result = std::move(responder->result)](const Value& value) {
                    log->remote("result", at, name, value);
                    if (result)
                        result(value);
                },
                [log, at, name, status = std::move(responder->status)](const Value& value) {
                    log->remote("error", at, name, value);
                    if (status)
                        status(value);
                },
            };
        }
        m_inner->call(name, std::move(responder), args);
    }

    void setClient(std::shared_ptr<ConnectionClient> client) override
    {
        m_client = client;
        if (!client) {
            m_inner->setClient(nullptr);
            return;
        }
        // The server's calls reach a client of ours first, which logs and passes them on.
        auto relay = std::make_shared<ConnectionClient>();
        // Weak, so the relay does not keep the caller's client alive; m_client does that until it
        // is replaced.
        std::weak_ptr<ConnectionClient> target = client;
        TraceLog* log = &m_log;
        // Names outside kCallbacks get no handler on the relay, so a new server callback must be
        // listed there to be logged and passed on.
        for (std::string_view callback : conference::kCallbacks) {
            relay->setHandler(std::string(callback), [log, target, this, name = std::string(callback)](const List& args) {
                log->remote("callback", uri(), name, args);
                if (auto real = target.lock())
                    real->invoke(name, args);
            });
        }
        m_inner->setClient(relay);
    }
    // Gives back the caller's own client, not the relay.
    std::shared_ptr<ConnectionClient> client() const override { return m_client; }

    void close() override
    {
        m_log.remote("close", uri(), "close", {});
        m_inner->close();
    }
    std::shared_ptr<NetStream> createStream() override { return m_inner->createStream(); }

private:
    std::shared_ptr<NetConnection> m_inner;
    TraceLog& m_log;
    std::shared_ptr<ConnectionClient> m_client;
    Subscription m_status;
};

} // namespace

std::shared_ptr<NetConnection> TracingConference::createConnection()
{
    return std::make_shared<TracingConnection>(m_inner.createConnection(), m_log);
}

} // namespace quillo
