/*
 * Answers HTTP requests from scripts looked up by exact URL. Both download() and postForm() go
 * through start(), which records the request, picks a reply and posts its delivery on the clock.
 * Delivery uses the same complete() and fail() that a test may call by hand, and a request leaves
 * Pending only once, so the first outcome holds. A script must be in place before its request is
 * made, because start() looks only then.
 */
#include "support/client/FakeHttp.h"

namespace quillo::test {

void FakeHttpRequest::cancel()
{
    // A finished request keeps its outcome, and cancelling raises no event.
    if (m_state == State::Pending)
        m_state = State::Cancelled;
}

std::optional<std::string> FakeHttpRequest::field(const std::string& name) const
{
    // The first match wins if a name occurs more than once.
    for (const auto& [key, value] : m_fields) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

void FakeHttpRequest::complete(std::string body, int status)
{
    // A scripted reply may arrive after cancel() or after the test has settled the request; it is
    // then ignored.
    if (m_state != State::Pending)
        return;
    m_status = status;
    bool success = status >= 200 && status < 300;
    m_state = success ? State::Completed : State::Failed;
    // The body is kept only on success: a 404 gives Failed with status() 404 and an empty body().
    if (success)
        m_body = std::move(body);
    dispatchEvent(Event(success ? COMPLETE : IO_ERROR));
}

void FakeHttpRequest::fail()
{
    if (m_state != State::Pending)
        return;
    m_state = State::Failed;
    dispatchEvent(Event(IO_ERROR));
}

std::shared_ptr<HttpRequest> FakeHttp::download(const std::string& url)
{
    return start("GET", url, {});
}

std::shared_ptr<HttpRequest> FakeHttp::postForm(const std::string& url, const FormFields& fields)
{
    return start("POST", url, fields);
}

std::shared_ptr<HttpRequest> FakeHttp::start(std::string method, const std::string& url, FormFields fields)
{
    auto request = std::make_shared<FakeHttpRequest>(std::move(method), url, std::move(fields));
    m_requests.push_back(request);

    std::optional<Scripted> scripted;
    // A queued reply goes before the standing one and is used up. The emptied deque stays in the
    // map, so the empty() check is what lets later requests fall through to replyAlways().
    if (auto queued = m_queued.find(url); queued != m_queued.end() && !queued->second.empty()) {
        scripted = std::move(queued->second.front());
        queued->second.pop_front();
    } else if (auto always = m_always.find(url); always != m_always.end()) {
        scripted = always->second;
    }
    if (scripted) {
        // The task shares ownership of the request, so it survives until delivery even if the
        // client and the record let it go.
        m_clock.post([request, reply = std::move(*scripted)] {
            if (reply.failure)
                request->fail();
            else
                request->complete(reply.body, reply.status);
        });
    }
    return request;
}

void FakeHttp::reply(const std::string& url, std::string body, int status)
{
    m_queued[url].push_back({ false, std::move(body), status });
}

void FakeHttp::fail(const std::string& url)
{
    m_queued[url].push_back({ true, {}, 0 });
}

void FakeHttp::replyAlways(const std::string& url, std::string body, int status)
{
    m_always[url] = { false, std::move(body), status };
}

std::vector<std::shared_ptr<FakeHttpRequest>> FakeHttp::requestsTo(const std::string& url) const
{
    std::vector<std::shared_ptr<FakeHttpRequest>> found;
    for (const auto& request : m_requests) {
        if (request->url() == url)
            found.push_back(request);
    }
    return found;
}

std::shared_ptr<FakeHttpRequest> FakeHttp::last(const std::string& url) const
{
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if ((*it)->url() == url)
            return *it;
    }
    return nullptr;
}

} // namespace quillo::test
