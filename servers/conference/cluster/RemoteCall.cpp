#include "conference/cluster/Cluster.h"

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
    if (bytes.size() > kMaxRemoteCallBytes)
        return std::nullopt;
    // The array and the scalar arguments of a call: nothing deeper is ever sent.
    const rtmp::AmfLimits limits { .maxDepth = 2, .maxElements = 64 };
    std::size_t consumed = 0;
    auto decoded = rtmp::decode(bytes, limits, &consumed);
    if (!decoded || consumed != bytes.size() || !decoded->isStrictArray())
        return std::nullopt;
    auto& items = decoded->array();
    if (items.size() < 3 || !items[0].isString() || !items[1].isString() || !items[2].isString())
        return std::nullopt;
    RemoteCall call;
    call.origin = items[0].string();
    call.name = items[1].string();
    call.target = items[2].string();
    if (call.origin.empty() || call.name.empty())
        return std::nullopt;
    for (auto it = items.begin() + 3; it != items.end(); ++it) {
        if (it->isObject() || it->isStrictArray())
            return std::nullopt;
    }
    call.args.assign(std::make_move_iterator(items.begin() + 3), std::make_move_iterator(items.end()));
    return call;
}

} // namespace quillo::conference
