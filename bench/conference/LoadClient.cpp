/*
 * Drives one synthetic RTMP client from callbacks on its io_context. connect() opens the
 * connection, and onConnectionStatus sets the flag without which send(), publish() and play() do
 * nothing. publish() creates a stream, the server's PublishStart status then starts the timers,
 * and each tick sends prebuilt packets and arms the next one until the client is destroyed.
 * Results go into counters in a WorkerStats shared with other clients and updated without locks,
 * so everything here must run on one thread.
 */
#include "LoadClient.h"

#include "rtmp/Flv.h"

#include <charconv>

namespace quillo::conference::bench {

namespace {
// A 300 kbit/s stream: 25 video frames of 1380 bytes and 50 audio packets of 60 bytes a second,
// or, shaped as the client sends, 12 video frames of 2875 bytes and the same audio.
constexpr std::size_t kVideoBytes = 1380;
// Both shapes carry the same load: 12 * 2875 = 25 * 1380 = 34500 video bytes a second, plus 50 *
// 60 = 3000 of audio, which is 300 kbit/s.
constexpr std::size_t kClientVideoBytes = 2875;
constexpr std::size_t kAudioBytes = 60;
constexpr std::chrono::milliseconds kFrameInterval { 40 };
// Integer division gives 83333 us, so twelve frames take 999996 us, 4 us short of a second.
constexpr std::chrono::microseconds kClientFrameInterval { 1'000'000 / 12 };
constexpr std::chrono::milliseconds kAudioInterval { 20 };

const rtmp::SharedBytes& videoHeader()
{
    static const rtmp::SharedBytes header = [] {
        const std::vector<std::byte> sps { std::byte { 0x67 }, std::byte { 0x42 }, std::byte { 0xc0 }, std::byte { 0x1e } };
        const std::vector<std::byte> pps { std::byte { 0x68 }, std::byte { 0xce } };
        return rtmp::makeShared(rtmp::flv::makeAvcSequenceHeader(rtmp::flv::makeAvcDecoderConfigurationRecord(sps, pps)));
    }();
    return header;
}

rtmp::SharedBytes makeVideoFrame(bool key, std::size_t bytes)
{
    // The FLV video header takes 5 bytes and the NAL length prefix 4, so the finished packet has
    // exactly `bytes` bytes: 1380 leaves a NAL of 1371. `bytes` must be at least 10, as the
    // subtraction is unsigned and nal[0] is written.
    std::vector<std::byte> nal(bytes - 9, std::byte { 0x21 });
    // The low five bits of this byte are the H.264 NAL type: 5 (IDR slice) for a key frame, 1 for
    // other frames.
    nal[0] = key ? std::byte { 0x65 } : std::byte { 0x41 };
    const rtmp::ByteSpan span(nal);
    return rtmp::makeShared(rtmp::flv::makeAvcNaluPacket(key, 0, std::span(&span, 1)));
}

rtmp::SharedBytes videoFrame(bool key, bool clientShaped)
{
    // Indexed by shape, then by key: a client-shaped key frame is frames[1][1]. Built once on
    // first use, so ticks do not spend time assembling packets.
    static const rtmp::SharedBytes frames[2][2] = {
        { makeVideoFrame(false, kVideoBytes), makeVideoFrame(true, kVideoBytes) },
        { makeVideoFrame(false, kClientVideoBytes), makeVideoFrame(true, kClientVideoBytes) },
    };
    return frames[clientShaped ? 1 : 0][key ? 1 : 0];
}

const rtmp::SharedBytes& audioPacket()
{
    // One byte is left for the FLV audio header, making 60 in total.
    static const rtmp::SharedBytes packet
        = rtmp::makeShared(rtmp::flv::makeSpeexPacket(std::vector<std::byte>(kAudioBytes - 1, std::byte { 0x3c })));
    return packet;
}
} // namespace

// io and stats are kept as references and must outlive the client.
LoadClient::LoadClient(net::io_context& io, std::uint16_t port, ClientSetup setup, WorkerStats& stats)
    : m_io(io)
    , m_port(port)
    , m_setup(std::move(setup))
    , m_stats(stats)
{
}

// Must run on the thread that runs m_io, so that no timer handler is in progress. Handlers already
// queued are stopped by m_alive, which expires with the members.
LoadClient::~LoadClient()
{
    if (m_timer)
        m_timer->cancel();
    if (m_audioTimer)
        m_audioTimer->cancel();
    if (m_connection)
        m_connection->abort();
}

void LoadClient::connect()
{
    rtmp::ConnectParams params;
    params.app = m_setup.app;
    params.tcUrl = m_setup.tcUrl;
    params.arguments = m_setup.args;
    rtmp::ClientSettings settings;
    // Larger than the biggest media packet (2875 bytes), so each one fits in a single chunk.
    settings.outChunkSize = 4096;
    rtmp::asio::TransportSettings transport;
    transport.idleTimeout = std::chrono::milliseconds(0);
    transport.handshakeTimeout = std::chrono::seconds(60);
    m_connection = rtmp::asio::connectClient(
        m_io, "127.0.0.1", m_port, settings, *this, std::move(params), transport,
        [this](rtmp::asio::ClientConnection&, rtmp::asio::CloseReason, const std::error_code&) {
            // Only a connection that had succeeded counts as closed, so the flag is tested before
            // it is cleared.
            if (m_connected)
                ++m_stats.closed;
            m_connected = false;
        },
        m_setup.tls);
}

void LoadClient::send(const std::string& name, std::vector<rtmp::AmfValue> args)
{
    if (m_connected)
        m_connection->session().call(name, std::move(args));
}

void LoadClient::onConnectionStatus(const rtmp::StatusInfo& status)
{
    if (status.code == rtmp::status::ConnectSuccess) {
        m_connected = true;
        // Never decremented: connected minus closed gives the connections still open.
        ++m_stats.connected;
    } else if (!m_connected) {
        ++m_stats.failed;
    }
}

void LoadClient::onCall(const rtmp::Command& call)
{
    ++m_stats.calls;
    if (call.name == "receivePublicMsg") {
        ++m_stats.chatReceived;
        // Skips only the latency sample, since the line is already counted as received. The sender
        // is compared with the second connect argument, and the size check covers clients that
        // connect without arguments.
        if (!m_setup.timeOwnMessages && m_setup.args.size() > 1 && call.arg(0).isString()
            && call.arg(0).asString() == m_setup.args[1].asString())
            return;
        const std::string_view text = call.arg(1).asString();
        std::int64_t sentNanos = 0;
        // The text must begin with the sender's steady_clock time in nanoseconds; parsing stops at
        // the first non-digit. "5000000000 hi" read at 5000750000 gives 750 us. Sender and
        // receiver must share that clock, so they belong on one machine.
        std::from_chars(text.data(), text.data() + text.size(), sentNanos);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(now - std::chrono::nanoseconds(sentNanos));
        // The cap holds the samples to 16 MB per worker. Clamping at zero keeps a negative
        // difference from wrapping to a huge unsigned value.
        if (m_stats.latencyMicros.size() < 4'000'000)
            m_stats.latencyMicros.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(0, latency.count())));
    } else if (call.name == "receivePrivate_request_call" && !m_acceptAs.empty()) {
        // The caller's id comes with the request only as a name; the bench names ids after names.
        send("private_call_acsepted", { m_acceptAs, "id-" + std::string(call.arg(0).asString()) });
    } else if (call.name == "receivePrivate_call_acsepted") {
        ++m_stats.accepted;
    }
}

// A client has one set of stream id, timers and frame counters, so it can publish one stream.
void LoadClient::publish(const std::string& name, Shape shape)
{
    if (!m_connected)
        return;
    m_shape = shape;
    m_connection->session().createStream([this, name](std::optional<std::uint32_t> id) {
        if (!id)
            return;
        // Stored before publish() is sent, because the PublishStart handler and the ticks send on
        // this id.
        m_streamId = *id;
        m_connection->session().publish(*id, name);
    });
}

void LoadClient::play(const std::string& name)
{
    if (!m_connected)
        return;
    m_connection->session().createStream([this, name](std::optional<std::uint32_t> id) {
        if (!id)
            return;
        m_connection->session().setBufferLength(*id, 1000);
        m_connection->session().play(*id, name, -1);
    });
}

void LoadClient::onStreamStatus(std::uint32_t, const rtmp::StatusInfo& status)
{
    if (status.code == rtmp::status::PlayStart) {
        ++m_stats.playing;
    } else if (status.code == rtmp::status::PublishStart) {
        const bool clientShaped = m_shape == Shape::ClientShaped;
        // Metadata and the AVC sequence header go out before the first frame, since a decoder
        // needs the parameter sets to read it.
        m_connection->session().sendMetaData(m_streamId, rtmp::flv::h264SpeexMetaData(320, 240, clientShaped ? 12 : 25));
        m_connection->session().sendVideo(m_streamId, 0, videoHeader());
        // Origin of both timestamps and deadlines, so it is set before the first tick.
        m_started = std::chrono::steady_clock::now();
        m_timer = std::make_unique<net::steady_timer>(m_io);
        if (!clientShaped) {
            tick();
            return;
        }
        m_audioTimer = std::make_unique<net::steady_timer>(m_io);
        videoTick();
        audioTick();
    }
}

void LoadClient::tick()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    const auto ts = static_cast<std::uint32_t>(elapsed.count());
    if (m_connected) {
        // Frame 0 is a key frame, then every 50th: 2 s at 25 frames a second.
        m_connection->session().sendVideo(m_streamId, ts, videoFrame(m_frame % 50 == 0, false));
        m_connection->session().sendAudio(m_streamId, ts, audioPacket());
        m_connection->session().sendAudio(m_streamId, ts + 20, audioPacket());
    }
    ++m_frame;
    // Deadlines count from the start, not from now, so delays do not add up: frame 3 is due at 120
    // ms even if frame 2 ran late. Ticks continue while disconnected, but send nothing.
    m_timer->expires_at(m_started + kFrameInterval * m_frame);
    // A wait that completed just before the client went still runs: it finds the client gone.
    m_timer->async_wait([this, alive = std::weak_ptr<bool>(m_alive)](const boost::system::error_code& ec) {
        if (!ec && !alive.expired())
            tick();
    });
}

std::uint32_t LoadClient::streamTime() const
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count());
}

void LoadClient::videoTick()
{
    // At 12 frames a second, 24 frames again make 2 s between key frames.
    if (m_connected)
        m_connection->session().sendVideo(m_streamId, streamTime(), videoFrame(m_frame % 24 == 0, true));
    ++m_frame;
    waitThen(*m_timer, m_started + kClientFrameInterval * m_frame, &LoadClient::videoTick);
}

void LoadClient::audioTick()
{
    if (m_connected)
        m_connection->session().sendAudio(m_streamId, streamTime(), audioPacket());
    ++m_audioPacket;
    waitThen(*m_audioTimer, m_started + kAudioInterval * m_audioPacket, &LoadClient::audioTick);
}

// Each timer carries one wait at a time, as expires_at() cancels a pending one. A cancelled wait
// arrives with an error and ends that chain of ticks.
void LoadClient::waitThen(net::steady_timer& timer, std::chrono::steady_clock::time_point at, void (LoadClient::*next)())
{
    timer.expires_at(at);
    timer.async_wait([this, next, alive = std::weak_ptr<bool>(m_alive)](const boost::system::error_code& ec) {
        if (!ec && !alive.expired())
            (this->*next)();
    });
}

void LoadClient::onAudio(const rtmp::Message& message)
{
    // Counted twice on purpose: the worker's sum over its clients, and this client's own total.
    m_stats.mediaBytes += message.payload->size();
    m_mediaBytes += message.payload->size();
    ++m_mediaMessages;
}

void LoadClient::onVideo(const rtmp::Message& message)
{
    m_stats.mediaBytes += message.payload->size();
    m_mediaBytes += message.payload->size();
    ++m_mediaMessages;
}

} // namespace quillo::conference::bench
