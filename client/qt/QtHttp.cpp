/*
 * Sends GET and form POST requests and reports each as one COMPLETE or IO_ERROR event. QtHttp
 * checks the address and starts the reply; QtHttpRequest then collects the body as it arrives and
 * decides the outcome in finish(). The caller must hold the returned request, since the reply's
 * handlers refer to it weakly and dropping the last reference cancels it. Once m_done is set, by a
 * report or by cancel(), no further event is sent.
 */
#include "qt/QtHttp.h"

#include "common/FormCodec.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace quillo {

namespace {

class QtHttpRequest final : public HttpRequest, public std::enable_shared_from_this<QtHttpRequest> {
public:
    explicit QtHttpRequest(std::string url)
        : m_url(std::move(url))
    {
    }
    ~QtHttpRequest() override { cancel(); }

    const std::string& url() const override { return m_url; }
    int status() const override { return m_status; }
    const std::string& body() const override { return m_body; }

    void cancel() override
    {
        // The order matters: abort() emits finished at once, so the request is marked done and the
        // reply disconnected first. The caller gets no event after a cancel.
        m_done = true;
        if (QNetworkReply* reply = m_reply.data()) {
            m_reply.clear();
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }

    void watch(QNetworkReply* reply)
    {
        m_reply = reply;
        // Needs a request already owned by a shared_ptr, which is why callers use make_shared
        // before watch(). A strong reference here would keep an abandoned request alive until its
        // reply ended.
        std::weak_ptr<QtHttpRequest> weak = weak_from_this();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
            if (auto self = weak.lock())
                self->readAvailable();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
            if (auto self = weak.lock())
                self->finish();
        });
    }

    // For addresses that never reach the network: the failure still comes from the event loop.
    void failLater()
    {
        std::weak_ptr<QtHttpRequest> weak = weak_from_this();
        QTimer::singleShot(0, [weak] {
            if (auto self = weak.lock())
                self->report(false);
        });
    }

private:
    void readAvailable()
    {
        QNetworkReply* reply = m_reply.data();
        if (!reply || m_done)
            return;
        QByteArray chunk = reply->readAll();
        // Checked before appending, so the body never exceeds the limit: with 10 bytes left, a
        // chunk of 10 is kept and one of 11 ends the request.
        if (static_cast<long long>(m_body.size()) + chunk.size() > QtHttp::kMaxReplyBytes) {
            // Set before the abort, which runs finish() from inside this call.
            m_oversized = true;
            m_body.clear();
            reply->abort(); // finished follows, with an error
            return;
        }
        m_body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }

    void finish()
    {
        QNetworkReply* reply = m_reply.data();
        if (!reply || m_done)
            return;
        // Takes what came since the last readyRead. This read can itself pass the limit, so ok is
        // worked out after it.
        if (!m_oversized && reply->isOpen())
            readAvailable();
        // Without an HTTP answer, as when the connection failed, the attribute is empty and the
        // status becomes 0.
        m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool ok = !m_oversized && reply->error() == QNetworkReply::NoError && m_status >= 200 && m_status < 300;
        m_reply.clear();
        reply->deleteLater();
        // A failed request keeps its status but not its body: after a 404, status() gives 404 and
        // body() is empty.
        if (!ok)
            m_body.clear();
        report(ok);
    }

    void report(bool ok)
    {
        // Stops the delayed failure of failLater() when the request was cancelled in the meantime.
        if (m_done)
            return;
        m_done = true;
        auto keepAlive = shared_from_this(); // a listener may drop the last outside reference
        dispatchEvent(Event(ok ? COMPLETE : IO_ERROR));
    }

    std::string m_url;
    std::string m_body;
    int m_status { 0 };
    bool m_oversized { false };
    bool m_done { false };
    QPointer<QNetworkReply> m_reply;
};

// Only web addresses: the configuration document must not be able to point requests at local
// files or other schemes.
std::optional<QUrl> webUrl(const std::string& text)
{
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Relative addresses stop here, as they have no host.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    return url;
}

} // namespace

QtHttp::QtHttp()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are followed, except from https to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Zero means no transfer timeout: a stalled request stays open until it is cancelled or the
    // network reports an error.
    m_manager->setTransferTimeout(0);
}

// Replies are children of the manager and go with it; a request that outlives them finds its
// QPointer null.
QtHttp::~QtHttp() = default;

std::shared_ptr<HttpRequest> QtHttp::download(const std::string& url)
{
    auto request = std::make_shared<QtHttpRequest>(url);
    auto target = webUrl(url);
    if (!target) {
        request->failLater();
        return request;
    }
    request->watch(m_manager->get(QNetworkRequest(*target)));
    return request;
}

std::shared_ptr<HttpRequest> QtHttp::postForm(const std::string& url, const FormFields& fields)
{
    auto request = std::make_shared<QtHttpRequest>(url);
    auto target = webUrl(url);
    if (!target) {
        request->failLater();
        return request;
    }
    form::Fields formFields;
    formFields.reserve(fields.size());
    for (const auto& [name, value] : fields)
        formFields.push_back({ name, value });
    std::string body = form::encode(formFields);

    QNetworkRequest post(*target);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // QByteArray copies the encoded text, so the local body may go out of scope while the upload
    // is still running.
    request->watch(m_manager->post(post, QByteArray(body.data(), static_cast<qsizetype>(body.size()))));
    return request;
}

} // namespace quillo
