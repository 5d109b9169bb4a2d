/*
 * Builds the OpenSSL contexts that TLS connections start from, and turns OpenSSL failures into
 * text. Each file is first opened as a plain check, then loaded by OpenSSL; a failure returns null
 * with the cause in error, which stays untouched on success. OpenSSL keeps its errors in a queue
 * per thread, so the queue is cleared before loading, or a stale entry would be reported as the
 * cause.
 */
#include "rtmp/asio/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quillo::rtmp::asio {

namespace {

// A file that cannot be opened is named with the system's reason, before OpenSSL's own, vaguer
// report ("no start line") gets a chance.
bool readable(const std::string& path, const char* what, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (in)
        return true;
    error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return false;
}

std::string lastOpenSslError()
{
    // Takes the oldest entry, usually the root cause, and drops the rest so they cannot turn up in
    // a later report. Zero means the queue was empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "not usable";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : text;
}

// Sets only a lower bound, so the newest version OpenSSL supports stays available. Compression is
// off because compressed sizes can reveal encrypted content.
void restrictVersions(ssl::context& context)
{
    SSL_CTX* native = context.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION);
}

} // namespace

std::shared_ptr<ssl::context> makeServerTlsContext(
    const std::string& certificateChainFile, const std::string& privateKeyFile, std::string& error)
{
    if (!readable(certificateChainFile, "certificate", error) || !readable(privateKeyFile, "private key", error))
        return nullptr;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    restrictVersions(*context);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // AES-128-GCM first: as strong as the stream needs, and the cheapest to encrypt at media
    // rates with AES instructions; the others stay for clients without them.
    SSL_CTX_set_ciphersuites(native, "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384");
    // The list above governs TLS 1.3 only; this one governs TLS 1.2. ECDHE keeps recorded traffic
    // unreadable even if the private key leaks later.
    SSL_CTX_set_cipher_list(native, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!MD5:!DSS:!SHA1:@STRENGTH");
    ERR_clear_error();
    // The certificate goes in before the key, because OpenSSL compares a new key with the
    // certificate already loaded.
    if (SSL_CTX_use_certificate_chain_file(native, certificateChainFile.c_str()) != 1) {
        error = "certificate " + certificateChainFile + ": " + lastOpenSslError();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(native, privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // Peeks rather than takes, so that lastOpenSslError() can still read the entry when it is
        // no mismatch.
        const bool mismatch = ERR_GET_REASON(ERR_peek_error()) == X509_R_KEY_VALUES_MISMATCH;
        error = mismatch ? "private key " + privateKeyFile + " does not belong to certificate " + certificateChainFile
                         : "private key " + privateKeyFile + ": " + lastOpenSslError();
        ERR_clear_error();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(native) != 1) {
        error = "private key " + privateKeyFile + " does not belong to certificate " + certificateChainFile;
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

std::shared_ptr<ssl::context> makeClientTlsContext(const std::string& extraCaFile, std::string& error)
{
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    restrictVersions(*context);
    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    if (!extraCaFile.empty()) {
        if (!readable(extraCaFile, "CA file", error))
            return nullptr;
        ERR_clear_error();
        if (SSL_CTX_load_verify_locations(context->native_handle(), extraCaFile.c_str(), nullptr) != 1) {
            error = "CA file " + extraCaFile + ": " + lastOpenSslError();
            return nullptr;
        }
    }
    // Makes the handshake fail when the server's chain does not verify. The expected host name is
    // given per connection, in useTls().
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

std::string tlsErrorText(const boost::system::error_code& ec)
{
    // Only this category's values are OpenSSL codes; a socket error's number would be looked up
    // wrongly.
    if (ec.category() == boost::asio::error::get_ssl_category()) {
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        if (reason)
            return reason;
    }
    return ec.message();
}

} // namespace quillo::rtmp::asio
