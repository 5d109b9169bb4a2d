#pragma once
// QtHttp: downloads and form POSTs through QNetworkAccessManager. Redirects are followed unless
// they lead from https to http; TLS works for https addresses; there is no time-out of our own.
// A reply with a non-2xx status, a transport error, an address that is not http(s) or a body
// above kMaxReplyBytes ends in IO_ERROR. Every outcome arrives from the event loop.

#include "platform/Http.h"

#include <memory>

class QNetworkAccessManager;

namespace quillo {

class QtHttp final : public Http {
public:
    static constexpr long long kMaxReplyBytes = 4 << 20;

    QtHttp();
    ~QtHttp() override;

    std::shared_ptr<HttpRequest> download(const std::string& url) override;
    std::shared_ptr<HttpRequest> postForm(const std::string& url, const FormFields& fields) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace quillo
