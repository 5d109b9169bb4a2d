// quillo-web over TLS, against the real service on loopback: TLS 1.2 and 1.3 are served with the
// configured certificate, TLS 1.0 and 1.1 are refused, and a client that connects and then says
// nothing (no handshake, or no request after it) is cut after the time its flag states.
// The server runs under an OpenSSL configuration that allows every version and cipher, so what
// it refuses, it refuses by its own settings, not by the system's crypto policy.
#include "support/servers/ServerProcess.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quillo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Binds an OpenSSL free function into the type, so each unique_ptr below releases its object the
// way OpenSSL requires instead of calling delete.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Returns the oldest error in this thread's OpenSSL queue, or an empty string when there is none,
// and empties the rest. SSL_get_error also looks at that queue, so a leftover entry could distort
// a later result.
std::string lastSslError()
{
    char text[256] = "";
    if (const unsigned long e = ERR_get_error())
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

// A self-signed P-256 certificate for 127.0.0.1, valid for an hour, written as PEM files.
Certificate writeCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile)
{
    Key key(EVP_EC_gen("P-256"));
    Certificate cert(X509_new());
    if (!key || !cert)
        throw std::runtime_error("key generation failed");
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Validity starts 60 seconds in the past, so the certificate is already valid when the server
    // loads it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject is what makes it self-signed. Signing has to come last, because the
    // signature covers all the fields set above.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("signing failed");
    const auto write = [](const std::filesystem::path& path, const auto& put) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file || !put(file))
            throw std::runtime_error("cannot write " + path.string());
        std::fclose(file);
    };
    // No cipher and no password: the key is stored unencrypted, so the server can load it without
    // asking for a passphrase.
    write(keyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    write(certFile, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
    return cert;
}

// A blocking loopback connection whose reads and writes give up after a few seconds.
class Socket {
public:
    explicit Socket(unsigned short port)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Eight seconds is longer than the six that the idle test allows, so a server that never
        // closes shows up as a failed check and not as a hang.
        timeval limit { 8, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~Socket() { ::close(m_fd); }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

    // Waits until the peer closes (end of stream or reset); how long that took, or nothing
    // when it did not within `limit` or sent bytes instead.
    std::optional<Clock::duration> waitForClose(Clock::time_point since, std::chrono::seconds limit)
    {
        // A close by the peer also wakes poll. Zero (time ran out) and a negative result (error)
        // both give nothing.
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0)
            return std::nullopt;
        char byte;
        // recv gives 0 for an orderly end and -1 for a reset, and both count as closed. One byte
        // or more means the server spoke, which is not a close.
        if (::recv(m_fd, &byte, 1, 0) > 0)
            return std::nullopt;
        // Measured from the caller's `since`, which may lie before the connect, while `limit`
        // counts only from the poll.
        return Clock::now() - since;
    }

private:
    int m_fd;
};

// A client that offers exactly one protocol version (any cipher, however weak, so that only the
// version decides).
Context clientFor(int version)
{
    Context context(SSL_CTX_new(TLS_client_method()));
    // Level 0 matters for the old versions: at a higher level this client's own OpenSSL could
    // refuse TLS 1.0 or 1.1, and the test would pass without the server having refused anything.
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
    // Minimum equal to maximum leaves nothing to fall back to, so a completed handshake proves
    // that the server accepts this version.
    SSL_CTX_set_min_proto_version(context.get(), version);
    SSL_CTX_set_max_proto_version(context.get(), version);
    return context;
}

// Both values go to the server as flags and also set the time windows checked below, so changing
// one here moves flag and expectation together.
constexpr int kHandshakeSeconds = 1;
constexpr int kIdleSeconds = 2;

// One server serves the whole suite, which saves a start per test but means that each test must
// leave it running; both check that at their end.
class WebTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-web-tls-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // Kept on the heap behind static pointers, so that TearDownTestSuite decides when each
        // object dies, not the end of the program.
        folder = new std::filesystem::path(pattern);
        writePermissiveConfig(*folder / "openssl.cnf");
        // Copied, because setenv may invalidate the pointer from getenv. A null previousConfig
        // records that the variable was not set, and the teardown then unsets it again.
        if (const char* previous = std::getenv("OPENSSL_CONF"))
            previousConfig = new std::string(previous);
        ::setenv("OPENSSL_CONF", (*folder / "openssl.cnf").c_str(), 1);
        // The certificate and key files must exist before the server starts with their paths.
        // release() hands ownership to the static pointer, which the teardown frees with
        // X509_free.
        certificate = writeCertificate(*folder / "cert.pem", *folder / "key.pem").release();
        server = new ServerProcess(QUILLO_WEB_BINARY,
            { "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + (*folder / "quillo.db").string(), "--secret-file",
                (*folder / "secret").string(), "--tls-cert", (*folder / "cert.pem").string(), "--tls-key",
                (*folder / "key.pem").string(), "--tls-handshake-timeout", std::to_string(kHandshakeSeconds), "--idle-timeout",
                std::to_string(kIdleSeconds), "--log-level", "warn" });
    }
    static void TearDownTestSuite()
    {
        // The server stops before its folder, with database, key and secret, is removed.
        delete server;
        if (previousConfig)
            ::setenv("OPENSSL_CONF", previousConfig->c_str(), 1);
        else
            ::unsetenv("OPENSSL_CONF");
        delete previousConfig;
        X509_free(certificate);
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
        delete folder;
    }

    static void writePermissiveConfig(const std::filesystem::path& path)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            throw std::runtime_error("cannot write " + path.string());
        // Each line names the next section: openssl_conf leads to quillo_test, that to
        // ssl_section, and its system_default entry holds the settings that OpenSSL applies to
        // every new SSL_CTX.
        std::fputs("openssl_conf = quillo_test\n[quillo_test]\nssl_conf = ssl_section\n[ssl_section]\n"
                   "system_default = system_default_section\n[system_default_section]\n"
                   "MinProtocol = TLSv1\nCipherString = ALL:@SECLEVEL=0\n",
            file);
        std::fclose(file);
    }

    static inline std::filesystem::path* folder = nullptr;
    static inline std::string* previousConfig = nullptr;
    static inline X509* certificate = nullptr;
    static inline ServerProcess* server = nullptr;
};

TEST_F(WebTlsTest, ServesCurrentVersionsAndRefusesOldOnes)
{
    // rfind with position 0 can match only at the start, so this is a prefix test; the status line
    // below is checked the same way.
    EXPECT_EQ(server->url().rfind("https://", 0), 0u) << server->url();
    struct Case {
        int version;
        const char* name;
        bool served;
    };
    const Case cases[] = {
        { TLS1_VERSION, "TLS 1.0", false },
        { TLS1_1_VERSION, "TLS 1.1", false },
        { TLS1_2_VERSION, "TLS 1.2", true },
        { TLS1_3_VERSION, "TLS 1.3", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Context context = clientFor(c.version);
        Socket socket(server->port());
        // Declared after the socket and therefore destroyed before it. SSL_set_fd does not take
        // over the descriptor, so Socket alone closes it.
        const Connection tls(SSL_new(context.get()));
        SSL_set_fd(tls.get(), socket.fd());
        // Only 1 means a finished handshake; 0 and negative values are both failures.
        const bool agreed = SSL_connect(tls.get()) == 1;
        // Reading the error also empties the queue, so a refused version leaves nothing behind for
        // the next case.
        const std::string error = agreed ? "" : lastSslError();
        EXPECT_EQ(agreed, c.served) << error;
        if (!agreed)
            continue;
        EXPECT_EQ(SSL_version(tls.get()), c.version);
        // This call returns a reference of our own, which has to be freed below.
        X509* peer = SSL_get1_peer_certificate(tls.get());
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(X509_cmp(peer, certificate), 0) << "the configured certificate";
        X509_free(peer);

        // "Connection: close" makes the server end the stream after its reply, which is what ends
        // the read loop without waiting for the idle timeout.
        const std::string request = "GET /xml/data.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(SSL_write(tls.get(), request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        std::string reply;
        char buffer[4096];
        // The size is checked before each read, so an endless reply stops at most 4095 bytes past
        // 1 MiB.
        for (int n; reply.size() < (1u << 20) && (n = SSL_read(tls.get(), buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
        EXPECT_NE(reply.find("translateURL"), std::string::npos);
    }
    // The two refused handshakes must not have brought the process down.
    EXPECT_TRUE(server->running());
}

TEST_F(WebTlsTest, SilentClientsAreCutAfterTheStatedTime)
{
    // Connected, no ClientHello: the handshake time runs out.
    {
        // Taken before the connect, so the server's timer cannot have started earlier than ours.
        const auto since = Clock::now();
        Socket socket(server->port());
        const auto took = socket.waitForClose(since, std::chrono::seconds(kHandshakeSeconds + 5));
        ASSERT_TRUE(took) << "a client that never starts the handshake is cut";
        // Half the stated time, 500 ms, leaves room for coarse timers yet still catches a server
        // that hangs up at once.
        EXPECT_GE(*took, std::chrono::milliseconds(kHandshakeSeconds * 1000 / 2)) << "not before its time";
    }
    // A TLS session, then no request: the idle time runs out.
    {
        const Context context = clientFor(TLS1_3_VERSION);
        Socket socket(server->port());
        const Connection tls(SSL_new(context.get()));
        SSL_set_fd(tls.get(), socket.fd());
        ASSERT_EQ(SSL_connect(tls.get()), 1) << lastSslError();
        // Taken after the handshake, so its duration does not count as idle time.
        const auto since = Clock::now();
        // TLS 1.3 session tickets may come first; what counts is the end of the stream.
        char buffer[256];
        int n = 0;
        // Stops at the first read without data. If all ten reads bring data, n stays positive and
        // the check below fails.
        for (int i = 0; i < 10 && (n = SSL_read(tls.get(), buffer, sizeof buffer)) > 0; ++i) { }
        const auto took = Clock::now() - since;
        EXPECT_LE(n, 0) << "the server says nothing but its goodbye";
        // Must directly follow the failed read. ZERO_RETURN is a proper TLS close, the other two
        // are a dropped connection; our own receive timeout would give SSL_ERROR_WANT_READ, which
        // is not accepted.
        const int reason = SSL_get_error(tls.get(), n);
        EXPECT_TRUE(reason == SSL_ERROR_ZERO_RETURN || reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_SSL)
            << "closed, not timed out on our side (" << reason << ")";
        EXPECT_GE(took, std::chrono::milliseconds(kIdleSeconds * 1000 / 2));
        // With an idle time of 2 seconds the accepted window is 1 to 6 seconds.
        EXPECT_LE(took, std::chrono::seconds(kIdleSeconds + 4));
    }
    EXPECT_TRUE(server->running());
}

} // namespace
} // namespace quillo::test
