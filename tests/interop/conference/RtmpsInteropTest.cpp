// quillo-conference serving RTMPS: FFmpeg publishes and plays over TLS (Debian's rtmpdump, on
// GnuTLS, sends nothing after its TLS handshake, with any server: it serves the plain-RTMP case), our own client session
// joins over TLS, and everything that is not a current, trusting TLS client is refused with a
// reason while the server goes on serving: plain RTMP on the TLS port, TLS 1.1, an untrusted or
// expired certificate, garbage, a stalled handshake, renegotiation. SIGHUP puts a renewed
// certificate in place for the next connection and keeps the open ones; a file that cannot be
// read keeps the old certificate, at start it is a clear error.
#include "ChildCommand.h"

#include "integration/conference/ConferenceServers.h"
#include "integration/conference/ScriptedClient.h"
#include "rtmp/asio/TlsContext.h"
#include "support/process/RequiredTool.h"
#include "support/process/TestCertificates.h"
#include "support/servers/HttpClient.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace quillo::conference::test {
namespace {

using namespace std::chrono_literals;

// The pieces are separated by spaces and read by position, so none of the values may contain a
// space.
std::string rtmpConn(const Account& account, const std::string& room)
{
    return "S:" + account.id + " S:" + account.name + " S:user B:1 B:1 B:1 B:1 S:" + room
        + " S:0 S:name S:owner S:desc S:peer S:" + account.token;
}

// A TCP connection to the server on loopback, every wait bounded.
class RawSocket {
public:
    explicit RawSocket(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The limits are set before connect() because on Linux the send limit bounds that call
        // too. OpenSSL works on the same descriptor, so its handshakes and reads are bounded as
        // well. Twenty seconds is far above the server's 2 s handshake time-out, so a stalled
        // handshake is ended by the server first.
        timeval limit { 20, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // This object owns the descriptor. SSL_set_fd() does not take it over, so the socket must
    // outlive the SSL object, which is why it is declared first wherever both are used.
    ~RawSocket() { ::close(m_fd); }
    int fd() const { return m_fd; }
    bool connected() const { return m_connected; }
    // True when the server closed the connection (end of stream or reset) before the limit.
    bool closedByServer()
    {
        // Bytes that arrive before the end, such as a TLS alert, are read and dropped. A reset
        // counts as closing because the kernel sends one when the server closes with unread input.
        // The time limit applies to each recv(), not to the whole loop.
        char byte;
        for (;;) {
            const ssize_t n = ::recv(m_fd, &byte, 1, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false; // the time limit
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// One TLS client handshake with OpenSSL itself, configured as the case needs.
struct Handshake {
    bool ok = false;
    std::string error; // OpenSSL's reason when it failed
    // Stays X509_V_OK when no certificate was seen at all, so it says something only together with
    // ok.
    long verifyResult = X509_V_OK;
    // Empty when the server presented none; otherwise comparable byte for byte with derOf().
    std::string peerCertificate; // DER
};

struct ClientTls {
    // One of OpenSSL's constants, such as TLS1_1_VERSION.
    int version = 0; // 0: TLS 1.2 and 1.3; else exactly this one
    std::string trust; // CA file; empty: verify nothing
};

using SslCtx = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

SslCtx clientContext(const ClientTls& tls)
{
    SslCtx context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (tls.version) {
        // Old versions need the old security level to be offered at all.
        SSL_CTX_set_security_level(context.get(), 0);
        SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
        // The same value as lower and upper bound leaves exactly one version to offer, so a
        // handshake cannot fall back to another one and hide a refusal.
        SSL_CTX_set_min_proto_version(context.get(), tls.version);
        SSL_CTX_set_max_proto_version(context.get(), tls.version);
    }
    // Without a CA file OpenSSL's client default applies, which is to verify nothing: the
    // handshake then succeeds with any certificate. The SIGHUP test uses that to look at which
    // certificate is being served.
    if (!tls.trust.empty()) {
        SSL_CTX_load_verify_locations(context.get(), tls.trust.c_str(), nullptr);
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    }
    return context;
}

// Takes the oldest entry of OpenSSL's error queue and drops the rest, so the next caller does not
// see them. An empty queue gives "no reason (0)".
std::string lastError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "no reason (" + std::to_string(code) + ")";
}

// Makes one connection, tries the handshake and closes again, so each call shows what the server
// does with a new client at that moment. The locals are destroyed in reverse order: the SSL
// object, its context, then the socket.
Handshake handshake(std::uint16_t port, const ClientTls& tls)
{
    Handshake result;
    RawSocket socket(port);
    if (!socket.connected()) {
        result.error = "no TCP connection";
        return result;
    }
    SslCtx context = clientContext(tls);
    Ssl ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), socket.fd());
    // The error queue belongs to the thread and keeps old entries; without this an earlier failure
    // could be reported as the reason for this one.
    ERR_clear_error();
    result.ok = SSL_connect(ssl.get()) == 1;
    if (!result.ok)
        result.error = lastError();
    // Read after a failed handshake too, since that is where the expired certificate shows.
    result.verifyResult = SSL_get_verify_result(ssl.get());
    // The get1 call hands out a reference of its own, and i2d_X509() allocates the buffer when
    // given a null pointer, so both are freed here.
    if (X509* peer = SSL_get1_peer_certificate(ssl.get())) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(peer, &der);
        if (length > 0)
            result.peerCertificate.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        X509_free(peer);
    }
    return result;
}

// Reads the first certificate of a PEM file and gives it in the form a handshake reports. The
// result is empty when the file cannot be opened or parsed.
std::string derOf(const std::filesystem::path& pem)
{
    FILE* file = std::fopen(pem.c_str(), "r");
    if (!file)
        return {};
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    // i2d_X509() returns a negative length on failure, which the cast would turn into a huge size;
    // it becomes 0 instead.
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(der);
    X509_free(certificate);
    return out;
}

std::filesystem::path makeFolder()
{
    // mkdtemp() replaces the X's in the string itself, so the pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-rtmps-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class RtmpsInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the folder holds the certificates, and the served copy must be in
        // place before the server starts, because it loads the file at start.
        folder = new std::filesystem::path(makeFolder());
        certs = new quillo::test::TestCertificates(*folder / "certs");
        // The server reads these paths; SIGHUP cases change what they hold.
        std::filesystem::copy_file(certs->cert, served(), std::filesystem::copy_options::overwrite_existing);
        // The short handshake time-out keeps the stalled handshake case quick. Port 0 lets the
        // system choose the status port, which tlsRefused() learns from the server's announcement.
        servers = new ConferenceServers({ "--tls-cert", served().string(), "--tls-key", certs->key.string(),
            "--handshake-timeout", "2", "--status", "127.0.0.1:0" });
        anna = servers->registerAccount("anna");
        bobby = servers->registerAccount("bobby");
    }
    static void TearDownTestSuite()
    {
        // The server goes first, while the files it was given still exist. The error_code form of
        // remove_all() keeps a failed clean-up from throwing.
        delete servers;
        delete certs;
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        delete folder;
    }
    void SetUp() override
    {
        ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg"));
        ASSERT_TRUE(quillo::test::installed("rtmpdump", "rtmpdump"));
        ASSERT_TRUE(quillo::test::installed("openssl", "openssl"));
    }

    // A copy apart from certs->cert, so that a test can overwrite what the server loads and still
    // have the original to compare with and put back.
    static std::filesystem::path served() { return *folder / "served.pem"; }
    static std::uint16_t port() { return servers->conferencePort(); }

    std::string url(const std::string& stream, const char* scheme = "rtmps") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + "/quillo/room1/" + stream;
    }
    std::vector<std::string> publisher(const Account& account, int seconds) const
    {
        // The -re flag makes the seconds given the running time as well, and -g 12 at 12 pictures
        // a second gives a key frame every second for players that join late.
        return { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=12",
            "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
            "zerolatency", "-g", "12", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", "-t", std::to_string(seconds), "-f", "flv",
            "-rtmp_app", "quillo/room1", "-rtmp_playpath", account.name, "-rtmp_conn", rtmpConn(account, "1"),
            url(account.name) };
    }
    std::vector<std::string> player(const Account& account, const std::string& stream, const std::string& out) const
    {
        // Ends by itself after two seconds of output, and copies the streams without encoding so
        // that ffprobe sees what was relayed.
        return { "ffmpeg", "-hide_banner", "-loglevel", "warning", "-y", "-rtmp_app", "quillo/room1", "-rtmp_playpath", stream,
            "-rtmp_live", "live", "-rtmp_conn", rtmpConn(account, "1"), "-i", url(stream), "-t", "2", "-c", "copy", "-f", "flv",
            out };
    }
    std::shared_ptr<boost::asio::ssl::context> trusting(const std::string& ca) const
    {
        std::string error;
        auto context = rtmp::asio::makeClientTlsContext(ca, error);
        // An EXPECT only records the failure, so the reason is in the log and the caller still
        // gets the null context.
        EXPECT_TRUE(context) << error;
        return context;
    }
    // A client of ours that joins over RTMPS, trusting the test CA: the server still serves.
    void expectServing(const char* after)
    {
        // Joining takes the TLS handshake and the conference connect with anna's token, so it
        // shows more than an open port. The text in after names the step that came before, since
        // several calls share one test.
        ScriptedClient client(loop, port(), "1", anna);
        client.useTls(trusting(certs->ca.string()));
        EXPECT_TRUE(client.join()) << "after " << after << ": " << client.status() << " " << client.closeReason();
    }
    // Reads the counter from the status page: a line ending in {node="single"} 6 gives 6, and -1
    // means that the series is absent. The count runs on through the suite, so a test compares two
    // readings.
    double tlsRefused()
    {
        const auto statusPort = servers->conference().announcedPort("status on ");
        const std::string page
            = quillo::test::HttpClient("http://127.0.0.1:" + std::to_string(statusPort) + "/").get("metrics").body;
        const std::string series = "quillo_conference_tls_refused_total{node=\"single\"} ";
        const auto at = page.find(series);
        return at == std::string::npos ? -1 : std::stod(page.substr(at + series.size()));
    }
    // Makes the two clients call partners, which is what allows one to play the other's stream.
    // Each side's message is awaited before the next step, because the acceptance answers a
    // request that must have arrived. An ASSERT that fails in here leaves this helper only.
    void call(ScriptedClient& a, ScriptedClient& b)
    {
        a.call("request_private_call", { "anna", bobby.id });
        ASSERT_TRUE(loop.until([&] { return !b.received("receivePrivate_request_call").empty(); }));
        b.call("private_call_acsepted", { "bobby", anna.id });
        ASSERT_TRUE(loop.until([&] { return !a.received("receivePrivate_call_acsepted").empty(); }));
    }

    // Plain pointers, so that TearDownTestSuite() decides when and in which order these end, not
    // the destruction of statics at program exit.
    static inline std::filesystem::path* folder = nullptr;
    static inline quillo::test::TestCertificates* certs = nullptr;
    static inline ConferenceServers* servers = nullptr;
    static inline Account anna, bobby;
    Loop loop;
};

TEST_F(RtmpsInteropTest, FfmpegPublishesAndFfmpegPlaysOverTls)
{
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // announced URL begins with rtmps.
    EXPECT_EQ(servers->conference().url().rfind("rtmps://", 0), 0u) << servers->conference().url();
    ScriptedClient a(loop, port(), "1", anna);
    ScriptedClient b(loop, port(), "1", bobby);
    a.useTls(trusting(certs->ca.string()));
    b.useTls(trusting(certs->ca.string()));
    ASSERT_TRUE(a.join()) << a.closeReason();
    ASSERT_TRUE(b.join()) << b.closeReason();
    call(a, b);

    // Ten seconds cover the 1.5 s head start and the two seconds played, and the publisher then
    // ends by itself with exit code 0.
    BackgroundCommand publish(publisher(bobby, 10));
    loop.runFor(1500ms);
    const std::string out = (*folder / "played.flv").string();
    const CommandResult played = runCommand(player(anna, "bobby", out), 30s);
    const CommandResult published = publish.wait(30s);
    EXPECT_EQ(published.exitCode, 0) << published.output;
    ASSERT_EQ(played.exitCode, 0) << played.output;

    const CommandResult probe
        = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", out }, 30s);
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("speex"), std::string::npos) << probe.output;
    const CommandResult frames = runCommand({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", out },
        30s);
    // About 24 packets are expected from two seconds at 12 pictures a second; half of them is
    // enough.
    EXPECT_GE(std::atoi(frames.output.c_str()), 12) << "at least a second of video: " << frames.output;
}

TEST_F(RtmpsInteropTest, WhatIsNotACurrentTrustingTlsClientIsRefusedAndTheServerGoesOn)
{
    const std::string tcUrl = "rtmp://127.0.0.1:" + std::to_string(port()) + "/quillo/room1";
    // Taken before the first refusal, since other tests may have raised the counter already.
    const double refusedBefore = tlsRefused();

    // Plain RTMP on the TLS port: rtmpdump's handshake gets no answer it can read.
    const CommandResult plain = runCommand({ "rtmpdump", "-r", tcUrl, "-y", "bobby", "--live", "-o", "/dev/null" }, 30s);
    EXPECT_NE(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("handshake failed"), std::string::npos) << plain.output;
    expectServing("plain RTMP");

    // TLS 1.0 and 1.1: the server answers with a protocol-version alert.
    for (int version : { TLS1_VERSION, TLS1_1_VERSION }) {
        const Handshake old = handshake(port(), { .version = version });
        EXPECT_FALSE(old.ok) << version;
        // The reason is checked too, so that a client that failed for some other cause does not
        // pass as a refusal by version.
        EXPECT_NE(old.error.find("protocol version"), std::string::npos) << old.error;
    }
    // TLS 1.2 and 1.3 are served.
    for (int version : { TLS1_2_VERSION, TLS1_3_VERSION })
        EXPECT_TRUE(handshake(port(), { .version = version, .trust = certs->ca.string() }).ok) << version;
    expectServing("TLS 1.1");

    // A client that trusts only the system's store (the test CA is in no store) refuses.
    ScriptedClient untrusting(loop, port(), "1", anna);
    untrusting.useTls(trusting(""));
    // Uses connect() and waits for the close, as a join can't succeed here.
    untrusting.connect();
    ASSERT_TRUE(loop.until([&] { return untrusting.closed(); }));
    EXPECT_NE(untrusting.closeReason().find("certificate verify failed"), std::string::npos) << untrusting.closeReason();
    EXPECT_EQ(untrusting.status(), "NetConnection.Connect.Failed");

    // Garbage instead of a ClientHello: the connection is closed, nothing else.
    {
        RawSocket garbage(port());
        ASSERT_TRUE(garbage.connected());
        // 0x16 is the TLS record type of a handshake, so the first byte looks right, but the
        // version bytes after it (0x16 0x16) belong to no TLS version.
        const std::string noise(3000, '\x16');
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the whole test program.
        ASSERT_GT(::send(garbage.fd(), noise.data(), noise.size(), MSG_NOSIGNAL), 0);
        EXPECT_TRUE(garbage.closedByServer());
    }
    // A handshake that stalls after its first bytes ends at the handshake time-out.
    {
        RawSocket stalled(port());
        ASSERT_TRUE(stalled.connected());
        // The header announces a handshake record (0x16) of 0x0200 = 512 bytes, and only the first
        // of them follows. The server has no reason to reject it yet and waits for the other 511.
        const char start[] = { 0x16, 0x03, 0x01, 0x02, 0x00, 0x01 }; // a record header and the start of a ClientHello
        ASSERT_GT(::send(stalled.fd(), start, sizeof start, MSG_NOSIGNAL), 0);
        EXPECT_TRUE(stalled.closedByServer()) << "closed by the 2 s handshake time-out, within the 20 s limit";
    }
    expectServing("garbage and a stalled handshake");

    // Renegotiation (TLS 1.2) is refused; the client's handshake fails, the server goes on.
    {
        // Done by hand because handshake() closes its connection, and renegotiation needs one that
        // is still open.
        RawSocket socket(port());
        // Pinned to TLS 1.2, since TLS 1.3 has no renegotiation.
        SslCtx context = clientContext({ .version = TLS1_2_VERSION, .trust = certs->ca.string() });
        Ssl ssl(SSL_new(context.get()), SSL_free);
        SSL_set_fd(ssl.get(), socket.fd());
        ASSERT_EQ(SSL_connect(ssl.get()), 1) << lastError();
        // This only marks the session for renegotiation; SSL_do_handshake() below sends the new
        // ClientHello and meets the refusal.
        ASSERT_EQ(SSL_renegotiate(ssl.get()), 1);
        ERR_clear_error();
        EXPECT_NE(SSL_do_handshake(ssl.get()), 1);
        char byte;
        EXPECT_LE(SSL_read(ssl.get(), &byte, 1), 0);
        EXPECT_NE(lastError(), "") << "a reason";
    }
    expectServing("renegotiation");
    // Six refusals are listed, and more are allowed: the renegotiation came after a completed
    // handshake and is not counted on here.
    EXPECT_GE(tlsRefused() - refusedBefore, 6) << "plain, TLS 1.0, 1.1, untrusted, garbage, stalled";
}

TEST_F(RtmpsInteropTest, AnExpiredCertificateIsRefusedByTheClient)
{
    const auto expired = certs->issue("expired.pem", -1);
    // A server of its own, so that the shared one keeps its valid certificate for the other tests.
    quillo::test::ServerProcess server(QUILLO_CONFERENCE_BINARY,
        { "--listen", "127.0.0.1:0", "--secret-file", (*folder / "secret").string(), "--stats-interval", "0", "--tls-cert",
            expired.string(), "--tls-key", certs->key.string() });
    // The client trusts the CA, and the exact verify result tells expiry apart from an unknown
    // issuer.
    const Handshake seen = handshake(server.port(), { .trust = certs->ca.string() });
    EXPECT_FALSE(seen.ok);
    EXPECT_EQ(seen.verifyResult, X509_V_ERR_CERT_HAS_EXPIRED) << X509_verify_cert_error_string(seen.verifyResult);
    ScriptedClient client(loop, server.port(), "1", anna);
    client.useTls(trusting(certs->ca.string()));
    client.connect();
    ASSERT_TRUE(loop.until([&] { return client.closed(); }));
    EXPECT_NE(client.closeReason().find("certificate verify failed"), std::string::npos) << client.closeReason();
    // The refusal is the client's decision, and the server must outlive it.
    EXPECT_TRUE(server.running());
}

TEST_F(RtmpsInteropTest, SighupServesARenewedCertificateToTheNextConnectionAndKeepsTheOpenOnes)
{
    ScriptedClient a(loop, port(), "1", anna);
    ScriptedClient b(loop, port(), "1", bobby);
    a.useTls(trusting(certs->ca.string()));
    b.useTls(trusting(certs->ca.string()));
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    // The starting point: without it, the change seen after SIGHUP would prove nothing. The
    // handshake verifies nothing here, as only the certificate's bytes matter.
    EXPECT_EQ(handshake(port(), {}).peerCertificate, derOf(certs->cert));

    const auto renewed = certs->issue("renewed.pem");
    std::filesystem::copy_file(renewed, served(), std::filesystem::copy_options::overwrite_existing);
    servers->conference().kill(SIGHUP);
    // The signal is handled at some later moment, so this asks again with a new connection each
    // time until the new certificate appears.
    ASSERT_TRUE(loop.until([&] { return handshake(port(), {}).peerCertificate == derOf(renewed); }))
        << "the next connection gets the renewed certificate";
    // The connections made before go on: a chat line crosses between them.
    a.call("send_private", { "anna", bobby.id, "still here", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !b.received("receivePrivateMsg").empty(); }));
    EXPECT_EQ(b.received("receivePrivateMsg")[0].args[1].asString(), "still here");

    // A file that cannot be used: the renewed certificate stays in service.
    std::ofstream(served(), std::ios::trunc) << "not a certificate\n";
    servers->conference().kill(SIGHUP);
    // A rejected reload changes nothing that could be waited for, so the server simply gets half a
    // second to handle the signal.
    loop.runFor(500ms);
    EXPECT_EQ(handshake(port(), {}).peerCertificate, derOf(renewed));
    // Restores the file only. No SIGHUP follows, so the server goes on with the renewed
    // certificate in memory, which clients accept because they trust the CA and not one
    // certificate.
    std::filesystem::copy_file(certs->cert, served(), std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(servers->conference().running());
    expectServing("a bad reload");
}

// A plain listener beside RTMPS (for tools on the same machine): the same rooms on both.
TEST_F(RtmpsInteropTest, APlainListenerBesideRtmpsServesTheSameRooms)
{
    // Started with the shared servers' secret file, so that the tokens of anna and bobby are valid
    // here as well.
    quillo::test::ServerProcess server(QUILLO_CONFERENCE_BINARY,
        { "--listen", "127.0.0.1:0", "--plain-listen", "127.0.0.1:0", "--secret-file", servers->secretFile(), "--stats-interval",
            "0", "--tls-cert", certs->cert.string(), "--tls-key", certs->key.string() });
    const auto plainPort = server.announcedPort("plain RTMP on ");
    ASSERT_NE(plainPort, 0);
    ScriptedClient secure(loop, server.port(), "1", anna);
    secure.useTls(trusting(certs->ca.string()));
    ScriptedClient plain(loop, plainPort, "1", bobby);
    ASSERT_TRUE(secure.join()) << secure.closeReason();
    ASSERT_TRUE(plain.join()) << plain.closeReason();
    // The line goes in over TLS and must come out on the plain connection, which works only if
    // both listeners lead to the same room 1.
    secure.call("send_public", { "anna", "both ways", "ENGLISH", "en", "ENGLISH", "en" });
    ASSERT_TRUE(loop.until([&] { return !plain.received("receivePublicMsg").empty(); }));
    EXPECT_EQ(plain.received("receivePublicMsg")[0].args[1].asString(), "both ways");
    // Plain RTMP on the TLS port is still refused.
    ScriptedClient wrongPort(loop, server.port(), "1", bobby);
    // No useTls() before this, so the client speaks plain RTMP to the TLS port.
    wrongPort.connect();
    ASSERT_TRUE(loop.until([&] { return wrongPort.closed(); }));
    EXPECT_FALSE(wrongPort.connected());
}

TEST_F(RtmpsInteropTest, ACertificateThatCannotBeReadIsAClearErrorAtStart)
{
    const std::string missing = (*folder / "no-such.pem").string();
    const std::string garbage = (*folder / "garbage.pem").string();
    std::ofstream(garbage) << "not a certificate\n";
    struct Case {
        std::vector<std::string> tls;
        std::string says;
    };
    // In order: a missing certificate, a missing key, a file that is no certificate, and a
    // readable key that belongs to another certificate. The first three expect the path in the
    // message, so that it tells which file is meant.
    const std::vector<Case> cases {
        { { "--tls-cert", missing, "--tls-key", certs->key.string() }, missing + ": No such file or directory" },
        { { "--tls-cert", certs->cert.string(), "--tls-key", missing }, missing + ": No such file or directory" },
        { { "--tls-cert", garbage, "--tls-key", certs->key.string() }, "certificate " + garbage },
        { { "--tls-cert", certs->cert.string(), "--tls-key", certs->selfSignedKey.string() }, "does not belong to" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv { QUILLO_CONFERENCE_BINARY, "--listen", "127.0.0.1:0", "--secret-file",
            (*folder / "secret").string(), "--stats-interval", "0" };
        argv.insert(argv.end(), c.tls.begin(), c.tls.end());
        const CommandResult run = runCommand(argv, 30s);
        // Exactly 1, not just a failure: a server that started in spite of the bad file would be
        // killed after 30 s and give -1.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("cannot serve RTMPS"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace quillo::conference::test
