/*
 * Packs a cluster call into bytes and back: one AMF strict array of origin, name and target,
 * followed by the arguments. Decoding takes exactly that shape and answers nullopt for the rest,
 * so the order of the items must change in both functions together.
 */
#include "conference/cluster/Cluster.h"

#include <iterator>

namespace quillo::conference {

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

std::optional<RemoteCall> decodeRemoteCall(rtmp::ByteSpan bytes)
{
    // Checked before decoding, so that an oversized message costs no parsing.
    if (bytes.size() > kMaxRemoteCallBytes)
        return std::nullopt;
    // The array and the scalar arguments of a call: nothing deeper is ever sent.
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    auto decoded = rtmp::decode(bytes, limits);
    // The `consumed` test refuses bytes left over after the array.
    if (!decoded || decoded->consumed() != bytes.size() || !decoded->root().isStrictArray())
        return std::nullopt;
    const rtmp::AmfView items = decoded->root();
    if (items.size() < 3 || !items.at(0).isString() || !items.at(1).isString() || !items.at(2).isString())
        return std::nullopt;
    RemoteCall call;
    call.origin = std::string(items.at(0).asString());
    call.name = std::string(items.at(1).asString());
    call.target = std::string(items.at(2).asString());
    // An empty target passes; a call without origin or name does not.
    if (call.origin.empty() || call.name.empty())
        return std::nullopt;
    call.args.reserve(items.size() - 3);
    // Arguments start at the fourth item: an array of five carries two.
    for (auto it = std::next(items.begin(), 3); it != items.end(); ++it) {
        if ((*it).isObject() || (*it).isStrictArray())
            return std::nullopt;
        call.args.push_back((*it).toValue());
    }
    return call;
}

} // namespace quillo::conference
