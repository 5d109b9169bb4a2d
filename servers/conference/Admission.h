// What the web service knows about a client that connects: whether its account still exists,
// whether the room exists and who owns it, and whether the owner banned the account. The
// conference application asks through this port; WebDirectory answers it over HTTP.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillo::conference {

struct AdmissionRequest {
    std::string token; // the client's token, already checked for its signature and expiry
    std::string accountId;
    std::string roomId;
};

struct AdmissionAnswer {
    enum class Verdict {
        Admitted,
        UnknownAccount, // deleted, or the web service does not accept the token
        UnknownRoom,
        Banned, // by the room's owner
        Unreachable, // no answer from the web service, and none cached
    };
    Verdict verdict = Verdict::Unreachable;
    // When admitted: the role ("admin" for the room's owner, else "user"), the room record and
    // the device the account last logged in from.
    std::string role;
    std::string roomtype;
    std::string roomname;
    std::string roomowner;
    std::string roomdescription;
    std::string peerId;
    // Whether the room is a video room (every member may watch every member), and the accounts
    // this one banned or was banned by; bansKnown false: too many to list, so the account stays
    // out of the room's video.
    bool roomVideo = false;
    std::vector<std::string> bans;
    bool bansKnown = true;
};

class Admission {
public:
    using Done = std::function<void(const AdmissionAnswer&)>;
    virtual ~Admission() = default;
    // Answers through `done` on the application's thread: at once when cached, else later.
    virtual void check(const AdmissionRequest& request, Done done) = 0;
};

} // namespace quillo::conference
