// What the conference fuzz targets share: a peer that swallows everything the application
// sends, the secret and wall time their tokens are made with, and a clock that stands still there.
#pragma once

#include "conference/ConferenceApp.h"
#include "conference/Peer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillo::conference::fuzz {

class SinkPeer final : public Peer {
public:
    void acceptConnect() override {}
    void rejectConnect(std::string_view) override {}
    void call(std::string_view, std::span<const rtmp::AmfValue>) override {}
    void respond(double, const rtmp::AmfValue&) override {}
    void respondFailed(double, std::string_view) override {}
    void acceptPublish(std::uint32_t) override {}
    void rejectPublish(std::uint32_t, std::string_view) override {}
    void acceptPlay(std::uint32_t) override {}
    void rejectPlay(std::uint32_t, std::string_view) override {}
    void publishNotify(std::uint32_t) override {}
    void unpublishNotify(std::uint32_t) override {}
    void stopPlay(std::uint32_t) override {}
    // Every media send reports true and queuedBytes() stays at 0, so this peer looks the same to
    // the application however much it has been sent.
    bool sendAudio(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    bool sendVideo(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    bool sendData(std::uint32_t, std::uint32_t, const rtmp::SharedBytes&) override { return true; }
    std::size_t queuedBytes() const override { return 0; }
    void close() override {}
};

// The targets give this one key both to ConferenceApp and to makeToken; the tokens of the clients
// joined at the start depend on the two being the same.
inline const std::vector<unsigned char> kSecret(32, 0x42);
// Seconds since the Unix epoch. The targets make their tokens with kNow plus one hour, and
// fixedClock() never moves past kNow, so that hour does not run out during a run, whenever the
// fuzzer is started.
inline const auto kNow = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));

inline ConferenceClock fixedClock()
{
    ConferenceClock clock;
    clock.wall = [] { return std::chrono::system_clock::time_point(kNow); };
    // A default time point on each reading: the difference between two readings is zero, so time
    // measured with this clock never passes.
    clock.steady = [] { return std::chrono::steady_clock::time_point(); };
    return clock;
}

} // namespace quillo::conference::fuzz
