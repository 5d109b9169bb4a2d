#pragma once
// Conference: the RTMP connection to the conference server (NetConnection) and its live
// streams (NetStream). Values cross this boundary as the core's Value; the implementation
// converts them to and from the wire encoding.
//
// Status reports come as StatusEvent::NET_STATUS with the code, e.g.
// "NetConnection.Connect.Success", ".Failed", ".Rejected", ".Closed" for a connection and
// "NetStream.Publish.Start", "NetStream.Play.Start", "NetStream.Play.Failed", … for a stream.

#include "display/VideoSource.h"
#include "model/EventDispatcher.h"
#include "model/Value.h"
#include "platform/Media.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillo {

// What a call's result goes to.
struct Responder {
    std::function<void(const Value& result)> result;
    std::function<void(const Value& error)> status; // the server answered with an error
};

// The object whose handlers the server calls by name. Unknown names are ignored.
class ConnectionClient : public virtual Object {
public:
    using Handler = std::function<void(const List& args)>;

    void setHandler(const std::string& name, Handler handler) { m_handlers[name] = std::move(handler); }
    // Runs the handler for `name`; false when there is none.
    bool invoke(const std::string& name, const List& args) const
    {
        auto it = m_handlers.find(name);
        if (it == m_handlers.end() || !it->second)
            return false;
        Handler handler = it->second; // the handler may replace the binding while it runs
        handler(args);
        return true;
    }

private:
    std::map<std::string, Handler> m_handlers;
};

class NetStream;

class NetConnection : public EventDispatcher, public virtual Object {
public:
    // Connects to `url` (rtmp://host[:port]/app/…) with `params` as the extra connect arguments.
    virtual void connect(const std::string& url, const List& params) = 0;
    virtual bool connected() const = 0;
    virtual const std::string& uri() const = 0;
    // Calls `name` on the server. With a responder, the result (or error) goes to it.
    // Dropped when the connection is not open.
    virtual void call(const std::string& name, std::optional<Responder> responder, const List& args) = 0;
    // The object whose handlers serve the server's calls; replaces any earlier one.
    virtual void setClient(std::shared_ptr<ConnectionClient> client) = 0;
    virtual std::shared_ptr<ConnectionClient> client() const = 0;
    // Closes the connection; a connected connection then reports "NetConnection.Connect.Closed".
    virtual void close() = 0;
    // A new stream on this connection (the connection must be open to publish or play).
    virtual std::shared_ptr<NetStream> createStream() = 0;
};

// A live stream: published from a camera and microphone, or played by name. Its pictures
// (played pictures; the camera preview is the camera's own VideoSource) come through
// VideoSource.
class NetStream : public EventDispatcher, public VideoSource {
public:
    virtual void attachCamera(std::shared_ptr<Camera> camera) = 0; // nothing detaches
    virtual void attachAudio(std::shared_ptr<Microphone> microphone) = 0;
    virtual void publish(const std::string& name, const std::string& type = "live") = 0;
    virtual void play(const std::string& name) = 0;
    virtual void receiveAudio(bool receive) = 0;
    virtual void setVolume(double volume) = 0; // 0–1
    virtual double volume() const = 0;
    virtual void close() = 0; // releases devices, decoders and the stream
};

class Conference {
public:
    virtual ~Conference() = default;
    virtual std::shared_ptr<NetConnection> createConnection() = 0;
};

} // namespace quillo
