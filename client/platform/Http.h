#pragma once
// Http: document downloads and form POSTs. A request reports exactly one of COMPLETE (a 2xx
// reply; its body is then available) or IO_ERROR (no reply, or a reply with another status),
// on the event loop, never from inside the call that made it. There is no time-out of our
// own: the request waits as long as the transport does.

#include "model/EventDispatcher.h"
#include "model/Value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillo {

using FormFields = std::vector<std::pair<std::string, std::string>>;

class HttpRequest : public EventDispatcher, public virtual Object {
public:
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* IO_ERROR = "ioError";

    virtual const std::string& url() const = 0;
    virtual int status() const = 0; // HTTP status, 0 before a reply or without one
    virtual const std::string& body() const = 0; // the reply body after COMPLETE
    virtual void cancel() = 0; // no event follows
};

class Http {
public:
    virtual ~Http() = default;
    virtual std::shared_ptr<HttpRequest> download(const std::string& url) = 0;
    // POST with an application/x-www-form-urlencoded body made of `fields` in order.
    virtual std::shared_ptr<HttpRequest> postForm(const std::string& url, const FormFields& fields) = 0;
};

} // namespace quillo
