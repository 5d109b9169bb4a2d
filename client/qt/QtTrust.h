#pragma once
// Extra trust for self-hosted servers: the CA certificates of a PEM file are added to Qt's
// default TLS configuration, which every HTTPS request and every RTMPS connection of the
// program starts from, beside the system's trust store. Nothing is ever trusted without
// verification.

#include <string>

namespace quillo {

// False, with `error` saying why, when the file cannot be read or holds no certificate.
bool trustExtraCaFile(const std::string& path, std::string& error);

} // namespace quillo
