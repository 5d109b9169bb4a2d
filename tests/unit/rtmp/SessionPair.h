// A client session and a server session joined by an in-memory wire, for tests. pump() moves
// bytes both ways until neither side has anything to send; every message on the wire is also
// parsed and recorded by direction, so tests can check what was actually sent.
#pragma once

#include "Recorder.h"

#include "rtmp/ChunkStream.h"
#include "rtmp/ClientSession.h"
#include "rtmp/ServerSession.h"

#include <memory>

namespace quillo::rtmp::test {

class WireTap {
public:
    explicit WireTap(std::size_t handshakeBytes)
        : m_skip(handshakeBytes)
    {
    }
    void see(ByteSpan bytes)
    {
        const std::size_t skip = std::min(m_skip, bytes.size());
        m_skip -= skip;
        m_reader.feed(bytes.subspan(skip), [this](Message&& m) { messages.push_back(std::move(m)); });
    }
    std::vector<Message> messages;
    std::size_t count(std::uint8_t type) const
    {
        std::size_t n = 0;
        for (const Message& m : messages)
            n += m.typeId == type;
        return n;
    }

private:
    std::size_t m_skip;
    ChunkReader m_reader { ChunkLimits { 1 << 20, 64 << 20, 64, 64 } };
};

struct SessionPair {
    explicit SessionPair(ServerSettings serverSettings = {}, ClientSettings clientSettings = {})
        : server(std::make_unique<ServerSession>(serverSettings, serverLog))
        , client(std::make_unique<ClientSession>(clientSettings, clientLog))
    {
    }

    // piece: the most bytes handed over in one receive() (0 = all at once).
    void pump(std::size_t piece = 0)
    {
        for (int round = 0; round < 1000; ++round) {
            const Bytes up = client->takeOutputBytes();
            const Bytes down = server->takeOutputBytes();
            if (up.empty() && down.empty())
                return;
            toServer.see(up);
            toClient.see(down);
            deliver(*server, up, piece);
            deliver(*client, down, piece);
        }
    }

    void connect(std::vector<AmfValue> args = {}, std::string app = "live")
    {
        ConnectParams params;
        params.app = app;
        params.tcUrl = "rtmp://127.0.0.1/" + app;
        params.arguments = std::move(args);
        client->connect(std::move(params));
        pump();
    }

    static void deliver(Session& to, const Bytes& bytes, std::size_t piece)
    {
        if (piece == 0) {
            to.receive(bytes);
            return;
        }
        for (std::size_t i = 0; i < bytes.size(); i += piece)
            to.receive(ByteSpan(bytes).subspan(i, std::min(piece, bytes.size() - i)));
    }

    RecordingServerListener serverLog;
    RecordingClientListener clientLog;
    std::unique_ptr<ServerSession> server;
    std::unique_ptr<ClientSession> client;
    WireTap toServer { 1 + 2 * 1536 };
    WireTap toClient { 1 + 2 * 1536 };
};

} // namespace quillo::rtmp::test
