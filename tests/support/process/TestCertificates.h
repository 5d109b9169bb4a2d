// Certificates for TLS tests, made with the openssl tool when the test runs (no key is ever
// committed): a throw-away CA and, from it, certificates for 127.0.0.1 and localhost.
//
//   quillo::test::TestCertificates certs(folder);
//   certs.ca            // the CA a client is told to trust
//   certs.cert, certs.key
//   certs.issue("renewed.pem")             // another certificate for the same key
//   certs.issue("expired.pem", -1)         // one that expired before it began
//   certs.selfSigned                       // for 127.0.0.1, but from no CA anyone trusts
#pragma once

#include <filesystem>
#include <string>

namespace quillo::test {

class TestCertificates {
public:
    // Makes the CA, the key and the first certificate in folder; throws std::runtime_error
    // naming the failed openssl command (scripts/setup-deps installs openssl).
    explicit TestCertificates(const std::filesystem::path& folder);

    // A new certificate for key, valid for `days` from now (negative: already expired).
    std::filesystem::path issue(const std::string& name, int days = 2) const;

    std::filesystem::path ca, caKey;
    std::filesystem::path key, cert;
    std::filesystem::path selfSigned, selfSignedKey;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_request, m_extensions;
};

} // namespace quillo::test
