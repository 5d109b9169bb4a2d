// The Qt platform services against small local peers: HTTP replies of every kind, documents,
// settings files, the credential service (or its absence), interfaces, launch parameters.

#include "support/qt/QtTestApplication.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/TextMetrics.h"
#include "model/RoomScreen.h"
#include "qt/HouseAds.h"
#include "qt/QtCredentials.h"
#include "qt/QtHttp.h"
#include "qt/QtLifecycle.h"
#include "qt/QtNetwork.h"
#include "qt/QtSettings.h"
#include "qt/QtTextMetrics.h"
#include "platform/PugiXml.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace quillo {
namespace {

using namespace std::chrono_literals;

// Answers each request with the canned reply for its path, then closes the connection.
class CannedServer {
public:
    // The server lives in the same thread and event loop as the client under test, so it accepts
    // and answers only while a test runs the loop, as await does.
    CannedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A request can arrive in pieces. Each socket has its own buffer, which the
                // readyRead handler keeps alive between calls.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    QByteArray head = buffer->left(end);
                    // A request without a Content-Length header counts as having no body and is
                    // complete at the blank line.
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n')) {
                        // 15 is the length of "content-length:". Splitting at the line feed leaves
                        // a carriage return at the end of the line, which trimmed() removes before
                        // the number is read.
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a body of
                    // 20, nothing is answered until 124 bytes are there; the next readyRead tries
                    // again.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Stored before the reply is written, so a test that has its reply also finds
                    // the request here. Each request replaces the one before, so after a redirect
                    // this is the second.
                    lastRequest = *buffer;
                    // The head begins like "GET /ok HTTP/1.1", so the second word is the path.
                    QByteArray path = head.split(' ').value(1);
                    socket->write(reply(path, buffer->mid(end + 4, length)));
                    // The socket closes only after the pending reply has been written, and its
                    // disconnected signal then deletes it.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // The path is appended as it stands and so has to start with a slash.
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path; }

    QByteArray lastRequest;

private:
    // extra holds whole header lines, each with its own line end, because the blank line that ends
    // the head follows directly.
    static QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }
    // The two error replies carry "status=ok" as their body, so a client that looked at the body
    // and not at the HTTP status would be caught.
    QByteArray reply(const QByteArray& path, const QByteArray& body) const
    {
        if (path == "/ok")
            return response(200, "a=1");
        if (path == "/echo")
            return response(200, body);
        if (path == "/error")
            return response(500, "status=ok");
        if (path == "/missing")
            return response(404, "status=ok");
        // One byte over the limit is the smallest reply that has to be refused.
        if (path == "/huge")
            return response(200, QByteArray(QtHttp::kMaxReplyBytes + 1, 'a'));
        // The target is relative, so the client has to resolve it against the address it asked
        // for.
        if (path == "/redirect")
            return response(302, "", "Location: /ok\r\n");
        // Any other path, "/garbage" among them, gets bytes without an HTTP status line.
        return "this is not HTTP at all\r\n\r\n";
    }

    QTcpServer m_server;
};

// done tells a request that never reported from one that failed: the first leaves it false, the
// second sets it and leaves ok false.
struct Outcome {
    bool done { false };
    bool ok { false };
    std::string body;
    int status { 0 };
};

// Runs a request to its end and reports how it ended.
Outcome await(const std::shared_ptr<HttpRequest>& request, bool* synchronous = nullptr)
{
    // Shared with both listeners, so the result stays valid for as long as either of them is
    // registered.
    auto outcome = std::make_shared<Outcome>();
    Subscriptions subscriptions;
    subscriptions += request->addEventListener(HttpRequest::COMPLETE, [outcome, request](const Event&) {
        *outcome = { true, true, request->body(), request->status() };
    });
    subscriptions += request->addEventListener(HttpRequest::IO_ERROR, [outcome, request](const Event&) {
        *outcome = { true, false, request->body(), request->status() };
    });
    // Read before the event loop runs. True would mean that a listener was called while it was
    // being added; a request has to report later, or a caller that subscribes after starting it
    // could miss the event.
    if (synchronous)
        *synchronous = outcome->done;
    // The result of the wait is not used, because done in the returned outcome already says
    // whether the request ended within the 20 seconds.
    test::waitUntil([outcome] { return outcome->done; }, 20s);
    return *outcome;
}

class QtServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }
};

// A failed request must hand on an empty body even where the server sent one, as "/error" and
// "/missing" do.
TEST_F(QtServicesTest, HttpRepliesOfEveryKind)
{
    CannedServer server;
    QtHttp http;
    struct Case {
        const char* path;
        bool ok;
        const char* body;
    };
    const Case cases[] = {
        { "/ok", true, "a=1" },
        { "/redirect", true, "a=1" },
        { "/error", false, "" },
        { "/missing", false, "" },
        { "/huge", false, "" },
        { "/garbage", false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as true, so the check below can pass only if await has written to it.
        bool synchronous = true;
        Outcome outcome = await(http.download(server.url(c.path)), &synchronous);
        EXPECT_FALSE(synchronous);
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.body, c.body);
    }
}

TEST_F(QtServicesTest, FormPostsAreEncodedWithTheSharedCodec)
{
    CannedServer server;
    QtHttp http;
    // A space becomes "+", and "&", "=" and "%" become %26, %3D and %25, so a value cannot be
    // taken for a separator. The expected text also fixes the order of the fields, which is not
    // alphabetical.
    Outcome outcome = await(http.postForm(server.url("/echo"), { { "pseudo", "anna b" }, { "pass", "p&=%" } }));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.body, "pseudo=anna+b&pass=p%26%3D%25");
    EXPECT_TRUE(server.lastRequest.startsWith("POST /echo "));
    // Header names may come in any case, so the request is put into lower case before the search.
    EXPECT_TRUE(server.lastRequest.toLower().contains("content-type: application/x-www-form-urlencoded"));
}

// Every bad address has to fail as a lost connection does: a request object comes back and
// IO_ERROR follows from the event loop, so callers need no second way of handling errors.
TEST_F(QtServicesTest, AddressesThatGoNowhereFailFromTheEventLoop)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    std::string unreachable = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/x";
    closed.close();
    QtHttp http;
    // A refused connection, an empty address, two schemes other than HTTP, and text that is no
    // address.
    for (const std::string& url : { unreachable, std::string(), std::string("file:///etc/passwd"),
             std::string("ftp://127.0.0.1/x"), std::string("not a url") }) {
        SCOPED_TRACE(url);
        bool synchronous = true;
        Outcome outcome = await(http.postForm(url, { { "a", "1" } }), &synchronous);
        EXPECT_FALSE(synchronous);
        EXPECT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.ok);
    }
}

TEST_F(QtServicesTest, XmlReadsRootAttributesAndChildCounts)
{
    PugiXml xml;
    // "&amp;" has to come back as "&". The two covers are separated by another element and still
    // count as 2, so the count goes by name and not by neighbourhood.
    auto root = xml.parseRoot("<?xml version=\"1.0\"?><data rtmp=\"rtmp://h/a\" logURL=\"a&amp;b\"><cover/><x/><cover/></data>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "data");
    ASSERT_EQ(root->attributes.size(), 2u);
    EXPECT_EQ(*root->attribute("logURL"), "a&b");
    EXPECT_EQ(root->attribute("nothing"), nullptr);
    EXPECT_EQ(root->childCounts.at("cover"), 2);
    // None of these may give a root: empty or plain text, an unclosed element, a wrong end tag, a
    // repeated attribute, and a form-encoded reply.
    for (const char* bad : { "", "plain text", "<a>", "<a></b>", "<a x=\"1\" x=\"2\"/>", "status=ok&cant=1" })
        EXPECT_FALSE(xml.parseRoot(bad)) << bad;
    // An entity that would fetch a file is not expanded.
    auto entity = xml.parseRoot("<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><d a=\"&e;\"/>");
    // The parser may refuse such a document or accept it; only an accepted one has an attribute to
    // look into.
    if (entity)
        EXPECT_EQ(entity->attribute("a")->find("root:"), std::string::npos);
}

TEST_F(QtServicesTest, SettingsSurviveInTheirStore)
{
    QTemporaryDir dir;
    {
        // This object is destroyed at the end of the block, so the second one has to read the
        // value from the folder and cannot rely on memory.
        QtSettings settings(dir.path());
        EXPECT_FALSE(settings.value("VideoCallSettings", "user"));
        // The last two bytes are one non-ASCII letter in UTF-8, which must come back byte for
        // byte.
        EXPECT_TRUE(settings.setValue("VideoCallSettings", "user", "anna \xC3\xA4"));
    }
    QtSettings again(dir.path());
    EXPECT_EQ(again.value("VideoCallSettings", "user"), "anna \xC3\xA4");
    // The store's name is part of the key: the same "user" in another store has no value.
    EXPECT_FALSE(again.value("OtherStore", "user"));
}

// Passes with or without a credential service on the machine, because the outcome of the write
// decides what the read has to give.
TEST_F(QtServicesTest, TheCredentialServiceAnswersOrFailsButNeverHangs)
{
    QtCredentials credentials;
    std::optional<bool> written;
    credentials.write("QuilloTest", "anna", "secret", [&](bool ok) { written = ok; });
    // The wait is three seconds longer than the class's own limit, so giving up arrives as an
    // answer of false before the test loses patience.
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }, std::chrono::milliseconds(QtCredentials::kGiveUpMs + 3000)));
    bool read = false;
    // A flag of its own is needed because an empty secret is a valid answer and would look the
    // same as no answer yet.
    std::optional<std::string> secret;
    credentials.read("QuilloTest", "anna", [&](std::optional<std::string> value) {
        read = true;
        secret = value;
    });
    ASSERT_TRUE(test::waitUntil([&] { return read; }, std::chrono::milliseconds(QtCredentials::kGiveUpMs + 3000)));
    if (*written)
        EXPECT_EQ(secret, "secret");
    else
        EXPECT_FALSE(secret);
}

TEST_F(QtServicesTest, InterfacesHaveNamesAndLoopbackHasNoAddress)
{
    QtNetwork network;
    auto interfaces = network.interfaces();
    ASSERT_FALSE(interfaces.empty());
    for (const auto& interface : interfaces) {
        EXPECT_FALSE(interface.name.empty());
        // The loopback interface is called "lo" only on some systems; elsewhere this check is
        // passed over and the one below still applies.
        if (interface.name == "lo")
            EXPECT_EQ(interface.hardwareAddress, "");
        // Linux reports an all-zero address for loopback. It identifies no hardware, so it has to
        // be left out for every interface.
        EXPECT_NE(interface.hardwareAddress, "00:00:00:00:00:00");
    }
}

TEST_F(QtServicesTest, LaunchParametersAndArchitecture)
{
    QtLifecycle launched({ { "roomid", "7" } }, "ARM");
    EXPECT_EQ(launched.launchParameters(), (std::map<std::string, std::string> { { "roomid", "7" } }));
    EXPECT_EQ(launched.cpuArchitecture(), "ARM"); // the override, whatever the machine
    // "arm64" and "arm" both become "ARM", while "x86_64" passes through unchanged.
    EXPECT_EQ(QtLifecycle::architectureName("arm64"), "ARM");
    EXPECT_EQ(QtLifecycle::architectureName("arm"), "ARM");
    EXPECT_EQ(QtLifecycle::architectureName("x86_64"), "x86_64");
    // Without an override the value depends on the machine, so the test can only ask that there is
    // one.
    QtLifecycle lifecycle;
    EXPECT_FALSE(lifecycle.cpuArchitecture().empty());
    lifecycle.setKeepAwake(true); // best effort: nothing to check where no screensaver answers
    lifecycle.setKeepAwake(false);
}

TEST_F(QtServicesTest, TheHouseBannerSitsWhereAsked)
{
    auto stage = std::make_shared<Stage>(480, 800);
    HouseAds ads(*stage);
    EXPECT_TRUE(ads.supported());
    ads.setChildDirected(true);
    ads.setUnitIds("one", "two");
    ads.showBanner(30, 690);
    ASSERT_TRUE(ads.banner());
    EXPECT_EQ(ads.banner()->stage(), stage.get());
    EXPECT_DOUBLE_EQ(ads.banner()->x(), 30);
    EXPECT_DOUBLE_EQ(ads.banner()->y(), 690);
    EXPECT_DOUBLE_EQ(ads.banner()->width(), HouseAds::kBannerWidth);
    EXPECT_EQ(stage->children().back(), ads.banner());
    EXPECT_EQ(ads.stageBanner(), ads.banner());

    // Shown again (the screen turned): moved, but left below what opened over it meanwhile.
    auto window = std::make_shared<Container>();
    stage->addChild(window);
    ads.showBanner(30, 370);
    EXPECT_DOUBLE_EQ(ads.banner()->y(), 370);
    EXPECT_EQ(stage->children().back(), window);
    // Two children, the banner and the window: the second call moved the existing banner and did
    // not add another.
    EXPECT_EQ(stage->numChildren(), 2u);
}

TEST_F(QtServicesTest, TheHouseBannersTextFitsInsideTheBanner)
{
    // With the fonts the window draws in, and with the even-width estimate of windowless runs.
    for (bool realFonts : { true, false }) {
        SCOPED_TRACE(realFonts ? "Qt fonts" : "estimate");
        // The metrics are shared by all text, and null selects the estimate. They are set before
        // the stage and banner are built, so the text is laid out with the metrics under test.
        setTextMetrics(realFonts ? std::make_shared<QtTextMetrics>() : nullptr);
        for (auto [width, height] : { std::pair { 480.0, 800.0 }, { 1280.0, 800.0 }, { 800.0, 480.0 } }) {
            auto stage = std::make_shared<Stage>(width, height);
            HouseAds ads(*stage);
            // The position is worked out from the bottom edge with the room screen's own
            // constants, so a change there is tested here as well.
            ads.showBanner(RoomScreen::kBannerX, height - RoomScreen::kBannerAboveBottom);
            auto text = ads.banner()->find<TextField>("house_banner_txt");
            ASSERT_TRUE(text);
            // Both rectangles are asked for in the same coordinates, so their edges can be
            // compared directly.
            const Rect banner = ads.banner()->getBounds(nullptr);
            const Rect box = text->getBounds(nullptr);
            EXPECT_GE(box.x, banner.x);
            EXPECT_GE(box.y, banner.y);
            EXPECT_LE(box.right(), banner.right());
            EXPECT_LE(box.bottom(), banner.bottom());
            EXPECT_LE(banner.bottom(), height);
            // Nothing of the text is cut off by its box: every line is as wide as fits.
            EXPECT_LE(text->textWidth() + 2 * TextField::kGutter, text->boxWidth() + 1e-9);
            EXPECT_LE(text->textHeight() + 2 * TextField::kGutter, text->boxHeight() + 1e-9);
            EXPECT_GE(text->numLines(), 1u);
            // Keeps the text from being made to fit by shrinking it below size 8.
            EXPECT_GE(text->fontSize(), 8);
        }
    }
    // Back to the estimate, so later tests do not measure with the fonts left over from this one.
    setTextMetrics(nullptr);
}

// Every fixed text of the screens before the room, drawn in the fonts the window uses, fits the
// box it is given: nothing is cut off at the design size, and the screens only ever scale whole.
TEST_F(QtServicesTest, TheTextsOfTheLoginScreensFitTheirBoxes)
{
    setTextMetrics(std::make_shared<QtTextMetrics>());
    // A std::function, because the walk has to call itself for nested containers. The file name is
    // passed along only for the failure messages.
    std::function<void(const Container&, const std::string&)> walk = [&](const Container& clip, const std::string& file) {
        for (const auto& child : clip.children()) {
            // Input fields are skipped because their text comes from the user, and empty fields
            // have nothing to measure.
            if (auto text = std::dynamic_pointer_cast<TextField>(child); text && !text->isInput() && !text->text().empty()) {
                EXPECT_LE(text->textWidth() + 2 * TextField::kGutter, text->boxWidth() + 0.5)
                    << file << " " << text->name() << " \"" << text->text() << "\"";
                EXPECT_LE(text->textHeight() + 2 * TextField::kGutter, text->boxHeight() + 0.5)
                    << file << " " << text->name() << " \"" << text->text() << "\"";
            }
            // Containers are searched at every depth, since a text may sit inside a nested clip.
            if (auto inner = std::dynamic_pointer_cast<Container>(child))
                walk(*inner, file);
        }
    };
    // The layouts are loaded without the app, so the texts checked are those the layouts contain
    // and not messages set while the app runs.
    for (const char* name : { "login", "register", "loading", "lost_connection", "hintergrund" })
        walk(*Layout::load(name).root(), name);
    setTextMetrics(nullptr);
}

} // namespace
} // namespace quillo
