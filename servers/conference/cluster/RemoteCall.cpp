/*
 * Packs a call between nodes into one AMF0 strict array and unpacks it again. The plain layout is
 * origin, name, target and arguments; the sequenced one puts a marker string in front and adds an
 * epoch, a sequence number and a replay flag. The decoder picks the layout by the first string and
 * returns nullopt for input that does not fit it exactly, so the item order here and there must
 * change together.
 */
#include "conference/cluster/Cluster.h"

#include <cmath>
#include <cstring>

namespace quillo::conference {

namespace {

constexpr std::string_view kSequenced = "~seq";
constexpr std::size_t kMaxEpochBytes = 64;

} // namespace

rtmp::Bytes encodeRemoteCall(
    std::string_view origin, std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args)
{
    rtmp::AmfValue::Array items;
    items.reserve(3 + args.size());
    items.emplace_back(origin);
    items.emplace_back(name);
    items.emplace_back(target);
    items.insert(items.end(), args.begin(), args.end());
    return rtmp::encode(rtmp::AmfValue::makeStrictArray(std::move(items)));
}

rtmp::Bytes encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq, std::string_view name,
    std::string_view target, std::span<const rtmp::AmfValue> args, std::size_t* replayFlagAt)
{
    rtmp::Bytes out;
    const std::size_t flag = encodeSequencedCall(origin, epoch, seq, name, target, args, out);
    if (replayFlagAt)
        *replayFlagAt = flag;
    return out;
}

// Appends to `out`, so the returned offset counts the bytes that were there before. Overwriting
// the byte at that offset with 0x01 marks the message as a replay without encoding it again.
std::size_t encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq, std::string_view name,
    std::string_view target, std::span<const rtmp::AmfValue> args, rtmp::Bytes& out)
{
    // Written straight into one buffer: every message a node publishes goes through here.
    out.reserve(out.size() + 64 + origin.size() + epoch.size() + name.size() + target.size() + 32 * args.size());
    auto byte = [&](unsigned value) { out.push_back(static_cast<std::byte>(value)); };
    auto text = [&](std::string_view t) {
        // A short AMF0 string has a 16-bit length, at most 65535 bytes; a longer text goes to the
        // general encoder.
        if (t.size() > 0xFFFF) {
            rtmp::encode(rtmp::AmfValue(t), out);
            return;
        }
        byte(0x02);
        byte((t.size() >> 8) & 0xFF);
        byte(t.size() & 0xFF);
        const auto* bytes = reinterpret_cast<const std::byte*>(t.data());
        out.insert(out.end(), bytes, bytes + t.size());
    };
    // Seven fixed items: marker, origin, epoch, number, flag, name, target. Two arguments make it
    // 9.
    const std::uint64_t count = 7 + args.size();
    byte(0x0A);
    for (int shift = 24; shift >= 0; shift -= 8)
        byte((count >> shift) & 0xFF);
    text(kSequenced);
    text(origin);
    text(epoch);
    std::uint64_t bits = 0;
    const double number = static_cast<double>(seq);
    // AMF0 numbers are big-endian doubles: seq 1 has the bits 0x3FF0000000000000 and goes out as
    // 3F F0 and six zero bytes.
    std::memcpy(&bits, &number, sizeof bits);
    byte(0x00);
    for (int shift = 56; shift >= 0; shift -= 8)
        byte((bits >> shift) & 0xFF);
    byte(0x01);
    const std::size_t replayFlagAt = out.size();
    byte(0x00);
    text(name);
    text(target);
    rtmp::encodeAll(args, out);
    return replayFlagAt;
}

std::optional<RemoteCall> decodeRemoteCall(rtmp::ByteSpan bytes)
{
    if (bytes.size() > kMaxRemoteCallBytes)
        return std::nullopt;
    // The array and the scalar arguments of a call: nothing deeper is ever sent.
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    // Bytes left over after the array refuse the call too.
    auto decoded = rtmp::decode(bytes, limits);
    if (!decoded || decoded->consumed() != bytes.size() || !decoded->root().isStrictArray())
        return std::nullopt;
    // One pass over the items (a view's items are reached by walking them).
    const rtmp::AmfView items = decoded->root();
    auto it = items.begin();
    const auto end = items.end();
    // Takes the next item if it is a string, and moves on only then.
    auto text = [&](std::string& out) {
        if (it == end || !(*it).isString())
            return false;
        out = std::string((*it).asString());
        ++it;
        return true;
    };
    RemoteCall call;
    std::string first;
    if (!text(first))
        return std::nullopt;
    if (first == kSequenced) {
        if (!text(call.origin) || !text(call.epoch) || it == end || !(*it).isNumber())
            return std::nullopt;
        const double seq = (*it).asNumber();
        ++it;
        // Written as a negation so that NaN fails as well; 0 and 2.5 are refused. The range must
        // hold before the cast below, which is undefined for a double that does not fit.
        if (!(seq >= 1 && seq <= static_cast<double>(kMaxRemoteSeq)) || std::floor(seq) != seq)
            return std::nullopt;
        if (call.epoch.empty() || call.epoch.size() > kMaxEpochBytes || it == end || !(*it).isBoolean())
            return std::nullopt;
        call.seq = static_cast<std::uint64_t>(seq);
        call.replay = (*it).asBoolean();
        ++it;
    } else {
        call.origin = std::move(first);
    }
    if (!text(call.name) || !text(call.target))
        return std::nullopt;
    if (call.origin.empty() || call.name.empty() || call.name == kSequenced)
        return std::nullopt;
    call.args.reserve(items.size());
    for (; it != end; ++it) {
        // One nested argument refuses the whole call.
        if ((*it).isObject() || (*it).isStrictArray())
            return std::nullopt;
        call.args.push_back((*it).toValue());
    }
    return call;
}

} // namespace quillo::conference
