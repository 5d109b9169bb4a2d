/*
 * Queues chat lines in memory and sends them in form-encoded batches through the m_send callback.
 * add() appends a line and arms the one timer through schedule(); the timer runs flush(), which
 * encodes lines from the front and leaves them in m_lines until the reply tells whether to erase
 * or repeat them. While m_inFlight is set, add() arms no timer, so the reply handler has to do it
 * when lines remain. Timer and reply handlers check m_lifetime before they touch the object.
 */
#include "conference/ChatHistory.h"

#include "common/FormCodec.h"

#include <spdlog/spdlog.h>

#include <random>

namespace quillo::conference {

ChatHistoryOutbox::ChatHistoryOutbox(boost::asio::io_context& io, Send send, const std::string& node, ChatHistoryOptions options)
    : m_io(io)
    , m_send(std::move(send))
    , m_options(options)
    , m_timer(io)
{
    // The process's own epoch: numbers start again at 1 after a restart, the keys do not repeat.
    std::random_device random;
    const std::uint64_t epoch = (std::uint64_t { random() } << 32) ^ random();
    m_keyPrefix = (node.empty() ? std::string("single") : node) + "-" + std::to_string(epoch) + "-";
    // With 0, encodeBatch() would take no line, an accepted empty batch would erase nothing, and
    // flush() would be scheduled again without end.
    m_options.batchLines = std::max<std::size_t>(1, m_options.batchLines);
}

ChatHistoryOutbox::~ChatHistoryOutbox() = default;

void ChatHistoryOutbox::add(ChatHistoryLine line)
{
    if (m_lines.size() >= m_options.capacity) {
        ++m_counters.dropped;
        return;
    }
    m_lines.emplace_back(m_keyPrefix + std::to_string(m_next++), std::move(line));
    m_counters.waiting = m_lines.size();
    if (!m_inFlight)
        schedule(m_lines.size() >= m_options.batchLines ? std::chrono::milliseconds(0) : m_options.delay);
}

void ChatHistoryOutbox::schedule(std::chrono::milliseconds after)
{
    // A pending timer is left as it is, so later lines do not push a batch back; a delay of 0
    // replaces it. expires_after() cancels the earlier wait, whose handler then gets an error and
    // returns.
    if (m_scheduled && after > std::chrono::milliseconds(0))
        return;
    m_scheduled = true;
    m_timer.expires_after(after);
    m_timer.async_wait([this, alive = m_lifetime.watch()](const boost::system::error_code& ec) {
        if (ec || !alive.alive())
            return;
        m_scheduled = false;
        flush();
    });
}

std::string ChatHistoryOutbox::encodeBatch(
    const std::deque<std::pair<std::string, ChatHistoryLine>>& lines, const ChatHistoryOptions& options, std::size_t& taken)
{
    std::string body;
    form::CountedListWriter list(body);
    taken = 0;
    for (const auto& [key, line] : lines) {
        // Percent-encoding at most triples a byte; the names and indexes take the rest.
        const std::size_t most = 3
                * (line.roomId.size() + line.accountId.size() + line.username.size() + line.text.size()
                    + line.spracheFrom.size() + line.spracheFromKZ.size() + line.spracheTo.size() + line.spracheToKZ.size()
                    + key.size())
            + 256;
        // The first line is taken whatever its size, or one larger than batchBytes would block the
        // queue. For later ones the worst case counts: 100 bytes of fields and key are reckoned as
        // 3 * 100 + 256 = 556.
        if (taken >= options.batchLines || (taken > 0 && body.size() + most > options.batchBytes))
            break;
        list.add("room", line.roomId);
        list.add("author", line.accountId);
        list.add("name", line.username);
        list.add("text", line.text);
        list.add("spracheFrom", line.spracheFrom);
        list.add("spracheFromKZ", line.spracheFromKZ);
        list.add("spracheTo", line.spracheTo);
        list.add("spracheToKZ", line.spracheToKZ);
        list.add("key", key);
        list.addNumber("time", line.time);
        list.next();
        ++taken;
    }
    list.finish();
    return body;
}

void ChatHistoryOutbox::flush()
{
    if (m_inFlight || m_lines.empty())
        return;
    std::size_t taken = 0;
    std::string body = encodeBatch(m_lines, m_options, taken);
    m_inFlight = true;
    m_send(std::move(body), [this, taken, alive = m_lifetime.watch()](std::optional<std::string> reply) {
        if (!alive.alive())
            return;
        m_inFlight = false;
        std::optional<form::Fields> fields;
        if (reply) {
            auto decoded = form::decode(*reply, form::Limits { 4096, 16, 64, 256 });
            if (decoded.ok())
                fields = std::move(decoded.fields);
        }
        // No reply, an unreadable one and one without a status look the same here: no status,
        // which counts as not taken.
        const auto status = fields ? form::find(*fields, "status") : std::nullopt;
        if (status && *status != "ok" && *status != "denied") {
            // Refused for what it holds: sending it again would stop every line behind it.
            spdlog::warn("the web service refused {} chat lines ({}); they are not kept", taken, *status);
            m_counters.dropped += taken;
            // add() only appends, so the first `taken` lines are still the ones that were sent.
            m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken, m_lines.size())));
            m_counters.waiting = m_lines.size();
            if (!m_lines.empty())
                schedule(std::chrono::milliseconds(0));
            return;
        }
        if (status != "ok") {
            // Kept for the next try; the lines added meanwhile wait behind them.
            ++m_counters.batchesFailed;
            spdlog::warn("the web service did not take {} chat lines; trying again", taken);
            // flush() encodes again from the front, so the next try may hold more lines than this
            // one, the old ones under their old keys.
            schedule(m_options.retry);
            return;
        }
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken, m_lines.size())));
        m_counters.handedOver += taken;
        m_counters.waiting = m_lines.size();
        if (!m_lines.empty())
            schedule(m_lines.size() >= m_options.batchLines ? std::chrono::milliseconds(0) : m_options.delay);
    });
}

} // namespace quillo::conference
