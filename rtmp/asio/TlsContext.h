// TLS contexts for RTMPS (RTMP inside TLS), on OpenSSL through Boost.Asio.
//
// Both sides speak TLS 1.2 or 1.3 only; a server refuses renegotiation (TLS 1.2's, which a peer
// could use to make it redo the expensive part of the handshake over and over). A context is
// shared: each connection keeps the one it started with, so replacing a server's context (a new
// certificate) changes only the connections that come after.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace quillo::rtmp::asio {

namespace ssl = boost::asio::ssl;

// A server context with the certificate chain and private key of these PEM files; null with
// `error` saying which file could not be used and why.
std::shared_ptr<ssl::context> makeServerTlsContext(
    const std::string& certificateChainFile, const std::string& privateKeyFile, std::string& error);
// A client context that verifies the server against the system's trust store, plus the
// certificates of extraCaFile when it is not empty; null with `error` when that file cannot be used.
std::shared_ptr<ssl::context> makeClientTlsContext(const std::string& extraCaFile, std::string& error);

// The reason in an OpenSSL error for a log line ("certificate verify failed", "unsupported protocol").
std::string tlsErrorText(const boost::system::error_code& ec);

} // namespace quillo::rtmp::asio
