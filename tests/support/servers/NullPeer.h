// A conference peer that takes whatever the application sends it and keeps nothing: for tests
// and fuzz targets that drive ConferenceApp for what it does elsewhere (the cluster, the rooms).
#pragma once

#include "conference/Peer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillo::conference {

class NullPeer final : public Peer {
public:
    void acceptConnect() override { }
    void rejectConnect(std::string_view) override { }
    void call(std::string_view, std::span<const rtmp::AmfValue>) override { }
    void respond(double, const rtmp::AmfValue&) override { }
    void respondFailed(double, std::string_view) override { }
    void acceptPublish(std::uint32_t) override { }
    void rejectPublish(std::uint32_t, std::string_view) override { }
    void acceptPlay(std::uint32_t) override { }
    void rejectPlay(std::uint32_t, std::string_view) override { }
    void publishNotify(std::uint32_t) override { }
    void unpublishNotify(std::uint32_t) override { }
    void stopPlay(std::uint32_t) override { }
    bool sendAudio(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    bool sendVideo(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    bool sendData(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    std::size_t queuedBytes() const override { return 0; }
    void close() override { }
};

} // namespace quillo::conference
