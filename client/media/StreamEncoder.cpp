/*
 * Turns captured pictures and microphone blocks into FLV tags on one shared millisecond clock. The
 * tags of header() open the stream; after that video() and audio() may be called in whichever
 * order captures arrive, and both take their times from timestampFor(). setLevel() and
 * requestKeyFrame() only leave state behind for video() to act on, so the encoder is rebuilt there
 * and nowhere else after construction. Nothing here locks, so calls on one object must not
 * overlap. When the H.264 encoder cannot be opened, m_video stays null and any sound continues
 * without it.
 */
#include "media/StreamEncoder.h"

#include "media/AvcBitstream.h"
#include "media/Gain.h"
#include "rtmp/Flv.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace quillo::media {

namespace {

// 320 samples at 16 kHz last 20000 µs. The multiplication comes first because 320 / 16000 in
// integers would be 0.
constexpr std::int64_t kFrameUs = std::int64_t(SpeexEncoder::kFrameSamples) * 1000000 / SpeexEncoder::kSampleRate;

// The loudest sample as 0–100, the scale of the silence level.
double activity(std::span<const std::int16_t> samples)
{
    // Widened to int before abs(), so that -32768 gives 32768 (activity 100) rather than a value
    // that does not fit 16 bits.
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak * 100.0 / 32768.0;
}

} // namespace

StreamEncoder::StreamEncoder(const Settings& settings, std::int64_t startUs, std::shared_ptr<EchoCanceller> echo, ProblemLog& log)
    : m_settings(settings)
    , m_startUs(startUs)
    , m_echo(std::move(echo))
    , m_log(log)
{
    if (settings.video)
        openVideo(settings.videoSettings);
    if (settings.audio)
        m_audio = std::make_unique<SpeexEncoder>(10);
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::openVideo(const H264Encoder::Settings& settings)
{
    try {
        m_video = std::make_unique<H264Encoder>(settings);
    } catch (const std::exception& e) {
        // A failed make_unique leaves the previous encoder in place. Dropping it keeps video()
        // from going on at the old level's size, and makes hasVideo() false.
        m_video.reset();
        m_log.report(std::string("video is not sent: ") + e.what());
    }
}

// Only size, rate and bandwidth change; everything else is the camera's. With a divisor of 3, a
// 640 × 480 camera gives 213 × 160, and the width is then rounded down to 212.
H264Encoder::Settings StreamEncoder::settingsAt(const H264Encoder::Settings& camera, const VideoLevel& level)
{
    H264Encoder::Settings settings = camera;
    const int divisor = std::max(1, level.sizeDivisor);
    // Even sides of at least 16 pixels, as the encoder takes them.
    settings.width = std::max(16, camera.width / divisor / 2 * 2);
    settings.height = std::max(16, camera.height / divisor / 2 * 2);
    settings.fps = std::max(1.0, camera.fps * std::clamp(level.frameRateScale, 0.05, 1.0));
    // The level counts bits and the encoder setting bytes: 400000 bits become 50000. A camera
    // limit of 40000 would still win, while a camera value of 0 counts as no limit and takes the
    // 50000.
    if (level.bitsPerSecond > 0) {
        const int bytes = level.bitsPerSecond / 8;
        settings.bandwidth = camera.bandwidth > 0 ? std::min(camera.bandwidth, bytes) : bytes;
    }
    return settings;
}

// An unchanged level must return early, since marking it as changed would cost a new encoder and a
// key frame.
void StreamEncoder::setLevel(const VideoLevel& level)
{
    if (level == m_level)
        return;
    m_level = level;
    m_levelChanged = true;
}

std::uint32_t StreamEncoder::timestampFor(Track track, std::int64_t captureUs)
{
    // Microphones stamp a block with its first sample's time and cameras a picture when it
    // arrives, so sound may trail the picture sent just before it by a few milliseconds: such a
    // packet goes out at the picture's time instead.
    const std::int64_t ms = std::max<std::int64_t>(0, (captureUs - m_startUs) / 1000);
    // The later of the capture time, the last tag of either track and one past this track's own
    // last tag. After a picture at 40, sound captured at 35 goes out at 40, and sound captured at
    // 36 after that goes out at 41. Each call uses up a time, even if no tag follows.
    const std::int64_t at = std::max({ ms, static_cast<std::int64_t>(m_lastTimestamp), m_lastOfTrack[track] + 1 });
    m_lastOfTrack[track] = at;
    m_lastTimestamp = static_cast<std::uint32_t>(at);
    return m_lastTimestamp;
}

rtmp::AmfObject StreamEncoder::metadataFor(const Settings& settings)
{
    rtmp::AmfObject metadata;
    if (settings.video) {
        const H264Encoder::Settings& video = settings.videoSettings;
        metadata.append("width", rtmp::AmfValue(double(video.width)));
        metadata.append("height", rtmp::AmfValue(double(video.height)));
        metadata.append("framerate", rtmp::AmfValue(video.fps));
        metadata.append("videocodecid", rtmp::AmfValue(double(rtmp::flv::kCodecH264)));
    }
    if (settings.audio) {
        metadata.append("audiocodecid", rtmp::AmfValue(double(rtmp::flv::kCodecSpeex)));
        metadata.append("audiosamplerate", rtmp::AmfValue(double(SpeexEncoder::kSampleRate)));
        metadata.append("audiosamplesize", rtmp::AmfValue(16.0));
        metadata.append("stereo", rtmp::AmfValue(false));
    }
    return metadata;
}

std::vector<FlvTag> StreamEncoder::header()
{
    // Describes the encoders that really exist, not those asked for: if H.264 failed to open, the
    // metadata has no video fields and no sequence header follows.
    Settings actual = m_settings;
    actual.video = m_video != nullptr;
    actual.audio = m_audio != nullptr;
    std::vector<FlvTag> tags { { FlvTag::Kind::Data, 0, rtmp::flv::makeMetaData(metadataFor(actual)) } };
    if (m_video)
        tags.push_back({ FlvTag::Kind::Video, 0, rtmp::flv::makeAvcSequenceHeader(m_video->decoderConfig()) });
    return tags;
}

std::vector<FlvTag> StreamEncoder::video(const VideoFrame& frame)
{
    // Leaves m_levelChanged set while the level has no video, so the rebuild waits for the first
    // picture after video is allowed again.
    if (!m_settings.video || !m_level.video)
        return {};
    std::vector<FlvTag> tags;
    if (m_levelChanged) {
        // A fresh encoder starts with a key frame; the sequence header before it tells players
        // the new parameter sets (and size).
        m_levelChanged = false;
        openVideo(settingsAt(m_settings.videoSettings, m_level));
        if (m_video)
            tags.push_back({ FlvTag::Kind::Video, timestampFor(VideoTrack, frame.captureTimeUs),
                rtmp::flv::makeAvcSequenceHeader(m_video->decoderConfig()) });
    }
    if (!m_video)
        return tags;
    // Fewer pictures at a lower frame rate: one per frame interval, with a little slack for a
    // camera's jitter.
    const double fps = m_video->settings().fps;
    // A non-empty tags means a sequence header was just made, and its picture must follow, so it
    // is not dropped. Otherwise a 30 fps camera at half rate has fps 15 and an interval of 60000
    // µs: a picture 33 ms after the last is dropped, one 67 ms after passes. A dropped picture
    // leaves m_keyFrameWanted set for the next one.
    if (fps < m_settings.videoSettings.fps && tags.empty()) {
        const auto intervalUs = static_cast<std::int64_t>(1e6 / fps * 0.9);
        if (frame.captureTimeUs - m_lastPictureUs < intervalUs)
            return tags;
    }
    m_lastPictureUs = frame.captureTimeUs;
    // Right after a sequence header this is at least one millisecond later than the header's own
    // time, as both belong to the video track.
    const std::uint32_t timestamp = timestampFor(VideoTrack, frame.captureTimeUs);
    auto packet = m_video->encode(frame, timestamp, m_keyFrameWanted);
    m_keyFrameWanted = false;
    if (!packet)
        return tags;
    const auto units = avc::packetUnits(packet->accessUnit);
    if (units.empty())
        return tags;
    tags.push_back(
        { FlvTag::Kind::Video, timestamp, rtmp::flv::makeAvcNaluPacket(packet->keyFrame, packet->compositionMs, units) });
    return tags;
}

std::vector<FlvTag> StreamEncoder::audio(
    std::span<const std::int16_t> samples, std::int64_t captureUs, const MicrophoneSettings& settings)
{
    if (!m_audio || samples.empty())
        return {};
    // The canceller gets the samples before gain. Gain comes next, so the silence level below is
    // compared with the amplified sound.
    std::vector<std::int16_t> block = settings.echoSuppression && m_echo
        ? m_echo->capture(samples)
        : std::vector<std::int16_t>(samples.begin(), samples.end());
    Gain::apply(settings.gain, block);
    if (m_audio->quality() != settings.encodeQuality)
        m_audio->setQuality(settings.encodeQuality);

    // Set only when nothing is left over; otherwise the time already kept belongs to the older
    // samples. A first block of 400 samples gives one frame and leaves 80, whose time is captureUs
    // + 20000.
    if (m_pending.empty())
        m_pendingStartUs = captureUs;
    m_pending.insert(m_pending.end(), block.begin(), block.end());
    std::vector<FlvTag> tags;
    std::size_t used = 0;
    for (; m_pending.size() - used >= SpeexEncoder::kFrameSamples; used += SpeexEncoder::kFrameSamples) {
        // This view points into m_pending, so the used samples are erased only once the loop is
        // over.
        std::span<const std::int16_t> frame(m_pending.data() + used, SpeexEncoder::kFrameSamples);
        const std::uint32_t timestamp = timestampFor(AudioTrack, m_pendingStartUs);
        m_pendingStartUs += kFrameUs;
        // A quiet frame is not sent, but its time was already taken and m_pendingStartUs moved on,
        // so later sound keeps its place and players see a gap.
        if (settings.silenceLevel > 0 && activity(frame) < settings.silenceLevel)
            continue;
        tags.push_back({ FlvTag::Kind::Audio, timestamp, rtmp::flv::makeSpeexPacket(m_audio->encode(frame)) });
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    return tags;
}

} // namespace quillo::media
