#include "conference/cluster/RedisCluster.h"

#include "conference/Participant.h"

#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cmath>
#include <random>

namespace quillo::conference {

namespace {

// Takes a node out: its entries leave the room hashes and the list of every room, each of its
// rooms hears a removeuser for each of its participants, its accounts stop pointing at it.
constexpr std::string_view kReap = R"lua(
local P = ARGV[1]
local function reap(node)
  local roomsKey = P .. 'node:' .. node .. ':rooms'
  local farewellsKey = P .. 'node:' .. node .. ':farewells'
  local accountsKey = P .. 'node:' .. node .. ':accounts'
  local rooms = redis.call('HGETALL', roomsKey)
  for i = 1, #rooms, 2 do
    redis.call('HDEL', P .. 'room:' .. rooms[i + 1], rooms[i])
    redis.call('HDEL', P .. 'entries', rooms[i])
    local bye = redis.call('HGET', farewellsKey, rooms[i])
    if bye then redis.call('PUBLISH', P .. 'chan:room:' .. rooms[i + 1], bye) end
  end
  for _, account in ipairs(redis.call('HKEYS', accountsKey)) do
    redis.call('HDEL', P .. 'account:' .. account, node)
  end
  local streamsKey = P .. 'node:' .. node .. ':streams'
  for _, name in ipairs(redis.call('HKEYS', streamsKey)) do
    if redis.call('HGET', P .. 'stream:' .. name, 'node') == node then redis.call('DEL', P .. 'stream:' .. name) end
  end
  redis.call('DEL', roomsKey, farewellsKey, accountsKey, streamsKey)
  redis.call('SREM', P .. 'nodes', node)
end
)lua";

// ARGV: prefix, node, token, ttl ms. 1 when claimed (what a former process of that id left is
// taken out first), 0 when another process holds the id.
constexpr std::string_view kClaim = R"lua(
if redis.call('EXISTS', P .. 'alive:' .. ARGV[2]) == 1 then return 0 end
reap(ARGV[2])
redis.call('SET', P .. 'alive:' .. ARGV[2], ARGV[3], 'PX', ARGV[4])
redis.call('SADD', P .. 'nodes', ARGV[2])
return 1
)lua";

// ARGV: prefix, node, token, ttl ms, "1" to take out stopped nodes. {-1, 0} when another process
// took the id; else {1 when the own key was missing (Redis lost it: write everything again) or 0,
// nodes taken out}.
constexpr std::string_view kHeartbeat = R"lua(
local alive = P .. 'alive:' .. ARGV[2]
local held = redis.call('GET', alive)
if held and held ~= ARGV[3] then return {-1, 0} end
redis.call('SET', alive, ARGV[3], 'PX', ARGV[4])
redis.call('SADD', P .. 'nodes', ARGV[2])
local reaped = 0
for _, node in ipairs(ARGV[5] == '1' and redis.call('SMEMBERS', P .. 'nodes') or {}) do
  if redis.call('EXISTS', P .. 'alive:' .. node) == 0 then
    reap(node)
    reaped = reaped + 1
  end
end
if held then return {0, reaped} end
return {1, reaped}
)lua";

// ARGV: prefix, own node, account, message: to the channel of every other node that has a
// connection of the account.
constexpr std::string_view kToAccount = R"lua(
local n = 0
for _, node in ipairs(redis.call('HKEYS', P .. 'account:' .. ARGV[3])) do
  if node ~= ARGV[2] then
    redis.call('PUBLISH', P .. 'chan:node:' .. node, ARGV[4])
    n = n + 1
  end
end
return n
)lua";

// ARGV: prefix, node, count of entry keys, count of quiet keys, the entry keys, the quiet keys,
// the account ids: what the node wrote and no longer has (departures while Redis could not be
// reached) goes, with its removeuser unless its key is quiet (that removeuser waits in the
// outbox and reaches the others from there).
constexpr std::string_view kPrune = R"lua(
local P, node = ARGV[1], ARGV[2]
local count, quietCount = tonumber(ARGV[3]), tonumber(ARGV[4])
local keep, quiet, keepAccounts = {}, {}, {}
for i = 5, 4 + count do keep[ARGV[i]] = true end
for i = 5 + count, 4 + count + quietCount do quiet[ARGV[i]] = true end
for i = 5 + count + quietCount, #ARGV do keepAccounts[ARGV[i]] = true end
local roomsKey = P .. 'node:' .. node .. ':rooms'
local farewellsKey = P .. 'node:' .. node .. ':farewells'
local accountsKey = P .. 'node:' .. node .. ':accounts'
local rooms = redis.call('HGETALL', roomsKey)
local gone = 0
for i = 1, #rooms, 2 do
  if not keep[rooms[i]] then
    redis.call('HDEL', P .. 'room:' .. rooms[i + 1], rooms[i])
    redis.call('HDEL', P .. 'entries', rooms[i])
    local bye = redis.call('HGET', farewellsKey, rooms[i])
    if bye and not quiet[rooms[i]] then redis.call('PUBLISH', P .. 'chan:room:' .. rooms[i + 1], bye) end
    redis.call('HDEL', roomsKey, rooms[i])
    redis.call('HDEL', farewellsKey, rooms[i])
    gone = gone + 1
  end
end
for _, account in ipairs(redis.call('HKEYS', accountsKey)) do
  if not keepAccounts[account] then
    redis.call('HDEL', P .. 'account:' .. account, node)
    redis.call('HDEL', accountsKey, account)
  end
end
return gone
)lua";

// ARGV: prefix, node, user name: the stream's entry goes if this node still holds it.
constexpr std::string_view kUnpublish = R"lua(
local P = ARGV[1]
local key = P .. 'stream:' .. ARGV[3]
if redis.call('HGET', key, 'node') == ARGV[2] then redis.call('DEL', key) end
redis.call('HDEL', P .. 'node:' .. ARGV[2] .. ':streams', ARGV[3])
)lua";

// A seat among a video room's publishers: ARGV 2 node, 3 the node's process token, 4 room,
// 5 account, 6 the limit. Seats of a process that is no longer the node's live one are taken
// back first, so a node that died or restarted holds none. 1: held, 0: the room is full.
constexpr std::string_view kVideoSeat = R"lua(
local P = ARGV[1]
local key = P .. 'videoseats:' .. ARGV[4]
local mine = ARGV[2] .. '|' .. ARGV[3] .. '|' .. ARGV[5]
if redis.call('SISMEMBER', key, mine) == 1 then return 1 end
local held = 0
for _, seat in ipairs(redis.call('SMEMBERS', key)) do
  local node, token = string.match(seat, '^(.*)|([^|]*)|[^|]*$')
  if node and redis.call('GET', P .. 'alive:' .. node) == token then
    held = held + 1
  else
    redis.call('SREM', key, seat)
  end
end
if held >= tonumber(ARGV[6]) then return 0 end
redis.call('SADD', key, mine)
redis.call('EXPIRE', key, 86400)
return 1
)lua";

// kReap comes first because kClaim and kHeartbeat use its P and its reap() without defining them.
// It ends after a complete function, so the joined text is one valid script.
const std::string kClaimScript = std::string(kReap) + std::string(kClaim);
const std::string kHeartbeatScript = std::string(kReap) + std::string(kHeartbeat);
// kToAccount reads P as well but has no use for reap(), so only the definition of P is put in
// front. kPrune and kUnpublish define P themselves and are sent as they are.
const std::string kToAccountScript = "local P = ARGV[1]\n" + std::string(kToAccount);
constexpr std::string_view kPrefix = "quillo:";

// The nodes' own messages about catching up (RedisCluster.h); no callback's name starts with "~".
constexpr std::string_view kHello = "~hello"; // epoch: this node's link is back
constexpr std::string_view kSince = "~since"; // epoch, last: send again what came after it
constexpr std::string_view kDone = "~done"; // epoch, newest: that was all up to it
constexpr std::string_view kMark = "~mark"; // epoch, newest: published up to it

// Gives 32 hex digits that tell this process from another one configured with the same node id:
// the heartbeat script compares them with the value stored in the liveness key.
std::string randomToken()
{
    std::random_device device;
    std::string token;
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += digits[device() % 16];
    return token;
}

std::string_view text(const rtmp::Bytes& bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

std::string_view text(rtmp::ByteSpan bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

rtmp::ByteSpan bytesOf(std::string_view text)
{
    return { reinterpret_cast<const std::byte*>(text.data()), text.size() };
}

// One object member as encodeMember writes it: a key of up to 64 KiB, then one value that is
// an entry's object of texts and numbers.
bool isEntry(std::string_view member)
{
    // Two length bytes, at least one key byte and at least one value byte are needed; the upper
    // bound applies to the whole member, key included.
    if (member.size() < 3 || member.size() > 64 * 1024)
        return false;
    // The length is big-endian: bytes 0x01 0x02 give 258. The casts to unsigned char keep a byte
    // of 0x80 or more from turning negative before the shift.
    const std::size_t keyLength = (static_cast<unsigned char>(member[0]) << 8) | static_cast<unsigned char>(member[1]);
    // With a key length of 5 the value starts at offset 7, so a member of 7 bytes has no value and
    // is refused. This also keeps the substr() below inside the text.
    if (keyLength == 0 || 2 + keyLength >= member.size())
        return false;
    // Data read back from Redis is decoded under tight limits, so a deeply nested or very large
    // value is refused instead of being built.
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    auto value = rtmp::decode(bytesOf(member.substr(2 + keyLength)), limits);
    // The value must be an object and end exactly where the member ends; trailing bytes make the
    // whole member invalid.
    return value && value->consumed() == member.size() - 2 - keyLength && value->root().isObject();
}

} // namespace

RedisCluster::RedisCluster(boost::asio::io_context& io, RedisClusterOptions options)
    : m_io(io)
    , m_options(std::move(options))
    , m_clock(m_options.clock)
    , m_token(randomToken())
    // The epoch: 12 hex digits, short enough that a copy of it allocates nothing.
    , m_outbox(m_options.nodeId, randomToken().substr(0, 12), m_options.outbox, m_clock)
    , m_order(m_options.receive, m_clock)
    , m_commands(io, m_options.address,
          { .ready =
                  [this] {
                      spdlog::info("redis: connected");
                      // A node whose liveness key is missing now may only be reconnecting
                      // too (Redis was away longer than a TTL, or came back without the
                      // keys): it gets a TTL to write its key again before it counts as
                      // stopped. Taking it out at once would drop its participants and
                      // their farewells, and a removeuser of someone who left meanwhile
                      // would never be sent.
                      m_reapAfter = m_clock.steady() + m_options.ttl;
                      heartbeat();
                      rebuild();
                      trySync();
                  },
              .lost =
                  [this] {
                      spdlog::warn("redis: connection lost; local rooms go on, reconnecting");
                      linkLost();
                  },
              .message = {},
              .subscribed = {} })
    , m_channels(io, m_options.address,
          { .ready =
                  [this] {
                      // Whatever was published while this connection was away is asked
                      // for again; until each origin has answered, its live messages wait.
                      linkLost();
                      m_order.holdAll();
                      m_askSince = true;
                      m_subscribing = 0;
                      subscribeAll();
                  },
              .lost = [this] { linkLost(); },
              .message = [this](std::string_view channel, std::string_view payload) { received(channel, payload); },
              .subscribed =
                  [this](std::string_view) {
                      if (m_subscribing > 0)
                          --m_subscribing;
                      trySync();
                  } })
    , m_heartbeat(io)
{
}

RedisCluster::~RedisCluster()
{
    m_heartbeat.cancel();
}

std::string RedisCluster::start()
{
    const RedisAddress& address = m_options.address;
    const std::string& host = address.host;
    const std::uint16_t port = address.port;
    const timeval timeout { 2, 0 };
    std::unique_ptr<redisContext, void (*)(redisContext*)> context(
        redisConnectWithTimeout(host.c_str(), port, timeout), redisFree);
    if (!context || context->err)
        return fmt::format("redis://{}:{} unreachable: {}", host, port, context ? context->errstr : "out of memory");
    redisSetTimeout(context.get(), timeout);
    if (!address.password.empty()) {
        std::vector<const char*> auth { "AUTH" };
        std::vector<std::size_t> authLengths { 4 };
        if (!address.user.empty()) {
            auth.push_back(address.user.data());
            authLengths.push_back(address.user.size());
        }
        auth.push_back(address.password.data());
        authLengths.push_back(address.password.size());
        std::unique_ptr<redisReply, void (*)(void*)> authReply(
            static_cast<redisReply*>(
                redisCommandArgv(context.get(), static_cast<int>(auth.size()), auth.data(), authLengths.data())),
            freeReplyObject);
        if (!authReply)
            return fmt::format("redis://{}:{}: {}", host, port, context->errstr);
        if (authReply->type == REDIS_REPLY_ERROR)
            return fmt::format(
                "redis://{}:{} refused the password: {}", host, port, std::string_view(authReply->str, authReply->len));
    }
    const std::string ttl = std::to_string(m_options.ttl.count());
    const std::array<std::string_view, 7> argv { "EVAL", kClaimScript, "0", kPrefix, m_options.nodeId, m_token, ttl };
    std::array<const char*, 7> pointers {};
    std::array<std::size_t, 7> lengths {};
    for (std::size_t i = 0; i < argv.size(); ++i) {
        pointers[i] = argv[i].data();
        lengths[i] = argv[i].size();
    }
    auto* reply = static_cast<redisReply*>(redisCommandArgv(context.get(), 7, pointers.data(), lengths.data()));
    if (!reply)
        return fmt::format("redis://{}:{}: {}", host, port, context->errstr);
    std::unique_ptr<redisReply, void (*)(void*)> owned(reply, freeReplyObject);
    if (reply->type == REDIS_REPLY_ERROR)
        return fmt::format("redis://{}:{}: {}", host, port, std::string_view(reply->str, reply->len));
    if (reply->type != REDIS_REPLY_INTEGER || reply->integer != 1)
        return fmt::format("node id \"{}\" is in use by another running node (or one that stopped less than {} ms ago)",
            m_options.nodeId, m_options.ttl.count());
    m_commands.start();
    m_channels.start();
    scheduleHeartbeat();
    return {};
}

// The timer fires once per wait, so each beat arms the next one. A cancelled wait reports an error
// and ends the chain.
void RedisCluster::scheduleHeartbeat()
{
    m_heartbeat.expires_after(m_options.heartbeat);
    m_heartbeat.async_wait([this](const boost::system::error_code& ec) {
        if (ec)
            return;
        heartbeat();
        scheduleHeartbeat();
    });
}

void RedisCluster::heartbeat()
{
    const auto now = m_clock.steady();
    deliver(m_order.expire());
    m_outbox.trim(!m_linkWhole);
    tellLostLines();
    if (!m_linkWhole && m_linkDownSince && now - *m_linkDownSince >= m_options.linkGrace && !m_linkToldDown) {
        m_linkToldDown = true;
        ++m_counters.linkDowns;
        spdlog::warn("redis: the link to the other nodes is down; rooms shared with them hear of it");
        if (m_linkChanged)
            m_linkChanged(false);
    }
    if (m_linkWhole && m_outbox.lastSeq() > 0) {
        const std::array<rtmp::AmfValue, 2> mark { m_outbox.epoch(), static_cast<double>(m_outbox.lastSeq()) };
        control(key("chan:everyone"), kMark, mark);
    }
    if (m_heartbeatPending) {
        // Redis stopped answering without closing: after a TTL (and as many heartbeats as fit
        // in one, so that a clock that jumps is not taken for silence), start over on a new
        // connection.
        ++m_unansweredBeats;
        const auto beats = m_options.ttl / std::max(m_options.heartbeat, std::chrono::milliseconds(1));
        if (now - m_heartbeatSent > m_options.ttl && m_unansweredBeats >= static_cast<std::uint64_t>(beats)) {
            spdlog::warn("redis: no answer for {} ms; reconnecting", m_options.ttl.count());
            m_heartbeatPending = false;
            m_commands.drop();
            m_channels.drop();
        }
        return;
    }
    if (m_pruneAt && now >= *m_pruneAt && m_commands.connected())
        prune();
    announce();
    const std::string ttl = std::to_string(m_options.ttl.count());
    const std::string_view reap = now >= m_reapAfter ? "1" : "0";
    const bool sent = m_commands.command({ "EVAL", kHeartbeatScript, "0", kPrefix, m_options.nodeId, m_token, ttl, reap },
        [this, sent = now](const redisReply* reply) {
            m_heartbeatPending = false;
            m_unansweredBeats = 0;
            if (!reply)
                return;
            m_counters.roundTripSeconds = std::chrono::duration<double>(m_clock.steady() - sent).count();
            if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 || reply->element[0]->type != REDIS_REPLY_INTEGER
                || reply->element[1]->type != REDIS_REPLY_INTEGER) {
                spdlog::warn("redis: unexpected heartbeat reply");
                return;
            }
            const long long state = reply->element[0]->integer;
            m_counters.nodesReaped += static_cast<std::uint64_t>(std::max(0LL, reply->element[1]->integer));
            if (reply->element[1]->integer > 0)
                spdlog::info("redis: took out {} stopped nodes", reply->element[1]->integer);
            if (state < 0)
                spdlog::error("redis: node id \"{}\" was taken by another process", m_options.nodeId);
            else if (state == 1) {
                // Written before anything is announced, on the same connection: whoever asks for
                // a list on hearing of it finds the entries. Right after a reconnect the others may
                // be reconnecting too: the announcement waits until they had the time to subscribe.
                rebuild();
                m_announceAt = std::max(m_clock.steady(), m_reapAfter);
                announce();
            }
        });
    if (sent) {
        m_heartbeatPending = true;
        m_heartbeatSent = now;
    }
}

void RedisCluster::rebuild()
{
    if (!m_commands.connected())
        return;
    ++m_counters.rebuilds;
    for (const auto& [entryKey, local] : m_local)
        write(entryKey, local);
    for (const auto& [account, count] : m_accounts)
        writeAccount(account);
    for (const auto& [username, account] : m_streams)
        writeStream(username, account);
    // The other nodes may be reconnecting too: the removeusers of the prune wait a TTL (the time
    // a node has to be back before it counts as stopped), so that they are subscribed again
    // when it is published.
    m_pruneAt = m_clock.steady() + std::max(m_options.ttl, m_options.heartbeat);
}

void RedisCluster::announce()
{
    if (!m_announceAt || m_clock.steady() < *m_announceAt || !m_commands.connected())
        return;
    m_announceAt.reset();
    if (m_rejoined)
        m_rejoined();
}

void RedisCluster::prune()
{
    m_pruneAt.reset();
    const std::string script(kPrune);
    const std::string count = std::to_string(m_local.size());
    // Departures whose removeuser the outbox still holds: the others get that one.
    std::erase_if(m_departures, [&](const auto& departure) { return departure.second < m_outbox.oldestSeq(); });
    const std::string quietCount = std::to_string(m_departures.size());
    std::vector<std::string_view> argv { "EVAL", script, "0", kPrefix, m_options.nodeId, count, quietCount };
    argv.reserve(argv.size() + m_local.size() + m_departures.size() + m_accounts.size());
    for (const auto& [entryKey, local] : m_local)
        argv.push_back(entryKey);
    for (const auto& [entryKey, seq] : m_departures)
        argv.push_back(entryKey);
    for (const auto& [account, connections] : m_accounts)
        argv.push_back(account);
    m_commands.command(argv);
    m_departures.clear();
}

void RedisCluster::subscribeAll()
{
    auto subscribe = [this](const std::string& channel) {
        if (m_channels.subscribe(channel))
            ++m_subscribing;
    };
    subscribe(key("chan:node:" + m_options.nodeId));
    subscribe(key("chan:everyone"));
    for (const auto& [room, count] : m_rooms)
        subscribe(roomChannel(room));
}

// The first two hashes are what other nodes read. The two under the node's name let reap and prune
// find the entry again: the first gives its room, the second the message to publish. An entry
// missing from the node's rooms hash would stay listed after the node stops.
void RedisCluster::write(const std::string& entryKey, const Local& local)
{
    const std::string node = "node:" + m_options.nodeId;
    m_commands.command({ "HSET", key("room:" + local.room), entryKey, local.entry });
    m_commands.command({ "HSET", key("entries"), entryKey, local.entry });
    m_commands.command({ "HSET", key(node + ":rooms"), entryKey, local.room });
    m_commands.command({ "HSET", key(node + ":farewells"), entryKey, local.farewell });
}

// Brings Redis in line with m_accounts, so callers must change the map first. No map entry means
// that the last connection is gone and both fields are deleted.
void RedisCluster::writeAccount(const std::string& account)
{
    const std::string accountKey = key("account:" + account);
    const std::string nodeAccounts = key("node:" + m_options.nodeId + ":accounts");
    auto it = m_accounts.find(account);
    if (it == m_accounts.end()) {
        m_commands.command({ "HDEL", accountKey, m_options.nodeId });
        m_commands.command({ "HDEL", nodeAccounts, account });
        return;
    }
    // The value is the number of connections, but kToAccount looks only at the field names. The
    // field therefore has to be deleted at zero, not set to "0".
    m_commands.command({ "HSET", accountKey, m_options.nodeId, std::to_string(it->second) });
    m_commands.command({ "HSET", nodeAccounts, account, "1" });
}

void RedisCluster::writeStream(const std::string& username, const std::string& account)
{
    m_commands.command(
        { "HSET", key("stream:" + username), "account", account, "node", m_options.nodeId, "address", m_rtmpAddress });
    m_commands.command({ "HSET", key("node:" + m_options.nodeId + ":streams"), username, account });
}

// Publishing a name again replaces its account. The map is updated even while Redis is away, and
// rebuild() writes the stream later.
void RedisCluster::published(const std::string& accountId, const std::string& username)
{
    m_streams.insert_or_assign(username, accountId);
    writeStream(username, accountId);
}

void RedisCluster::unpublished(const std::string& username)
{
    if (m_streams.erase(username) == 0)
        return;
    // Another node may have published the same name since. The script compares the node field
    // first, where a plain DEL would remove that node's entry.
    m_commands.command({ "EVAL", kUnpublish, "0", kPrefix, m_options.nodeId, username });
}

void RedisCluster::claimVideoSeat(
    const std::string& roomId, const std::string& accountId, std::size_t limit, std::function<void(bool)> done)
{
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    const std::string count = std::to_string(limit);
    const bool sent
        = m_commands.command({ "EVAL", kVideoSeat, "0", kPrefix, m_options.nodeId, m_token, roomId, accountId, count },
            [shared](const redisReply* reply) {
                // Without an answer the node's own count decides (it was checked before asking).
                (*shared)(!reply || reply->type != REDIS_REPLY_INTEGER || reply->integer == 1);
            });
    if (!sent)
        (*shared)(true);
}

void RedisCluster::releaseVideoSeat(const std::string& roomId, const std::string& accountId)
{
    m_commands.command({ "SREM", key("videoseats:" + roomId), m_options.nodeId + "|" + m_token + "|" + accountId });
}

void RedisCluster::findStream(const std::string& username, Source done)
{
    auto shared = std::make_shared<Source>(std::move(done));
    const bool sent = m_commands.command(
        { "HMGET", key("stream:" + username), "account", "node", "address" }, [shared](const redisReply* reply) {
            std::optional<StreamSource> source;
            if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 3) {
                std::array<std::string, 3> fields;
                bool complete = true;
                for (std::size_t i = 0; i < 3; ++i) {
                    const redisReply* field = reply->element[i];
                    complete = complete && field->type == REDIS_REPLY_STRING && field->len > 0 && field->len <= 256;
                    if (complete)
                        fields[i].assign(field->str, field->len);
                }
                if (complete)
                    source = StreamSource { fields[0], fields[1], fields[2] };
            }
            (*shared)(std::move(source));
        });
    if (!sent)
        (*shared)(std::nullopt);
}

void RedisCluster::joined(const Participant& participant)
{
    const Profile& profile = participant.profile();
    const std::string entryKey = participant.entryKey();
    const std::array<rtmp::AmfValue, 4> bye { profile.id, profile.username, participant.roomId(), entryKey };
    Local local { participant.roomId(), profile.id, std::string(text(participant.encodedEntry())),
        std::string(text(encodeRemoteCall(m_options.nodeId, "removeuser", participant.roomId(), bye))), bye };
    if (m_rooms[local.room]++ == 0 && m_channels.subscribe(roomChannel(local.room)))
        ++m_subscribing;
    ++m_accounts[local.account];
    write(entryKey, local);
    writeAccount(local.account);
    m_local.insert_or_assign(entryKey, std::move(local));
}

// Replaces the encoded entry in both lists. The room and the farewell stay as joined() stored
// them, and a participant that is not in m_local is ignored.
void RedisCluster::changed(const Participant& participant)
{
    auto it = m_local.find(participant.entryKey());
    if (it == m_local.end())
        return;
    it->second.entry = std::string(text(participant.encodedEntry()));
    m_commands.command({ "HSET", key("room:" + it->second.room), it->first, it->second.entry });
    m_commands.command({ "HSET", key("entries"), it->first, it->second.entry });
}

void RedisCluster::left(const Participant& participant)
{
    auto it = m_local.find(participant.entryKey());
    if (it == m_local.end())
        return;
    const std::string entryKey = it->first;
    Local local = std::move(it->second);
    m_local.erase(it);
    const std::string node = "node:" + m_options.nodeId;
    m_commands.command({ "HDEL", key("room:" + local.room), entryKey });
    m_commands.command({ "HDEL", key("entries"), entryKey });
    m_commands.command({ "HDEL", key(node + ":rooms"), entryKey });
    m_commands.command({ "HDEL", key(node + ":farewells"), entryKey });
    if (!m_linkWhole)
        m_departures[entryKey] = m_outbox.lastSeq() + 1; // the number its removeuser gets
    publish(Route::Channel, roomChannel(local.room), "removeuser", local.room, local.bye);
    if (auto account = m_accounts.find(local.account); account != m_accounts.end() && --account->second == 0)
        m_accounts.erase(account);
    writeAccount(local.account);
    if (auto room = m_rooms.find(local.room); room != m_rooms.end() && --room->second == 0) {
        m_rooms.erase(room);
        m_othersIn.erase(local.room);
        m_channels.unsubscribe(roomChannel(local.room));
    }
}

void RedisCluster::entriesOf(const std::string& hash, Entries done, const std::string& roomId)
{
    auto shared = std::make_shared<Entries>(std::move(done));
    const bool sent = m_commands.command({ "HGETALL", hash }, [this, shared, roomId](const redisReply* reply) {
        std::vector<rtmp::Bytes> entries;
        // The nodes of the room's other members (an entry key ends in ".<node>").
        std::set<std::string> nodes;
        if (reply && reply->type == REDIS_REPLY_ARRAY) {
            for (std::size_t i = 0; i + 1 < reply->elements; i += 2) {
                const redisReply* field = reply->element[i];
                const redisReply* value = reply->element[i + 1];
                if (field->type != REDIS_REPLY_STRING || value->type != REDIS_REPLY_STRING)
                    continue;
                if (m_local.contains(std::string(field->str, field->len)))
                    continue; // ours: the application has it fresher
                const std::string_view member(value->str, value->len);
                if (!isEntry(member)) {
                    ++m_counters.messagesIgnored;
                    continue;
                }
                const auto bytes = bytesOf(member);
                entries.emplace_back(bytes.begin(), bytes.end());
                const std::string_view entryKey(field->str, field->len);
                if (const auto dot = entryKey.rfind('.'); dot != std::string_view::npos)
                    nodes.emplace(entryKey.substr(dot + 1));
            }
            if (!roomId.empty() && m_rooms.contains(roomId))
                m_othersIn[roomId] = std::move(nodes);
        }
        (*shared)(std::move(entries));
    });
    if (!sent)
        (*shared)({});
}

void RedisCluster::roomEntries(const std::string& roomId, Entries done)
{
    entriesOf(key("room:" + roomId), std::move(done), roomId);
}

void RedisCluster::allEntries(Entries done)
{
    entriesOf(key("entries"), std::move(done));
}

void RedisCluster::publish(
    Route route, const std::string& channel, std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args)
{
    const Outbox::Entry& entry = m_outbox.add(name, target, args, !m_linkWhole);
    const std::string_view message = text(entry.payload);
    tellLostLines();
    if (!m_linkWhole) {
        ++m_counters.messagesHeld;
        return;
    }
    // Sent or not, it stays in the outbox: whoever lacks it gets it when it asks.
    const bool sent = route == Route::Account
        ? m_commands.command({ "EVAL", kToAccountScript, "0", kPrefix, m_options.nodeId, target, message })
        : m_commands.command({ "PUBLISH", channel, message });
    if (sent)
        ++m_counters.messagesOut;
}

void RedisCluster::toRoom(const std::string& roomId, std::string_view name, std::span<const rtmp::AmfValue> args)
{
    publish(Route::Channel, roomChannel(roomId), name, roomId, args);
}

void RedisCluster::toEveryone(std::string_view name, std::span<const rtmp::AmfValue> args)
{
    publish(Route::Channel, key("chan:everyone"), name, "", args);
}

void RedisCluster::toAccount(const std::string& accountId, std::string_view name, std::span<const rtmp::AmfValue> args)
{
    publish(Route::Account, {}, name, accountId, args);
}

void RedisCluster::control(const std::string& channel, std::string_view name, std::span<const rtmp::AmfValue> args)
{
    const rtmp::Bytes message = encodeRemoteCall(m_options.nodeId, name, "", args);
    m_commands.command({ "PUBLISH", channel, text(message) });
}

void RedisCluster::tellLostLines()
{
    for (const std::string& username : m_outbox.takeOverflowedSenders()) {
        if (m_lineLost)
            m_lineLost(username);
    }
}

void RedisCluster::linkLost()
{
    m_linkWhole = false;
    if (!m_linkDownSince)
        m_linkDownSince = m_clock.steady();
}

void RedisCluster::trySync()
{
    if (m_linkWhole || !m_commands.connected() || !m_channels.connected() || m_subscribing > 0)
        return;
    // The hello first: every node that hears it holds what this one publishes live from now
    // on until it has had the copies of what came before.
    const std::array<rtmp::AmfValue, 1> hello { m_outbox.epoch() };
    control(key("chan:everyone"), kHello, hello);
    if (m_askSince) {
        m_askSince = false;
        for (const ReceiveOrder::Since& since : m_order.sinceAll()) {
            const std::array<rtmp::AmfValue, 2> args { since.epoch, static_cast<double>(since.last) };
            control(key("chan:node:" + since.origin), kSince, args);
        }
    }
    m_linkWhole = true;
    m_linkDownSince.reset();
    if (m_linkToldDown) {
        m_linkToldDown = false;
        spdlog::info("redis: the link to the other nodes is whole again");
        if (m_linkChanged)
            m_linkChanged(true);
    }
}

void RedisCluster::sendAgain(const std::string& to, const std::string& epoch, std::uint64_t after)
{
    if (!m_commands.connected())
        return; // it asks again once this node says it is back
    if (epoch != m_outbox.epoch())
        after = 0; // it knew a former process of this node: all of this one's is new to it
    if (after + 1 < m_outbox.oldestSeq() && after < m_outbox.lastSeq())
        ++m_counters.replaysShort;
    const std::string channel = key("chan:node:" + to);
    m_outbox.forEachAfter(after, [&](const Outbox::Entry& entry) {
        const rtmp::Bytes copy = Outbox::replayOf(entry);
        if (m_commands.command({ "PUBLISH", channel, text(copy) }))
            ++m_counters.replaysSent;
    });
    const std::array<rtmp::AmfValue, 2> done { m_outbox.epoch(), static_cast<double>(m_outbox.lastSeq()) };
    control(channel, kDone, done);
}

void RedisCluster::deliver(std::vector<RemoteCall> calls)
{
    for (RemoteCall& call : calls) {
        if (call.seq > 0 && call.replay)
            ++m_counters.replaysDelivered;
        if (!m_inbox || !m_inbox(call))
            ++m_counters.messagesIgnored;
    }
}

void RedisCluster::onControl(const RemoteCall& call, bool onEveryone)
{
    const auto& a = call.args;
    auto epochAt
        = [&](std::size_t i) { return a.size() > i && a[i].isString() && !a[i].string().empty() && a[i].string().size() <= 64; };
    auto seqAt = [&](std::size_t i) {
        if (a.size() <= i || !a[i].isNumber())
            return std::optional<std::uint64_t>();
        const double n = a[i].asNumber();
        if (!(n >= 0 && n <= static_cast<double>(kMaxRemoteSeq)) || std::floor(n) != n)
            return std::optional<std::uint64_t>();
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
    };
    if (call.name == kHello && a.size() == 1 && epochAt(0)) {
        std::vector<RemoteCall> released;
        const ReceiveOrder::Since since = m_order.holdFor(call.origin, a[0].string(), released);
        deliver(std::move(released));
        const std::string to = key("chan:node:" + call.origin);
        const std::array<rtmp::AmfValue, 2> args { since.epoch, static_cast<double>(since.last) };
        control(to, kSince, args);
        // A hello to everyone may come from a node that missed this one's own (it was not
        // subscribed yet) and so does not know to ask it: this node says hello to it alone.
        if (onEveryone && m_linkWhole) {
            const std::array<rtmp::AmfValue, 1> hello { m_outbox.epoch() };
            control(to, kHello, hello);
        }
        return;
    }
    if (call.name == kSince && a.size() == 2 && a[0].isString() && a[0].string().size() <= 64 && seqAt(1)) {
        sendAgain(call.origin, a[0].string(), *seqAt(1));
        return;
    }
    if (call.name == kDone && a.size() == 2 && epochAt(0) && seqAt(1)) {
        deliver(m_order.replayDone(call.origin, a[0].string(), *seqAt(1)));
        return;
    }
    if (call.name == kMark && a.size() == 2 && epochAt(0) && seqAt(1)) {
        deliver(m_order.mark(call.origin, a[0].string(), *seqAt(1)));
        return;
    }
    ++m_counters.messagesIgnored;
}

bool RedisCluster::othersIn(const std::string& roomId) const
{
    auto it = m_othersIn.find(roomId);
    return it != m_othersIn.end() && !it->second.empty();
}

const ClusterCounters& RedisCluster::counters() const
{
    const ReceiveCounters& r = m_order.counters();
    m_counters.outboxDepth = m_outbox.depth();
    m_counters.overflows = m_outbox.overflows();
    m_counters.duplicatesDropped = r.duplicates;
    m_counters.farAheadDropped = r.farAhead;
    m_counters.unknownOriginsDropped = r.unknownOrigins;
    m_counters.syncsTimedOut = r.syncsTimedOut;
    return m_counters;
}

void RedisCluster::received(std::string_view channel, std::string_view payload)
{
    auto call = decodeRemoteCall(bytesOf(payload));
    if (!call) {
        ++m_counters.messagesIgnored;
        return;
    }
    if (call->origin == m_options.nodeId)
        return; // our own, delivered here already
    if (call->seq == 0 && call->name.starts_with('~')) {
        onControl(*call, channel == key("chan:everyone"));
        return;
    }
    ++m_counters.messagesIn;
    // A room callback must name the room of its channel (copies come on this node's own).
    const bool onRoomChannel = channel.starts_with(key("chan:room:"));
    if (onRoomChannel && channel != roomChannel(call->target)) {
        ++m_counters.messagesIgnored;
        return;
    }
    if (onRoomChannel) {
        if (auto others = m_othersIn.find(call->target); others != m_othersIn.end())
            others->second.insert(call->origin);
        else if (m_rooms.contains(call->target))
            m_othersIn[call->target].insert(call->origin);
    }
    m_ready.clear();
    m_order.take(std::move(*call), m_ready);
    for (RemoteCall& ready : m_ready) {
        if (ready.seq > 0 && ready.replay)
            ++m_counters.replaysDelivered;
        if (!m_inbox || !m_inbox(ready))
            ++m_counters.messagesIgnored;
    }
    m_ready.clear();
}

} // namespace quillo::conference
