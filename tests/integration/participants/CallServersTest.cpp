// A private call between two participants controllers through the real quillo-conference, with
// the synthetic camera: request, ring, accept, start, pictures both ways, hang-up.

#include "RoomClient.h"

#include "common/SecretFile.h"
#include "common/Token.h"
#include "display/VideoSurface.h"
#include "media/FrameStamp.h"
#include "support/client/UiDriver.h"
#include "support/servers/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Waits by running the event loop, because both clients live in this process and a plain sleep
// would keep their events from being handled.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    return runEventLoopUntil(done, limit, 2ms);
}

// The newest frame counter the picture shows, or nothing.
std::optional<std::uint32_t> stampOf(const VideoSurface& picture)
{
    // No frame yet and a frame without a readable stamp both give nothing, so callers can simply
    // poll until a counter appears.
    auto frame = picture.currentFrame();
    if (!frame)
        return std::nullopt;
    auto stamp = media::readStamp(*frame);
    return stamp ? std::optional<std::uint32_t>(stamp->counter) : std::nullopt;
}

class CallServers : public ::testing::Test {
protected:
    CallServers()
    {
        ensureQtApplication("participants_servers_test");
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/quillo-participants-call-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        // The secret exists before the server starts and the server is given the same file, so it
        // can verify the tokens that enter() signs.
        m_secret = loadOrCreateSecret(m_dir / "secret");
        m_conference = std::make_unique<ServerProcess>(QUILLO_CONFERENCE_BINARY,
            std::vector<std::string> {
                "--listen", "127.0.0.1:0", "--secret-file", (m_dir / "secret").string(), "--log-level", "warn" });
        m_rtmp = m_conference->url();
        while (m_rtmp.ends_with('/'))
            m_rtmp.pop_back();
    }
    ~CallServers() override
    {
        // The server is stopped before its folder goes. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        m_conference.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Signs a user in and returns the client even when entry failed: a fatal assertion cannot be
    // used in a function that returns a value, so callers check complete() themselves.
    std::unique_ptr<RoomClient> enter(const std::string& id, const std::string& name)
    {
        auto user = std::make_shared<QuilloUser>(id, name);
        // The peer id ends in the user id, 21 giving 02:00:00:00:00:21, so different ids keep the
        // peers apart.
        user->PeerID = "02:00:00:00:00:" + id;
        const auto expiry = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
        user->token = makeToken(m_secret, id, name, expiry);
        const RoomRecord room { { "id", "7" }, { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "roomname", "Studio" },
            { "description", "calls" } };
        auto client = std::make_unique<RoomClient>(shared.platform(), user, room, m_rtmp);
        // A lost connection ends the wait too, so a refused entry shows at once instead of after
        // ten seconds.
        EXPECT_TRUE(waitUntil([&] { return client->complete() || !client->lost.empty(); })) << name;
        return client;
    }

    // Clients use this platform and are locals of the test body, so they are gone before the
    // fixture stops the server and this member is destroyed.
    SharedPlatform shared;

private:
    std::filesystem::path m_dir;
    std::vector<unsigned char> m_secret;
    std::unique_ptr<ServerProcess> m_conference;
    std::string m_rtmp;
};

TEST_F(CallServers, AnnaCallsBobbyTheySeeEachOtherAndHangUp)
{
    auto anna = enter("21", "anna");
    auto bob = enter("22", "bobby");
    ASSERT_TRUE(anna->complete() && bob->complete());
    // Both lists must hold both users first, since the call and the later checks look the partner
    // up there.
    ASSERT_TRUE(waitUntil([&] { return anna->controller->userList()->size() == 2 && bob->controller->userList()->size() == 2; }));
    // Both turn their cameras on (the own window's button).
    anna->controller->window("anna")->onCameraButton();
    bob->controller->window("bobby")->onCameraButton();

    // Anna's menu bar places the call: busy, then the request.
    anna->user->onlineStatus = false;
    // The flag is set before the report, which is handed the user object. The request then names
    // the caller by name but the callee by id, here 22.
    reportPresence(&anna->connection(), *anna->user, PresenceCall::ChangeProfilGlobal);
    anna->connection().call("request_private_call", std::nullopt, { "anna", bob->user->id });
    // The request travels through the server, so the call window has to exist before its text is
    // read and its button tapped.
    ASSERT_TRUE(waitUntil([&] { return bob->controller->callWindow() != nullptr; }));
    UiDriver ui(*shared.stage);
    EXPECT_EQ(ui.text("call_user_txt"), "anna IS CALLING");
    ui.tap("call_acsepted_btn");

    ASSERT_TRUE(waitUntil([&] { return anna->controller->inGesprech() && bob->controller->inGesprech(); }));
    auto bobAtAnna = anna->controller->window("bobby");
    auto annaAtBob = bob->controller->window("anna");
    ASSERT_TRUE(bobAtAnna && annaAtBob);
    // Each partner window shows the other's live pictures: the synthetic camera's counter advances.
    std::optional<std::uint32_t> firstAtAnna, firstAtBob;
    // Both first counters must be present in the same pass, as they are the baseline for the next
    // wait.
    ASSERT_TRUE(waitUntil(
        [&] {
            firstAtAnna = stampOf(bobAtAnna->picture());
            firstAtBob = stampOf(annaAtBob->picture());
            return firstAtAnna && firstAtBob;
        },
        20s));
    // A first stamp proves only that one picture arrived. A frozen picture would keep its counter,
    // say 5, so both must rise strictly above their baseline.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto nowAtAnna = stampOf(bobAtAnna->picture());
            auto nowAtBob = stampOf(annaAtBob->picture());
            return nowAtAnna && nowAtBob && *nowAtAnna > *firstAtAnna && *nowAtBob > *firstAtBob;
        },
        20s));
    // Both are busy to everyone.
    ASSERT_TRUE(waitUntil([&] {
        // Each side is asked about the other's entry, which shows that the busy state crossed the
        // server and was not just set locally.
        auto a = bob->controller->userList()->byName("anna");
        auto b = anna->controller->userList()->byName("bobby");
        return a && b && !a->onlineStatus && !b->onlineStatus;
    }));

    // Anna hangs up (her menu bar's button).
    anna->controller->dispatchEvent(
        QuilloEvent(QuilloEvent::TELEPHON_CLOSE, Record { { "username", "bobby" }, { "fromUser", "anna" } }));
    // Only Anna hangs up, so Bobby's side leaving the call shows that the hang-up reached him.
    ASSERT_TRUE(waitUntil([&] { return !anna->controller->inGesprech() && !bob->controller->inGesprech(); }));
    EXPECT_FALSE(anna->controller->window("bobby"));
    EXPECT_FALSE(bob->controller->window("anna"));
    // Both are free again, as every list shows.
    EXPECT_TRUE(waitUntil([&] {
        // An entry missing from a list counts as not yet free, so the wait goes on instead of
        // dereferencing null.
        auto a = bob->controller->userList()->byName("anna");
        auto b = anna->controller->userList()->byName("bobby");
        return a && b && a->onlineStatus && b->onlineStatus;
    }));
    // A dropped connection could also end a call; empty loss records show that both clients stayed
    // connected throughout.
    EXPECT_TRUE(anna->lost.empty());
    EXPECT_TRUE(bob->lost.empty());
}

} // namespace
} // namespace quillo::test
