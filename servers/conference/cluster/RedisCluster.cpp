#include "conference/cluster/RedisCluster.h"

#include "conference/Participant.h"

#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include <array>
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

// ARGV: prefix, node, count of entry keys, the entry keys, the account ids: what the node wrote
// and no longer has (departures while Redis could not be reached) goes, with its removeuser.
constexpr std::string_view kPrune = R"lua(
local P, node = ARGV[1], ARGV[2]
local count = tonumber(ARGV[3])
local keep, keepAccounts = {}, {}
for i = 4, 3 + count do keep[ARGV[i]] = true end
for i = 4 + count, #ARGV do keepAccounts[ARGV[i]] = true end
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
    if bye then redis.call('PUBLISH', P .. 'chan:room:' .. rooms[i + 1], bye) end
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

const std::string kClaimScript = std::string(kReap) + std::string(kClaim);
const std::string kHeartbeatScript = std::string(kReap) + std::string(kHeartbeat);
const std::string kToAccountScript = "local P = ARGV[1]\n" + std::string(kToAccount);
constexpr std::string_view kPrefix = "quillo:";

std::string randomToken()
{
    std::random_device device;
    std::string token;
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += digits[device() % 16];
    return token;
}

std::string_view text(const rtmp::Bytes& bytes) { return { reinterpret_cast<const char*>(bytes.data()), bytes.size() }; }

std::string_view text(rtmp::ByteSpan bytes) { return { reinterpret_cast<const char*>(bytes.data()), bytes.size() }; }

rtmp::ByteSpan bytesOf(std::string_view text) { return { reinterpret_cast<const std::byte*>(text.data()), text.size() }; }

// One object member as encodeMember writes it: a key of up to 64 KiB, then one value that is
// an entry's object of texts and numbers.
bool isEntry(std::string_view member)
{
    if (member.size() < 3 || member.size() > 64 * 1024)
        return false;
    const std::size_t keyLength = (static_cast<unsigned char>(member[0]) << 8) | static_cast<unsigned char>(member[1]);
    if (keyLength == 0 || 2 + keyLength >= member.size())
        return false;
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    auto value = rtmp::decode(bytesOf(member.substr(2 + keyLength)), limits);
    return value && value->consumed() == member.size() - 2 - keyLength && value->root().isObject();
}

} // namespace

RedisCluster::RedisCluster(boost::asio::io_context& io, RedisClusterOptions options)
    : m_io(io)
    , m_options(std::move(options))
    , m_token(randomToken())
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
                           m_reapAfter = std::chrono::steady_clock::now() + m_options.ttl;
                           heartbeat();
                           rebuild();
                       },
                   .lost = [] { spdlog::warn("redis: connection lost; local rooms go on, reconnecting"); },
                   .message = {} })
    , m_channels(io, m_options.address,
                 { .ready = [this] { subscribeAll(); },
                   .lost = {},
                   .message = [this](std::string_view channel, std::string_view payload) { received(channel, payload); } })
    , m_heartbeat(io)
{
}

RedisCluster::~RedisCluster() { m_heartbeat.cancel(); }

std::string RedisCluster::start()
{
    const auto& [host, port] = m_options.address;
    const timeval timeout { 2, 0 };
    std::unique_ptr<redisContext, void (*)(redisContext*)> context(redisConnectWithTimeout(host.c_str(), port, timeout),
                                                                    redisFree);
    if (!context || context->err)
        return fmt::format("redis://{}:{} unreachable: {}", host, port, context ? context->errstr : "out of memory");
    redisSetTimeout(context.get(), timeout);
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
    const auto now = std::chrono::steady_clock::now();
    if (m_heartbeatPending) {
        // Redis stopped answering without closing: after a TTL, start over on a new connection.
        if (now - m_heartbeatSent > m_options.ttl) {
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
        if (!reply)
            return;
        m_counters.roundTripSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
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
            m_announceAt = std::max(std::chrono::steady_clock::now(), m_reapAfter);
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
    m_pruneAt = std::chrono::steady_clock::now() + std::max(m_options.ttl, m_options.heartbeat);
}

void RedisCluster::announce()
{
    if (!m_announceAt || std::chrono::steady_clock::now() < *m_announceAt || !m_commands.connected())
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
    std::vector<std::string_view> argv { "EVAL", script, "0", kPrefix, m_options.nodeId, count };
    argv.reserve(argv.size() + m_local.size() + m_accounts.size());
    for (const auto& [entryKey, local] : m_local)
        argv.push_back(entryKey);
    for (const auto& [account, connections] : m_accounts)
        argv.push_back(account);
    m_commands.command(argv);
}

void RedisCluster::subscribeAll()
{
    m_channels.subscribe(key("chan:node:" + m_options.nodeId));
    m_channels.subscribe(key("chan:everyone"));
    for (const auto& [room, count] : m_rooms)
        m_channels.subscribe(roomChannel(room));
}

void RedisCluster::write(const std::string& entryKey, const Local& local)
{
    const std::string node = "node:" + m_options.nodeId;
    m_commands.command({ "HSET", key("room:" + local.room), entryKey, local.entry });
    m_commands.command({ "HSET", key("entries"), entryKey, local.entry });
    m_commands.command({ "HSET", key(node + ":rooms"), entryKey, local.room });
    m_commands.command({ "HSET", key(node + ":farewells"), entryKey, local.farewell });
}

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
    m_commands.command({ "HSET", accountKey, m_options.nodeId, std::to_string(it->second) });
    m_commands.command({ "HSET", nodeAccounts, account, "1" });
}

void RedisCluster::writeStream(const std::string& username, const std::string& account)
{
    m_commands.command({ "HSET", key("stream:" + username), "account", account, "node", m_options.nodeId, "address",
                         m_rtmpAddress });
    m_commands.command({ "HSET", key("node:" + m_options.nodeId + ":streams"), username, account });
}

void RedisCluster::published(const std::string& accountId, const std::string& username)
{
    m_streams.insert_or_assign(username, accountId);
    writeStream(username, accountId);
}

void RedisCluster::unpublished(const std::string& username)
{
    if (m_streams.erase(username) == 0)
        return;
    m_commands.command({ "EVAL", kUnpublish, "0", kPrefix, m_options.nodeId, username });
}

void RedisCluster::findStream(const std::string& username, Source done)
{
    auto shared = std::make_shared<Source>(std::move(done));
    const bool sent = m_commands.command({ "HMGET", key("stream:" + username), "account", "node", "address" },
                                         [shared](const redisReply* reply) {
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
                  std::string(text(encodeRemoteCall(m_options.nodeId, "removeuser", participant.roomId(), bye))) };
    if (m_rooms[local.room]++ == 0)
        m_channels.subscribe(roomChannel(local.room));
    ++m_accounts[local.account];
    write(entryKey, local);
    writeAccount(local.account);
    m_local.insert_or_assign(entryKey, std::move(local));
}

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
    if (m_commands.command({ "PUBLISH", roomChannel(local.room), local.farewell }))
        ++m_counters.messagesOut;
    if (auto account = m_accounts.find(local.account); account != m_accounts.end() && --account->second == 0)
        m_accounts.erase(account);
    writeAccount(local.account);
    if (auto room = m_rooms.find(local.room); room != m_rooms.end() && --room->second == 0) {
        m_rooms.erase(room);
        m_channels.unsubscribe(roomChannel(local.room));
    }
}

void RedisCluster::entriesOf(const std::string& hash, Entries done)
{
    auto shared = std::make_shared<Entries>(std::move(done));
    const bool sent = m_commands.command({ "HGETALL", hash }, [this, shared](const redisReply* reply) {
        std::vector<rtmp::Bytes> entries;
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
            }
        }
        (*shared)(std::move(entries));
    });
    if (!sent)
        (*shared)({});
}

void RedisCluster::roomEntries(const std::string& roomId, Entries done) { entriesOf(key("room:" + roomId), std::move(done)); }

void RedisCluster::allEntries(Entries done) { entriesOf(key("entries"), std::move(done)); }

void RedisCluster::publish(const std::string& channel, std::string_view name, std::string_view target,
                           std::span<const rtmp::AmfValue> args)
{
    const rtmp::Bytes message = encodeRemoteCall(m_options.nodeId, name, target, args);
    if (m_commands.command({ "PUBLISH", channel, text(message) }))
        ++m_counters.messagesOut;
}

void RedisCluster::toRoom(const std::string& roomId, std::string_view name, std::span<const rtmp::AmfValue> args)
{
    publish(roomChannel(roomId), name, roomId, args);
}

void RedisCluster::toEveryone(std::string_view name, std::span<const rtmp::AmfValue> args)
{
    publish(key("chan:everyone"), name, "", args);
}

void RedisCluster::toAccount(const std::string& accountId, std::string_view name, std::span<const rtmp::AmfValue> args)
{
    const rtmp::Bytes message = encodeRemoteCall(m_options.nodeId, name, accountId, args);
    if (m_commands.command({ "EVAL", kToAccountScript, "0", kPrefix, m_options.nodeId, accountId, text(message) }))
        ++m_counters.messagesOut;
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
    ++m_counters.messagesIn;
    // A room callback must name the room of its channel.
    const bool roomChannelMatches = !channel.starts_with(key("chan:room:")) || channel == roomChannel(call->target);
    if (!roomChannelMatches || !m_inbox || !m_inbox(*call))
        ++m_counters.messagesIgnored;
}

} // namespace quillo::conference
