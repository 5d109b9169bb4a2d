// The server session on arbitrary client bytes, with an application that accepts everything and
// relays received media back to any playing stream, so the answer paths run too.
#include "SessionFuzzCommon.h"

#include "rtmp/ServerSession.h"

#include <cstdlib>

namespace {

using namespace quillo::rtmp;

class App final : public ServerSessionListener {
public:
    // The stream that gets the relayed media; 0 means none, so a play request on stream 0 leaves
    // the relay off.
    std::uint32_t playing = 0;
    void onConnect(ServerSession& s, const ConnectRequest& r) override
    {
        if (r.app == "reject")
            s.rejectConnect("no");
        else
            s.acceptConnect();
    }
    void onCall(ServerSession& s, const Command& c) override
    {
        // The views become values once, for two uses: the answer wraps them in a single strict
        // array, while the echo passes them as separate arguments. A call with 1 and "a" is
        // answered with one array of two elements and echoed with two arguments.
        const std::vector<AmfValue> args = toValues(c.args);
        if (c.transactionId != 0)
            s.respond(c.transactionId, AmfValue::makeStrictArray(args));
        s.call("echo", std::span<const AmfValue>(args));
    }
    void onPlay(ServerSession& s, const PlayRequest& r) override
    {
        s.acceptPlay(r.streamId);
        // The latest play request wins; an earlier playing stream gets no more media.
        playing = r.streamId;
    }
    void onVideo(ServerSession& s, const Message& m) override
    {
        if (playing)
            s.sendVideo(playing, m.timestamp, m.payload);
    }
    void onAudio(ServerSession& s, const Message& m) override
    {
        if (playing)
            s.sendAudio(playing, m.timestamp, m.payload);
    }
    void onDeleteStream(ServerSession&, std::uint32_t id) override
    {
        // Only the relay's own stream ends it: with 5 playing, deleting 3 changes nothing, and
        // deleting 5 stops the relay.
        if (id == playing)
            playing = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    App app;
    ServerSettings settings;
    settings.chunk = ChunkLimits { 1 << 16, 1 << 18, 16, 8 };
    settings.maxOutputBytes = 1 << 20;
    ServerSession session(settings, app);
    fuzz::drive(session, data, size);
    return 0;
}
