/*
 * Makes a throwaway certificate authority, a server certificate signed by it and a separate
 * self-signed one, by running the openssl command. The constructor writes every input that issue()
 * needs into the folder, and issue() can then sign further certificates for the same key and
 * request. A failing command throws, so a constructed object has passed through each step.
 */
#include "support/process/TestCertificates.h"

#include "support/process/ChildProcess.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace quillo::test {

namespace {

void run(std::vector<std::string> argv)
{
    // Built before argv is moved into the child process, because the error message still needs the
    // command.
    const std::string shown = [&] {
        std::string text;
        for (const auto& arg : argv)
            text += (text.empty() ? "" : " ") + arg;
        return text;
    }();
    ChildProcess openssl(std::move(argv), { .in = Stream::null(), .out = Stream::null(), .err = Stream::null() });
    const auto status = openssl.wait(std::chrono::seconds(60));
    // A raw wait status of 0 means a normal exit with code 0. On a timeout the destructor stops
    // the command as the exception leaves.
    if (!status || *status != 0)
        throw std::runtime_error("could not make a test certificate: " + shown);
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder)
    : ca(folder / "ca.pem")
    , caKey(folder / "ca-key.pem")
    , key(folder / "key.pem")
    , selfSigned(folder / "self-signed.pem")
    , selfSignedKey(folder / "self-signed-key.pem")
    , m_folder(folder)
    , m_request(folder / "request.csr")
    , m_extensions(folder / "extensions.cnf")
{
    std::filesystem::create_directories(folder);
    std::ofstream(m_extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                   "extendedKeyUsage=serverAuth\n";
    run({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quillo test CA", "-keyout",
        caKey.string(), "-out", ca.string() });
    run({ "openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key.string(), "-out",
        m_request.string() });
    // Must follow the two commands above: signing reads the CA pair and the request they write.
    cert = issue("cert.pem");
    run({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
        "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", selfSignedKey.string(), "-out", selfSigned.string() });
}

std::filesystem::path TestCertificates::issue(const std::string& name, int days) const
{
    // Shared by all instances in the process, so certificates get 1000, 1001 and so on, without
    // repeats, even from several threads.
    static std::atomic<int> serial { 1000 };
    const std::filesystem::path out = m_folder / name;
    run({ "openssl", "x509", "-req", "-in", m_request.string(), "-CA", ca.string(), "-CAkey", caKey.string(), "-set_serial",
        std::to_string(serial++), "-days", std::to_string(days), "-extfile", m_extensions.string(), "-out", out.string() });
    return out;
}

} // namespace quillo::test
