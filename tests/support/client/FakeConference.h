#pragma once
// A recording conference: connections note connect, calls and close; the test raises their
// status codes and invokes the client's callbacks by name. Streams note what is attached,
// published and played.

#include "platform/Conference.h"
#include "platform/StatusEvent.h"
#include "support/client/ManualClock.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

class FakeNetStream final : public NetStream {
public:
    void attachCamera(std::shared_ptr<Camera> camera) override { m_camera = std::move(camera); }
    void attachAudio(std::shared_ptr<Microphone> microphone) override { m_microphone = std::move(microphone); }
    void publish(const std::string& name, const std::string& type) override;
    void play(const std::string& name) override { m_played = name; }
    void receiveAudio(bool receive) override { m_receiveAudio = receive; }
    void setVolume(double volume) override { m_volume = volume; }
    double volume() const override { return m_volume; }
    void close() override { m_closed = true; }
    std::shared_ptr<const VideoFrame> latestFrame() const override { return m_frame; }

    const std::shared_ptr<Camera>& attachedCamera() const { return m_camera; }
    const std::shared_ptr<Microphone>& attachedMicrophone() const { return m_microphone; }
    const std::optional<std::string>& published() const { return m_published; }
    const std::string& publishType() const { return m_publishType; }
    const std::optional<std::string>& played() const { return m_played; }
    bool receivesAudio() const { return m_receiveAudio; }
    bool closed() const { return m_closed; }
    // A new picture, announced to whoever shows this source, as a real producer does.
    void setFrame(std::shared_ptr<const VideoFrame> frame)
    {
        m_frame = std::move(frame);
        announcePicture();
    }
    void fireStatus(const std::string& code, const std::string& level = "status");

private:
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<Microphone> m_microphone;
    std::optional<std::string> m_published;
    std::string m_publishType;
    std::optional<std::string> m_played;
    bool m_receiveAudio { true };
    double m_volume { 1 };
    bool m_closed { false };
    std::shared_ptr<const VideoFrame> m_frame;
};

class FakeNetConnection final : public NetConnection, public std::enable_shared_from_this<FakeNetConnection> {
public:
    struct Call {
        std::string name;
        std::optional<Responder> responder;
        List args;
    };

    explicit FakeNetConnection(ManualClock& clock)
        : m_clock(clock)
    {
    }

    void connect(const std::string& url, const List& params) override;
    bool connected() const override { return m_connected; }
    const std::string& uri() const override { return m_uri; }
    void call(const std::string& name, std::optional<Responder> responder, const List& args) override;
    void setClient(std::shared_ptr<ConnectionClient> client) override { m_client = std::move(client); }
    std::shared_ptr<ConnectionClient> client() const override { return m_client; }
    void close() override;
    std::shared_ptr<NetStream> createStream() override;

    // What the client did.
    const std::optional<List>& connectParams() const { return m_params; }
    int connectCount() const { return m_connects; }
    const std::vector<Call>& calls() const { return m_calls; }
    // Calls of that name, in order.
    std::vector<Call> callsNamed(const std::string& name) const;
    int droppedCalls() const { return m_dropped; }
    bool closedByClient() const { return m_closedByClient; }
    const std::vector<std::shared_ptr<FakeNetStream>>& streams() const { return m_streams; }

    // close() reports "NetConnection.Connect.Closed" later for an open connection and for a
    // connect still under way, as the Qt connection does.
    // What the server does. Success marks the connection open; Failed, Rejected and Closed
    // mark it shut. The status is raised now.
    // A connection status; a refusal may carry the server's reason as its description.
    void fireStatus(const std::string& code, const std::string& level = "status", const std::string& description = "");
    // Runs the client's handler for `name`; false when the client has none.
    bool invokeClient(const std::string& name, const List& args);

private:
    ManualClock& m_clock;
    std::string m_uri;
    std::optional<List> m_params;
    int m_connects { 0 };
    bool m_connected { false };
    bool m_pending { false }; // connect() made, no report yet
    bool m_closedByClient { false };
    std::vector<Call> m_calls;
    int m_dropped { 0 };
    std::shared_ptr<ConnectionClient> m_client;
    std::vector<std::shared_ptr<FakeNetStream>> m_streams;
};

class FakeConference final : public Conference {
public:
    explicit FakeConference(ManualClock& clock)
        : m_clock(clock)
    {
    }

    std::shared_ptr<NetConnection> createConnection() override;

    const std::vector<std::shared_ptr<FakeNetConnection>>& connections() const { return m_connections; }
    // The latest connection made, or null.
    std::shared_ptr<FakeNetConnection> last() const { return m_connections.empty() ? nullptr : m_connections.back(); }

private:
    ManualClock& m_clock;
    std::vector<std::shared_ptr<FakeNetConnection>> m_connections;
};

} // namespace quillo::test
