#include "conference/cluster/Cluster.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace quillo::conference {

namespace {

constexpr std::string_view kSequenced = "~seq";
constexpr std::size_t kMaxEpochBytes = 64;

} // namespace

rtmp::Bytes encodeRemoteCall(std::string_view origin, std::string_view name, std::string_view target,
                             std::span<const rtmp::AmfValue> args)
{
    rtmp::AmfValue::Array items;
    items.reserve(3 + args.size());
    items.emplace_back(origin);
    items.emplace_back(name);
    items.emplace_back(target);
    items.insert(items.end(), args.begin(), args.end());
    return rtmp::encode(rtmp::AmfValue::makeStrictArray(std::move(items)));
}

rtmp::Bytes encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq,
                                std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args,
                                std::size_t* replayFlagAt)
{
    rtmp::Bytes out;
    const std::size_t flag = encodeSequencedCall(origin, epoch, seq, name, target, args, out);
    if (replayFlagAt)
        *replayFlagAt = flag;
    return out;
}

std::size_t encodeSequencedCall(std::string_view origin, std::string_view epoch, std::uint64_t seq,
                                std::string_view name, std::string_view target, std::span<const rtmp::AmfValue> args,
                                rtmp::Bytes& out)
{
    // Written straight into one buffer: every message a node publishes goes through here.
    out.reserve(out.size() + 64 + origin.size() + epoch.size() + name.size() + target.size() + 32 * args.size());
    auto byte = [&](unsigned value) { out.push_back(static_cast<std::byte>(value)); };
    auto text = [&](std::string_view t) {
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
    const std::uint64_t count = 7 + args.size();
    byte(0x0A);
    for (int shift = 24; shift >= 0; shift -= 8)
        byte((count >> shift) & 0xFF);
    text(kSequenced);
    text(origin);
    text(epoch);
    std::uint64_t bits = 0;
    const double number = static_cast<double>(seq);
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
    auto decoded = rtmp::decode(bytes, limits);
    if (!decoded || decoded->consumed() != bytes.size() || !decoded->root().isStrictArray())
        return std::nullopt;
    const rtmp::AmfView items = decoded->root();
    RemoteCall call;
    std::size_t first = 0; // items before name, target and the arguments
    if (items.size() >= 1 && items.at(0).isString() && items.at(0).asString() == kSequenced) {
        if (items.size() < 7 || !items.at(1).isString() || !items.at(2).isString() || !items.at(3).isNumber()
            || !items.at(4).isBoolean())
            return std::nullopt;
        const double seq = items.at(3).asNumber();
        if (!(seq >= 1 && seq <= static_cast<double>(kMaxRemoteSeq)) || std::floor(seq) != seq)
            return std::nullopt;
        call.epoch = std::string(items.at(2).asString());
        if (call.epoch.empty() || call.epoch.size() > kMaxEpochBytes)
            return std::nullopt;
        call.seq = static_cast<std::uint64_t>(seq);
        call.replay = items.at(4).asBoolean();
        call.origin = std::string(items.at(1).asString());
        first = 4; // then name, target and the arguments
        if (!items.at(5).isString() || !items.at(6).isString())
            return std::nullopt;
        call.name = std::string(items.at(5).asString());
        call.target = std::string(items.at(6).asString());
    } else {
        if (items.size() < 3 || !items.at(0).isString() || !items.at(1).isString() || !items.at(2).isString())
            return std::nullopt;
        call.origin = std::string(items.at(0).asString());
        call.name = std::string(items.at(1).asString());
        call.target = std::string(items.at(2).asString());
    }
    if (call.origin.empty() || call.name.empty() || call.name == kSequenced)
        return std::nullopt;
    call.args.reserve(items.size() - first - 3);
    for (auto it = std::next(items.begin(), static_cast<std::ptrdiff_t>(first + 3)); it != items.end(); ++it) {
        if ((*it).isObject() || (*it).isStrictArray())
            return std::nullopt;
        call.args.push_back((*it).toValue());
    }
    return call;
}

} // namespace quillo::conference
