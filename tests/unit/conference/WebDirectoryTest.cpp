// The conference's view of the web service: admission answers are reused while fresh, asked
// again after, and when the service is gone an answer is used while it is not stale. A small
// HTTP responder on loopback stands in for quillo-web; the answers age on a hand-moved clock.
#include "conference/WebDirectory.h"

#include "support/servers/ManualTime.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillo::conference {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Verdict = AdmissionAnswer::Verdict;

// Answers every POST with `body`, one connection at a time, and counts the requests.
class Responder {
public:
    explicit Responder(net::io_context& io)
        : m_acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0))
    {
        accept();
    }

    unsigned short port() const { return m_port; }
    int requests() const { return m_requests; }
    void close() { m_acceptor.close(); }

    std::string body = "status=ok&role=admin&roomname=Lobby&PeerID=dev-1";

private:
    struct Exchange {
        explicit Exchange(tcp::socket s)
            : socket(std::move(s))
        {
        }
        tcp::socket socket;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
    };

    void accept()
    {
        m_acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            auto exchange = std::make_shared<Exchange>(std::move(socket));
            http::async_read(exchange->socket, exchange->buffer, exchange->request,
                [this, exchange](beast::error_code readError, std::size_t) {
                    if (readError)
                        return;
                    ++m_requests;
                    exchange->response.result(http::status::ok);
                    exchange->response.version(11);
                    exchange->response.body() = body;
                    exchange->response.prepare_payload();
                    http::async_write(exchange->socket, exchange->response, [exchange](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        exchange->socket.shutdown(tcp::socket::shutdown_both, ignored);
                    });
                });
            accept();
        });
    }

    tcp::acceptor m_acceptor;
    unsigned short m_port { m_acceptor.local_endpoint().port() };
    int m_requests { 0 };
};

class WebDirectoryTest : public ::testing::Test {
protected:
    // The directory's answer, running the loop until it comes (bounded).
    std::optional<AdmissionAnswer> answer(const std::string& account = "7")
    {
        std::optional<AdmissionAnswer> got;
        directory.check({ "token", account, "1" }, [&](const AdmissionAnswer& a) { got = a; });
        for (int turn = 0; turn < 200 && !got; ++turn) {
            io.restart();
            io.run_for(std::chrono::milliseconds(25));
        }
        return got;
    }

    net::io_context io;
    Responder web { io };
    test::ManualTime time;
    WebDirectoryOptions options { .baseUrl = "http://127.0.0.1:" + std::to_string(web.port()) + "/",
        .fresh = std::chrono::seconds(10),
        .stale = std::chrono::minutes(10) };
    WebDirectory directory { io, options, [](const std::string&) {}, {}, time.clock() };
};

TEST_F(WebDirectoryTest, AnAnswerIsReusedWhileFreshAndAskedAgainAfter)
{
    auto first = answer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->verdict, Verdict::Admitted);
    EXPECT_EQ(first->role, "admin");
    EXPECT_EQ(first->roomname, "Lobby");
    EXPECT_EQ(web.requests(), 1);

    time.advance(std::chrono::milliseconds(9999));
    ASSERT_TRUE(answer());
    EXPECT_EQ(web.requests(), 1) << "still fresh: no question";
    ASSERT_TRUE(answer("8"));
    EXPECT_EQ(web.requests(), 2) << "another account is another question";

    web.body = "status=banned";
    time.advance(std::chrono::milliseconds(1));
    auto later = answer();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->verdict, Verdict::Banned) << "asked again once no longer fresh";
    EXPECT_EQ(web.requests(), 3);
}

TEST_F(WebDirectoryTest, WithoutTheServiceAnAnswerHoldsUntilItIsStale)
{
    ASSERT_TRUE(answer());
    web.close();

    time.advance(std::chrono::minutes(9));
    auto held = answer();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->verdict, Verdict::Admitted) << "nine minutes old, not yet stale";
    EXPECT_EQ(held->role, "admin");

    time.advance(std::chrono::minutes(1));
    auto gone = answer();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->verdict, Verdict::Unreachable) << "ten minutes old: stale";

    auto unknown = answer("8");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->verdict, Verdict::Unreachable) << "never answered, nothing to hold";
}

} // namespace
} // namespace quillo::conference

namespace quillo::conference::test {
namespace {

TEST(WebRepliesTest, BanRelationsAndRoomSwitchesAreReadOnlyWhole)
{
    std::string many;
    for (std::size_t i = 0; i <= kMaxBanRelations; ++i)
        many += (i ? "%2C" : "") + std::to_string(i + 1);
    struct Case {
        const char* what;
        std::string body;
        bool known;
        std::vector<std::string> bans;
    };
    const Case cases[] = {
        { "none", "status=ok&bans=&bansknown=1", true, {} },
        { "some", "status=ok&bans=3%2C12&bansknown=1&roomvideo=1", true, { "3", "12" } },
        { "too many for the service", "status=ok&bans=&bansknown=0", false, {} },
        { "an empty id", "status=ok&bans=3%2C%2C4", false, {} },
        { "not an id", "status=ok&bans=3%2Cx", false, {} },
        { "more than it may hold", "status=ok&bans=" + many, false, {} },
        { "an older service that says nothing", "status=ok", true, {} },
    };
    for (const Case& c : cases) {
        const auto answer = decodeAdmissionAnswer(c.body);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->bansKnown, c.known) << c.what;
        EXPECT_EQ(answer->bans, c.bans) << c.what;
    }
    EXPECT_TRUE(decodeAdmissionAnswer("status=ok&roomvideo=1")->roomVideo);
    EXPECT_FALSE(decodeAdmissionAnswer("status=ok&roomvideo=yes")->roomVideo);

    const auto switches = decodeRoomSwitches("status=ok&last=17&room0=5&video0=1&room1=1&video1=0&room2=8&video2=2&cant=3");
    ASSERT_TRUE(switches);
    EXPECT_EQ(switches->last, 17);
    EXPECT_EQ(switches->rooms, (std::vector<std::pair<std::string, bool>> { { "5", true }, { "1", false } }));
    for (const char* bad : { "status=denied", "status=ok&last=-1&cant=0", "status=ok&last=x&cant=0", "status=ok&cant=0", "" })
        EXPECT_FALSE(decodeRoomSwitches(bad)) << bad;
}

} // namespace
} // namespace quillo::conference::test
