/*
 * Runs a conference client on the test's own thread: network work advances only while a Loop
 * method runs the io_context. Each wait is a predicate over state that the session's listener
 * methods fill in, so sending a command and seeing its effect are separate steps. Most state
 * accumulates until clear(), and waits inside the client also end when the connection closes.
 * connect() or join() must come before anything that uses session(), which dereferences the
 * connection.
 */
#include "ScriptedClient.h"

namespace quillo::conference::test {

// The condition is tested before the clock, so one that already holds returns true without running
// any handler, even with a zero timeout. It is tested again after each slice of at most 5 ms, so
// it should be cheap and repeatable.
bool Loop::until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // An io_context that ran out of work stays stopped, and run_for() would then return at
        // once without running handlers added since.
        m_io.restart();
        m_io.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Loop::runFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // With no work pending run_for() returns early, so this deadline is what makes the wait last
    // its full duration.
    while (std::chrono::steady_clock::now() < deadline) {
        m_io.restart();
        m_io.run_for(std::chrono::milliseconds(5));
    }
}

std::vector<rtmp::AmfValue> connectArguments(const Account& account, const std::string& room)
{
    return { account.id, account.name, "user", true, true, true, true, room, "0", "room " + room, "owner", "a test room",
        "02:00:00:00:00:" + account.id, account.token };
}

ScriptedClient::ScriptedClient(Loop& loop, std::uint16_t port, std::string room, Account account)
    : m_loop(loop)
    , m_port(port)
    , m_room(std::move(room))
    , m_account(std::move(account))
{
}

ScriptedClient::~ScriptedClient()
{
    // The connection holds this object as its listener and in its close callback, so it is ended
    // while the members still exist. It is null if connect() was never called.
    if (m_connection)
        m_connection->abort();
}

void ScriptedClient::connect(std::optional<std::vector<rtmp::AmfValue>> arguments)
{
    rtmp::ConnectParams params;
    params.app = "quillo/room" + m_room;
    params.tcUrl = std::string(m_tls ? "rtmps" : "rtmp") + "://127.0.0.1:" + std::to_string(m_port) + "/" + params.app;
    // An engaged but empty vector is sent as it is; only nullopt selects the account's own
    // parameters.
    params.arguments = arguments ? std::move(*arguments) : connectArguments(m_account, m_room);
    m_closed = false;
    m_closeReason.clear();
    m_connection = rtmp::asio::connectClient(
        m_loop.io(), "127.0.0.1", m_port, {}, *this, std::move(params), {},
        [this](rtmp::asio::ClientConnection&, rtmp::asio::CloseReason reason, const std::error_code& ec) {
            m_closed = true;
            m_closeReason = std::string(rtmp::asio::toString(reason)) + (ec ? ": " + ec.message() : std::string());
        },
        m_tls);
}

bool ScriptedClient::join()
{
    connect();
    // Any status ends the wait, a refusal included; connected() then tells success from the rest.
    return m_loop.until([this] { return !m_status.empty() || m_closed; }) && connected();
}

void ScriptedClient::call(const std::string& name, std::vector<rtmp::AmfValue> args)
{
    session().call(name, std::move(args));
}

std::optional<rtmp::CallResult> ScriptedClient::request(const std::string& name, std::vector<rtmp::AmfValue> args)
{
    // Shared with the reply handler, because a reply may arrive after a time-out, when this call's
    // locals are gone.
    auto result = std::make_shared<std::optional<rtmp::CallResult>>();
    session().call(name, std::move(args), [result](const rtmp::CallResult& r) { *result = r; });
    m_loop.until([&] { return result->has_value() || m_closed; });
    return *result;
}

std::vector<Received> ScriptedClient::received(const std::string& name) const
{
    std::vector<Received> out;
    for (const Received& r : m_callbacks) {
        if (r.name == name)
            out.push_back(r);
    }
    return out;
}

std::string ScriptedClient::startStream(const std::function<void(std::uint32_t)>& use)
{
    auto id = std::make_shared<std::optional<std::uint32_t>>();
    // A failed creation is stored as 0, which ends the wait and is then reported as "no stream".
    session().createStream([id](std::optional<std::uint32_t> created) { *id = created.value_or(0); });
    if (!m_loop.until([&] { return id->has_value() || m_closed; }) || !id->has_value() || **id == 0)
        return "no stream";
    m_streamId = **id;
    // Statuses of earlier streams stay in the list, so the answer is the first one added after
    // this point: with 3 already there, the wait is for a fourth and index 3 is returned.
    const std::size_t before = m_streamStatus.size();
    use(m_streamId);
    if (!m_loop.until([&] { return m_streamStatus.size() > before || m_closed; }))
        return "no status";
    return m_streamStatus.size() > before ? m_streamStatus[before] : "closed";
}

std::string ScriptedClient::publish(const std::string& name)
{
    return startStream([&](std::uint32_t id) { session().publish(id, name); });
}

std::string ScriptedClient::play(const std::string& name)
{
    return startStream([&](std::uint32_t id) { session().play(id, name); });
}

void ScriptedClient::onConnectionStatus(const rtmp::StatusInfo& status)
{
    m_status = status.code;
    m_statusDescription = status.description;
}

void ScriptedClient::onCall(const rtmp::Command& call)
{
    m_callbacks.push_back({ call.name, rtmp::toValues(call.args) });
}

void ScriptedClient::onStreamStatus(std::uint32_t, const rtmp::StatusInfo& status)
{
    // Reset comes before Start on a play; only what decides the play is kept.
    if (status.code != "NetStream.Play.Reset") {
        m_streamStatus.push_back(status.code);
        m_lastStreamDescription = status.description;
    }
}

void ScriptedClient::onAudio(const rtmp::Message& message)
{
    m_media.push_back({ 'a', message.timestamp, message.payload });
    // Set separately because the arrival time sits between body and streamId in Media, and leaving
    // it out above lets it default to now.
    m_media.back().streamId = message.streamId;
}

void ScriptedClient::onVideo(const rtmp::Message& message)
{
    m_media.push_back({ 'v', message.timestamp, message.payload });
    m_media.back().streamId = message.streamId;
}

void ScriptedClient::onData(const rtmp::Message& message, const rtmp::AmfDocument&)
{
    m_media.push_back({ 'd', message.timestamp, message.payload });
    m_media.back().streamId = message.streamId;
}

} // namespace quillo::conference::test
