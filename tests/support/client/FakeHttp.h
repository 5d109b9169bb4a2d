#pragma once
// FakeHttp: scripted replies per URL and a record of every request with its form fields.
// A reply scripted before the request completes it on the clock's next advance (never inside
// the call); an unscripted request stays pending until the test completes or fails it.

#include "platform/Http.h"
#include "support/client/ManualClock.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

class FakeHttpRequest final : public HttpRequest {
public:
    enum class State { Pending, Completed, Failed, Cancelled };

    FakeHttpRequest(std::string method, std::string url, FormFields fields)
        : m_method(std::move(method))
        , m_url(std::move(url))
        , m_fields(std::move(fields))
    {
    }

    const std::string& url() const override { return m_url; }
    int status() const override { return m_status; }
    const std::string& body() const override { return m_body; }
    void cancel() override;

    const std::string& method() const { return m_method; } // "GET" or "POST"
    const FormFields& fields() const { return m_fields; }
    // The value of a form field, nothing when it was not sent.
    std::optional<std::string> field(const std::string& name) const;
    State state() const { return m_state; }
    bool pending() const { return m_state == State::Pending; }

    // Delivers the reply now: COMPLETE for a 2xx status, IO_ERROR otherwise.
    void complete(std::string body, int status = 200);
    // Delivers a transport failure now.
    void fail();

private:
    std::string m_method;
    std::string m_url;
    FormFields m_fields;
    std::string m_body;
    int m_status { 0 };
    State m_state { State::Pending };
};

class FakeHttp final : public Http {
public:
    explicit FakeHttp(ManualClock& clock)
        : m_clock(clock)
    {
    }

    std::shared_ptr<HttpRequest> download(const std::string& url) override;
    std::shared_ptr<HttpRequest> postForm(const std::string& url, const FormFields& fields) override;

    // The next request to `url` gets this reply (replies to one URL are used in order).
    void reply(const std::string& url, std::string body, int status = 200);
    // The next request to `url` fails in transport.
    void fail(const std::string& url);
    // Every request to `url` without a queued reply gets this one.
    void replyAlways(const std::string& url, std::string body, int status = 200);

    const std::vector<std::shared_ptr<FakeHttpRequest>>& requests() const { return m_requests; }
    std::vector<std::shared_ptr<FakeHttpRequest>> requestsTo(const std::string& url) const;
    // The latest request to `url`, or null.
    std::shared_ptr<FakeHttpRequest> last(const std::string& url) const;
    void clearRecord() { m_requests.clear(); }

private:
    struct Scripted {
        bool failure { false };
        std::string body;
        int status { 200 };
    };
    std::shared_ptr<HttpRequest> start(std::string method, const std::string& url, FormFields fields);

    ManualClock& m_clock;
    std::map<std::string, std::deque<Scripted>> m_queued;
    std::map<std::string, Scripted> m_always;
    std::vector<std::shared_ptr<FakeHttpRequest>> m_requests;
};

} // namespace quillo::test
