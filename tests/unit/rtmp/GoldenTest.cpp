// Runs the golden cases of golden/*.golden: each whole, split in two at every byte boundary, and
// fed one byte at a time; every run must give the expected event log.
#include "GoldenFile.h"
#include "Recorder.h"

#include "rtmp/Amf0.h"
#include "rtmp/ChunkStream.h"
#include "rtmp/ServerSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quillo::rtmp::test {
namespace {

// A load error becomes one case of kind "broken" instead of an empty list. gtest evaluates this
// function while it builds the parameters, outside any test body, so the error text travels in
// expected for MatchesEventLog to report.
std::vector<GoldenCase> allCases()
{
    std::string error;
    auto cases = loadGoldenCases(QUILLO_RTMP_GOLDEN_DIR, error);
    if (!error.empty()) {
        GoldenCase broken;
        broken.kind = "broken";
        broken.name = "load_error";
        broken.expected = { error };
        return { broken };
    }
    return cases;
}

// A setting the case leaves out gives the fallback. std::stoul throws std::invalid_argument on a
// value that does not begin with a number.
std::uint32_t limit(const GoldenCase& c, const char* key, std::uint32_t fallback)
{
    auto it = c.limits.find(key);
    return it == c.limits.end() ? fallback : static_cast<std::uint32_t>(std::stoul(it->second));
}

// Starts from the defaults of ChunkLimits, so a case changes just the limits it names.
ChunkLimits chunkLimits(const GoldenCase& c)
{
    ChunkLimits l;
    l.maxChunkSize = limit(c, "maxChunkSize", l.maxChunkSize);
    l.maxMessageSize = limit(c, "maxMessageSize", l.maxMessageSize);
    l.maxChunkStreams = limit(c, "maxChunkStreams", l.maxChunkStreams);
    l.maxPendingMessages = limit(c, "maxPendingMessages", l.maxPendingMessages);
    return l;
}

using Pieces = std::vector<ByteSpan>;

// One reader takes the pieces in turn, so what it holds of an unfinished message must carry over
// from one piece to the next.
std::vector<std::string> runChunks(const GoldenCase& c, const Pieces& pieces)
{
    std::vector<std::string> log;
    ChunkReader reader(chunkLimits(c));
    auto onMessage = [&](Message&& m) {
        const ByteSpan body = m.body();
        std::string line = "message csid=" + std::to_string(m.chunkStreamId) + " type=" + std::to_string(m.typeId) + " stream="
            + std::to_string(m.streamId) + " ts=" + std::to_string(m.timestamp) + " len=" + std::to_string(body.size());
        // Bodies of up to 8 bytes show in full as hex. Longer ones shrink to the sum of their byte
        // values: 128 bytes of 0xaa read as sum=21760 (128 * 170).
        if (body.size() <= 8) {
            line += " body=" + hex(body);
        } else {
            unsigned sum = 0;
            for (std::byte b : body)
                sum += std::to_integer<unsigned>(b);
            line += " sum=" + std::to_string(sum);
        }
        log.push_back(line);
    };
    for (ByteSpan piece : pieces) {
        // The first error ends the run, so pieces after it add nothing to the log however the
        // input was cut.
        if (!reader.feed(piece, onMessage)) {
            log.push_back("error " + std::string(toString(reader.error()->code)));
            break;
        }
    }
    return log;
}

std::vector<std::string> runAmf(const GoldenCase& c)
{
    std::vector<std::string> log;
    AmfLimits limits;
    limits.maxDepth = limit(c, "maxDepth", static_cast<std::uint32_t>(limits.maxDepth));
    limits.maxElements = limit(c, "maxElements", static_cast<std::uint32_t>(limits.maxElements));
    // Value by value, as a reader of a message body goes; the whole body at once must agree.
    const SharedBytes input = makeShared(c.input);
    std::vector<AmfValue> values;
    std::optional<ErrorCode> failure;
    // consumed() is the length of one value, added to at to reach the next. Empty input skips the
    // loop, and decodeAll must then succeed with no values.
    for (std::size_t at = 0; at < input->size();) {
        auto v = decode(input, limits, at);
        if (!v) {
            failure = v.error().code;
            log.push_back("error " + std::string(toString(v.error().code)));
            break;
        }
        const AmfValue value = v->root().toValue();
        log.push_back("value " + v->root().toDebugString());
        // The value encodes back to a form that decodes to the same value.
        auto again = decode(encode(value), limits);
        if (!again || !(again->root().toValue() == value))
            log.push_back("round trip differs: " + value.toDebugString());
        values.push_back(value);
        at += v->consumed();
    }
    auto all = decodeAll(input, limits);
    // Disagreement means one way failed and the other did not, the values differ, or the error
    // codes differ. The first test also guards the last: failure is read only when decodeAll
    // failed and failure is set.
    if (all.ok() == failure.has_value() || (all.ok() && toValues(*all) != values) || (!all.ok() && all.error().code != *failure))
        log.push_back("decodeAll differs");
    return log;
}

// Only the listener's events are compared; the server's output is taken after each piece and
// dropped. An error does not stop the loop, so the pieces after it still reach the session.
std::vector<std::string> runServer(const GoldenCase& c, const Pieces& pieces)
{
    RecordingServerListener listener;
    ServerSettings settings;
    settings.chunk = chunkLimits(c);
    settings.maxStreams = limit(c, "maxStreams", settings.maxStreams);
    ServerSession session(settings, listener);
    for (ByteSpan piece : pieces) {
        session.receive(piece);
        (void)session.takeOutput();
    }
    session.transportClosed();
    return listener.log;
}

// A client application for the client cases: once connected it asks for the user list and
// creates a stream, and publishes on it.
class ScriptedClient final : public RecordingClientListener {
public:
    // Set by runClient after the session is built and before connect(), because the session's
    // constructor already needs this listener.
    ClientSession* session = nullptr;
    void onConnectionStatus(const StatusInfo& status) override
    {
        RecordingClientListener::onConnectionStatus(status);
        // Any other status is only logged, so a refused connect sends no further calls.
        if (status.code != status::ConnectSuccess)
            return;
        // The order of these two calls matters: the server bytes in a case answer them by
        // transaction id.
        session->call("getUserList", {}, [this](const CallResult& r) {
            log.push_back(std::string("result getUserList ") + (r.ok ? "ok " : "error ") + r.value().toDebugString());
        });
        session->createStream([this](std::optional<std::uint32_t> id) {
            log.push_back(id ? "created " + std::to_string(*id) : "createStream failed");
            if (id)
                session->publish(*id, "anna");
        });
    }
};

std::vector<std::string> runClient(const GoldenCase& c, const Pieces& pieces)
{
    ScriptedClient listener;
    ClientSettings settings;
    settings.chunk = chunkLimits(c);
    ClientSession session(settings, listener);
    listener.session = &session;
    session.connect(ConnectParams { "room12", "rtmp://127.0.0.1/room12", {}, {}, {}, { AmfValue("7") } });
    (void)session.takeOutput();
    for (ByteSpan piece : pieces) {
        session.receive(piece);
        (void)session.takeOutput();
    }
    session.transportClosed();
    return listener.log;
}

// The amf kind is absent because its input is not fed in pieces. An unknown kind yields a line
// that names it, which then shows up in the failed comparison.
std::vector<std::string> run(const GoldenCase& c, const Pieces& pieces)
{
    if (c.kind == "client")
        return runClient(c, pieces);
    if (c.kind == "chunks")
        return runChunks(c, pieces);
    if (c.kind == "server")
        return runServer(c, pieces);
    return { "unknown kind " + c.kind };
}

// Joins the log into one text, because gtest prints a line-by-line diff for unequal multi-line
// strings.
std::string show(const std::vector<std::string>& log)
{
    std::string out;
    for (const auto& line : log)
        out += "  " + line + "\n";
    return out;
}

class Golden : public ::testing::TestWithParam<GoldenCase> { };

TEST_P(Golden, MatchesEventLog)
{
    const GoldenCase& c = GetParam();
    ASSERT_NE(c.kind, "broken") << c.expected.front();
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
    if (c.kind == "amf") {
        EXPECT_EQ(show(runAmf(c)), show(c.expected));
        return;
    }
    const ByteSpan all(c.input);
    const auto whole = run(c, { all });
    ASSERT_EQ(show(whole), show(c.expected)) << "input fed whole";

    // Both parts hold at least one byte: 10 bytes of input give the cuts 1 to 9, and an input of
    // one byte or none gives no cut. The assertion stops at the first cut that fails.
    for (std::size_t cut = 1; cut < all.size(); ++cut) {
        const auto split = run(c, { all.first(cut), all.subspan(cut) });
        ASSERT_EQ(show(split), show(c.expected)) << "input split at byte " << cut;
    }
    Pieces bytes;
    for (std::size_t i = 0; i < all.size(); ++i)
        bytes.push_back(all.subspan(i, 1));
    EXPECT_EQ(show(run(c, bytes)), show(c.expected)) << "input fed one byte at a time";
}

// gtest accepts only letters, digits and underscores here, so chunks with rtmp-doc-example-2
// becomes chunks_rtmp_doc_example_2. Names must still differ after the replacement, since gtest
// refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(allCases()), [](const ::testing::TestParamInfo<GoldenCase>& param) {
    std::string name = param.param.kind + "_" + param.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace
} // namespace quillo::rtmp::test
