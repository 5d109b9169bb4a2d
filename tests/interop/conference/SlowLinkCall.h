// One call over a slow link, measured: a 500 kbit/s publisher and a player, with a shaping
// relay (bandwidth and 100 ms of delay) on the player's side or on the publisher's side, against
// quillo-conference or nginx-rtmp. On the player's side FFmpeg publishes a constant 500 kbit/s;
// on the publisher's side the real client publishes (its encoder adapting to the link), since no
// server can thin a backlog that sits in the publisher's own socket.
//
// The delay of each picture is when it came less its media time, above the least of any picture
// of the run (which takes out the clocks' offset and the link's fixed delay).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillo::test {
class ChildProcess;
}

namespace quillo::conference::test {

struct SlowLinkRun {
    enum class Server : std::uint8_t { Quillo, Nginx };
    enum class Side : std::uint8_t { Player, Publisher };
    Server server = Server::Quillo;
    Side side = Side::Player;
    std::uint64_t bitsPerSecond = 300'000; // 0: no shaping at all
    int seconds = 20; // of playing
    // On the publisher's side: FFmpeg's constant 500 kbit/s instead of the real client, to
    // show what a publisher that does not adapt gets.
    bool ffmpegPublishes = false;
    // The real client's camera: the benchmark's picture, or a smaller one that a loaded machine
    // (a sanitizer build among many tests) encodes in time; both are grainy enough to spend
    // the whole 500 kbit/s.
    bool smallPicture = false;
};

struct SlowLinkResult {
    bool ok = false;
    std::string error;
    double medianMs = 0; // the delay over the last 3 s: median and most
    double mostMs = 0;
    std::size_t pictures = 0;
    double videoKbps = 0; // what reached the player, over the whole run
    std::string publisherReport; // the real client's last line ("sent … dropped … steps …")
};

SlowLinkResult runSlowLink(const SlowLinkRun& run);

// nginx-rtmp on a free loopback port, serving the application "quillo/room1" live.
class NginxRtmp {
public:
    NginxRtmp(); // throws std::runtime_error when it does not start
    ~NginxRtmp();
    NginxRtmp(const NginxRtmp&) = delete;
    NginxRtmp& operator=(const NginxRtmp&) = delete;
    std::uint16_t port() const { return m_port; }
    pid_t pid() const;

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
    std::uint16_t m_port;
    std::unique_ptr<quillo::test::ChildProcess> m_child;
};

// FFmpeg publishing a constant 500 kbit/s of H.264 and Speex to url (stream "bobby" of the
// application "quillo/room1") for `seconds`; conn: its -rtmp_conn arguments, if any.
std::vector<std::string> ffmpegPublisher(const std::string& url, const std::string& conn, int seconds);
struct Account;
// The -rtmp_conn text that signs account into room as the client's connect does.
std::string ffmpegConnect(const Account& account, const std::string& room);

std::string describe(const SlowLinkRun& run);

} // namespace quillo::conference::test
