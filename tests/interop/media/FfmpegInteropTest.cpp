// FFmpeg and our media code must understand each other's FLV: FFmpeg decodes what our
// publisher sends, and our player decodes what FFmpeg's libx264 and libspeex send.
#include "unit/media/SoundAnalysis.h"
#include "media/FrameStamp.h"
#include "media/ProblemLog.h"
#include "media/StreamDecoder.h"
#include "media/StreamEncoder.h"
#include "media/SyntheticCamera.h"
#include "media/SyntheticMicrophone.h"
#include "rtmp/Flv.h"
#include "support/process/ChildProcess.h"
#include "support/process/RequiredTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace quillo::media {
namespace {

namespace fs = std::filesystem;

// Runs a command to its end; returns its exit code (-1 when it had to be stopped) and what it
// printed on both streams.
std::pair<int, std::string> run(std::vector<std::string> argv)
{
    // The time limit keeps a stuck tool from hanging the tests; code is then empty, which gives
    // the -1.
    auto finished = quillo::test::runToEnd(std::move(argv), true, std::chrono::minutes(2));
    return { finished.code.value_or(-1), std::move(finished.output) };
}

// The random name keeps parallel runs apart. The folder goes with the object, also when a failed
// ASSERT leaves the test early.
class TempDir {
public:
    TempDir()
        : m_path(fs::temp_directory_path() / ("quillo-media-" + std::to_string(std::random_device {}())))
    {
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Two seconds of the synthetic camera and microphone through our encoder, as an FLV file.
rtmp::Bytes publishedFile()
{
    ProblemLog log;
    // Times here are in microseconds: 100 blocks of 20,000 make the two seconds.
    const std::int64_t start = 1'000'000;
    StreamEncoder encoder({}, start, nullptr, log);
    SyntheticCamera camera;
    SyntheticMicrophone microphone(1000);
    MicrophoneSettings settings;
    settings.echoSuppression = false;
    rtmp::Bytes file = rtmp::flv::fileHeader(true, true);
    auto write = [&](const std::vector<FlvTag>& tags) {
        for (const FlvTag& tag : tags)
            rtmp::flv::appendFileTag(file, static_cast<std::uint8_t>(tag.kind), tag.timestampMs, tag.body);
    };
    // The codec settings must come ahead of the first picture, or a decoder can't start on it.
    write(encoder.header());
    for (int block = 0; block < 100; ++block) {
        const std::int64_t at = start + block * 20'000;
        // Even blocks come every 40 ms, and the inner test lets a picture through only once it is
        // due at 12 a second. The second picture is due at 83,333 and goes out in block 6, at
        // 120,000; the 24th is due at 1,916,666 and goes out in block 96. The next would be due at
        // 2,000,000, after the loop ends, so the file holds 24 pictures.
        if (block % 4 == 0 || block % 4 == 2) // 12.5 pictures a second, close to 12
            if (block * 20'000 >= static_cast<std::int64_t>(camera.framesMade()) * 1'000'000 / 12)
                write(encoder.video(*camera.nextFrame(at)));
        // 320 samples at 16 kHz are 20 ms, exactly one block, so the sound runs without gaps.
        write(encoder.audio(microphone.read(320), at, settings));
    }
    return file;
}

void save(const fs::path& path, const rtmp::Bytes& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before
    // FFmpeg opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Checks the file from the outside in: the stream properties, then a full decode, then the number
// of pictures, and last the content of each picture.
TEST(FfmpegInterop, FfmpegPlaysWhatWePublish)
{
    std::string ffmpeg, ffprobe;
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg", &ffmpeg));
    ASSERT_TRUE(quillo::test::installed("ffprobe", "ffmpeg", &ffprobe));
    TempDir dir;
    const fs::path file = dir / "published.flv";
    save(file, publishedFile());

    // ffprobe prints the fields in its own order, not in the order asked for, which is why the
    // profile stands before the width in the text expected below.
    const auto [probeStatus, streams] = run({ ffprobe, "-v", "error", "-show_entries",
        "stream=codec_name,width,height,sample_rate,channels,profile", "-of", "compact", file.string() });
    ASSERT_EQ(probeStatus, 0) << streams;
    EXPECT_NE(streams.find("codec_name=h264|profile=Constrained Baseline|width=320|height=240"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=speex"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=16000|channels=1"), std::string::npos) << streams;

    // Every packet decodes without a complaint.
    const auto [decodeStatus, complaints] = run({ ffmpeg, "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-" });
    EXPECT_EQ(decodeStatus, 0) << complaints;
    // FFmpeg can exit with 0 after decoding errors, so its output, limited to errors, must be
    // empty as well.
    EXPECT_EQ(complaints, "");

    // Counting frames makes ffprobe decode them. The csv form without the section name leaves a
    // bare number for stoi.
    const auto [countStatus, counted] = run({ ffprobe, "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
        "stream=nb_read_frames", "-of", "csv=p=0", file.string() });
    ASSERT_EQ(countStatus, 0) << counted;
    EXPECT_EQ(std::stoi(counted), 24);

    // The pictures FFmpeg decodes carry our frame stamps.
    const fs::path raw = dir / "pictures.bgra";
    // Raw BGRA has no headers, so pictures can be told apart by size alone: 320 * 240 * 4 =
    // 307,200 bytes each.
    const auto [rawStatus, rawLog]
        = run({ ffmpeg, "-nostdin", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string() });
    ASSERT_EQ(rawStatus, 0) << rawLog;
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t pictureBytes = 320 * 240 * 4;
    ASSERT_EQ(pixels.size() % pictureBytes, 0u);
    // Keeps the slices below within the data. Further pictures after the 24th are allowed and not
    // looked at.
    ASSERT_GE(pixels.size() / pictureBytes, 24u);
    for (std::uint32_t n = 0; n < 24; ++n) {
        VideoFrame frame { 320, 240, {}, 0 };
        // Picture 2, for instance, is bytes 614,400 up to 921,600.
        frame.pixels.assign(pixels.begin() + static_cast<std::ptrdiff_t>(n * pictureBytes),
            pixels.begin() + static_cast<std::ptrdiff_t>((n + 1) * pictureBytes));
        const auto stamp = readStamp(frame);
        ASSERT_TRUE(stamp) << "picture " << n;
        // The counter equals the position only if no picture was lost, repeated or put out of
        // order.
        EXPECT_EQ(stamp->counter, n);
    }
}

TEST(FfmpegInterop, WePlayWhatFfmpegPublishes)
{
    std::string ffmpeg;
    ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg", &ffmpeg));
    TempDir dir;
    const fs::path file = dir / "ffmpeg.flv";
    // Three seconds at 12 pictures a second make the 36 expected below. The pixel format is set
    // because the baseline profile allows only 4:2:0 colour.
    const auto [status, log] = run({ ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=12", "-f",
        "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v",
        "baseline", "-tune", "zerolatency", "-g", "12", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-f", "flv",
        file.string() });
    ASSERT_EQ(status, 0) << log;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A view into raw, not a copy: raw must stay alive and unchanged while the reader is in use.
    const auto* bytes = reinterpret_cast<const std::byte*>(raw.data());

    std::vector<std::string> problems;
    // The callback holds a reference to problems, which is declared first and so outlives the log.
    ProblemLog problemLog([&](const std::string& line) { problems.push_back(line); });
    StreamDecoder decoder(problemLog);
    rtmp::flv::FileReader reader(rtmp::ByteSpan(bytes, raw.size()));
    ASSERT_TRUE(reader.valid());
    int pictures = 0;
    std::vector<std::int16_t> sound;
    while (auto fileTag = reader.next()) {
        FlvTag tag { static_cast<FlvTag::Kind>(fileTag->type), fileTag->timestamp,
            rtmp::Bytes(fileTag->body.begin(), fileTag->body.end()) };
        auto out = decoder.decode(tag);
        // A tag may give no picture, as with sound or codec settings, so pictures are counted
        // instead of tags.
        if (out.picture) {
            EXPECT_EQ(out.picture->width, 320);
            EXPECT_EQ(out.picture->height, 240);
            ++pictures;
        }
        sound.insert(sound.end(), out.sound.begin(), out.sound.end());
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(pictures, 36);
    // 40,000 samples are 2.5 s of the 3 s sent, which leaves room for what the codec holds back.
    // It must be an ASSERT, as the span below needs more than 3,200 samples.
    ASSERT_GE(sound.size(), 16000u * 5 / 2);
    // Leaves out the first 3,200 samples, 0.2 s, while the codec settles.
    std::span<const std::int16_t> settled(sound.data() + 3200, sound.size() - 3200);
    // The 1,000 Hz tone must have over 100 times the power found at each other frequency, so noise
    // or a tone at the wrong pitch fails.
    for (double other : { 500.0, 1500.0, 3000.0 })
        EXPECT_GT(test::powerAt(settled, 1000), 100 * test::powerAt(settled, other)) << other;
}

} // namespace
} // namespace quillo::media
