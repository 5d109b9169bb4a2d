// The client session on arbitrary server bytes, with an application that, once connected, calls,
// creates a stream, publishes and sends media, so the answer paths run too.
#include "SessionFuzzCommon.h"

#include "rtmp/ClientSession.h"

namespace {

using namespace quillo::rtmp;

class App final : public ClientSessionListener {
public:
    // Null until the entry point sets it: the session takes its listener in its constructor, so
    // the pointer can only follow afterwards, and it must be there before a callback uses it.
    ClientSession* session = nullptr;
    void onConnectionStatus(const StatusInfo& status) override
    {
        if (status.code != status::ConnectSuccess)
            return;
        session->call("getUserList", {}, [](const CallResult& r) { (void)r.value().toDebugString(); });
        session->createStream([this](std::optional<std::uint32_t> id) {
            // An empty id means there is no stream to publish on, so nothing more is sent.
            if (id) {
                session->publish(*id, "anna");
                session->sendVideo(*id, 0, makeShared(Bytes(300, std::byte { 0x17 })));
            }
        });
    }
    void onCall(const Command& call) override
    {
        if (call.name == "receivePublicMsg")
            (void)call.arg(1).asString();
        // In RTMP a transaction id of 0 marks a call that expects no answer.
        if (call.transactionId != 0)
            session->respond(call.transactionId, AmfValue("ok"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Declared before the session, which refers to it, so that it is destroyed after it.
    App app;
    ClientSettings settings;
    settings.chunk = ChunkLimits { 1 << 16, 1 << 18, 16, 8 };
    ClientSession session(settings, app);
    app.session = &session;
    session.connect(ConnectParams { "room1", "rtmp://127.0.0.1/room1", {}, {}, {}, { AmfValue("7"), AmfValue("anna") } });
    (void)session.takeOutput();
    fuzz::drive(session, data, size);
    return 0;
}
