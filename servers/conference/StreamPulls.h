// Streams this node plays from the node they are published on: when a client here may watch a
// stream published elsewhere, the application asks for it once, however many players it gets,
// and lets it go when the last of them leaves. The media arrives through ConferenceApp's
// onPulled… calls; a pull that ends by itself (the other node stopped it or went away) is
// reported with onPullEnded.
#pragma once

#include <string>

namespace quillo::conference {

class StreamPulls {
public:
    virtual ~StreamPulls() = default;
    // `key`: the stream's key here (the publisher's account id); `name`: what the origin plays
    // it as (the publisher's user name); `node`: the origin's node id; `address`: its RTMP
    // HOST:PORT, or rtmps://HOST:PORT when it serves RTMPS.
    virtual void start(const std::string& key, const std::string& name, const std::string& node, const std::string& address) = 0;
    virtual void stop(const std::string& key) = 0;
};

} // namespace quillo::conference
