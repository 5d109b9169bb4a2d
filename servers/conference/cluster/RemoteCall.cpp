#include "conference/cluster/Cluster.h"

#include <cmath>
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
    rtmp::AmfValue::Array items;
    items.reserve(7 + args.size());
    items.emplace_back(kSequenced);
    items.emplace_back(origin);
    items.emplace_back(epoch);
    items.emplace_back(static_cast<double>(seq));
    items.emplace_back(false);
    items.emplace_back(name);
    items.emplace_back(target);
    items.insert(items.end(), args.begin(), args.end());
    rtmp::Bytes bytes = rtmp::encode(rtmp::AmfValue::makeStrictArray(std::move(items)));
    if (replayFlagAt) {
        // Array marker and count, then three short strings (marker, 16-bit length, bytes), the
        // number (marker, 8 bytes) and the boolean's marker.
        *replayFlagAt = 5 + (3 + kSequenced.size()) + (3 + origin.size()) + (3 + epoch.size()) + 9 + 1;
    }
    return bytes;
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
