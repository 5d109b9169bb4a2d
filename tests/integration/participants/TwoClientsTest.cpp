// Two whole clients — the shell with the real room components on the Qt platform (offscreen),
// synthetic camera and microphone — on the real quillo-web and quillo-conference: they meet in
// the room, anna calls bobby with the call button of her room-user panel, each partner window
// shows the other's live pictures, anna hangs up with the same button, bobby leaves.

#include "display/Stage.h"
#include "display/TextField.h"
#include "media/FrameStamp.h"
#include "menubar/QuilloMenueBar.h"
#include "model/QuilloEvent.h"
#include "room/QuilloUserController.h"
#include "shell/QuilloApp.h"
#include "shell/RoomView.h"
#include "support/qt/AppClient.h"
#include "support/qt/QtTestApplication.h"
#include "support/servers/RoomServers.h"
#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using test::UiDriver;

using Servers = test::RoomServers;

// A whole client that holds calls: logging in waits for the participants controller.
class Client : public test::AppClient {
public:
    Client(const std::string& service, const QString& settingsFolder)
        : AppClient({ .service = service, .settingsFolder = settingsFolder })
    {
    }

    void logIn(const std::string& name)
    {
        AppClient::logIn(name);
        ASSERT_TRUE(test::waitUntil([this] { return controller() != nullptr; })) << name << " never got into the room";
    }
    QuilloUserController* controller() const
    {
        const RoomView* view = app().roomView();
        return view ? dynamic_cast<QuilloUserController*>(view->controller().get()) : nullptr;
    }
    MenuBar& menuBar() const { return *app().roomView()->menuBar(); }
    QuilloMenueBar& bar() const { return dynamic_cast<QuilloMenueBar&>(menuBar()); }
    // Opens the room-user panel from the chat board and chooses `who` there as a finger does:
    // a press held until the row lights up, then the release.
    void chooseInRoomUsers(const std::string& who)
    {
        ui.tap("room_users_btn");
        // A list update rebuilds the list under the finger; a few tries bound that.
        for (int attempt = 0; attempt < 5 && ui.text("ContactUserName") != who; ++attempt) {
            TouchList* list = nullptr;
            ASSERT_TRUE(test::waitUntil([&] {
                list = bar().touchList();
                return list && list->numItems() == 1 && list->itemAt(0)->username() == who && list->indicatorOpacity() == 0;
            })) << "no settled room-user panel listing "
                << who;
            DisplayObject& row = list->rowAt(0)->rowView();
            const Point centre = row.localToGlobal({ row.width() / 2, std::min(row.height(), 96.0) / 2 });
            ui.stage().pointerDown(centre.x, centre.y);
            test::waitUntil([&] { return bar().touchList() != list || !list->tapEnabled(); });
            ui.stage().pointerUp(centre.x, centre.y);
        }
        ASSERT_TRUE(test::waitUntil([&] { return ui.isShown("anruff_btn") && ui.text("ContactUserName") == who; }))
            << "choosing " << who << " shows no call button";
    }
    int callButtonFrame() const
    {
        auto button = std::dynamic_pointer_cast<Container>(ui.find("anruff_btn"));
        return button ? button->currentFrame() : 0;
    }
    // The newest frame counter the partner window shows, or nothing.
    std::optional<std::uint32_t> partnerStamp(const std::string& partner) const
    {
        auto window = controller() ? controller()->window(partner) : nullptr;
        auto frame = window ? window->picture().currentFrame() : nullptr;
        auto stamp = frame ? media::readStamp(*frame) : std::nullopt;
        return stamp ? std::optional<std::uint32_t>(stamp->counter) : std::nullopt;
    }
    bool lists(std::size_t count) const { return controller() && controller()->userList()->size() == count; }
    bool free(const std::string& who) const
    {
        auto user = controller() ? controller()->userList()->byName(who) : nullptr;
        return user && user->onlineStatus;
    }
    bool busy(const std::string& who) const
    {
        auto user = controller() ? controller()->userList()->byName(who) : nullptr;
        return user && !user->onlineStatus;
    }
};

class TwoClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQtApplication(); }
    QString folder(const std::string& who) const { return m_settings.path() + "/" + QString::fromStdString(who); }

    Servers servers;
    QTemporaryDir m_settings;
};

TEST_F(TwoClients, MeetCallSeeEachOtherHangUpAndLeave)
{
    servers.registerUser("anna");
    servers.registerUser("bobby");
    Client anna(servers.web->url(), folder("anna"));
    anna.logIn("anna");
    ASSERT_TRUE(test::waitUntil([&] { return anna.lists(1); }));
    EXPECT_TRUE(anna.ui.isShown("anna")); // her own window
    EXPECT_EQ(anna.ui.text("username_txt"), "anna");

    Client bobby(servers.web->url(), folder("bobby"));
    bobby.logIn("bobby");
    // Bobby's arrival reaches anna's list, with the server's presence values.
    ASSERT_TRUE(test::waitUntil([&] { return anna.lists(2) && bobby.lists(2); }));
    EXPECT_TRUE(test::waitUntil([&] { return anna.free("bobby") && bobby.free("anna"); }));

    // Both switch their cameras on; anna calls bobby.
    anna.ui.tap("camera_btn");
    bobby.ui.tap("camera_btn");
    anna.chooseInRoomUsers("bobby");
    EXPECT_EQ(anna.callButtonFrame(), 1);
    anna.ui.tap("anruff_btn");
    EXPECT_EQ(anna.callButtonFrame(), 2) << "calling: the button hangs up";
    EXPECT_TRUE(anna.bar().waitingForAnswer());
    // Anna's panel is still open while she waits; bobby has none, so he rings.
    ASSERT_TRUE(test::waitUntil([&] { return bobby.ui.isShown("call_acsepted_btn"); })) << "bobby's phone never rang";
    EXPECT_EQ(bobby.ui.text("call_txt"), "YOU HAVE A CALL");
    EXPECT_EQ(bobby.ui.text("call_user_txt"), "anna IS CALLING");
    bobby.ui.tap("call_acsepted_btn");

    // Both are in the call, each partner window shows the other's live, advancing pictures.
    ASSERT_TRUE(test::waitUntil([&] { return anna.controller()->inGesprech() && bobby.controller()->inGesprech(); }));
    std::optional<std::uint32_t> atAnna, atBobby;
    ASSERT_TRUE(test::waitUntil([&] {
        atAnna = anna.partnerStamp("bobby");
        atBobby = bobby.partnerStamp("anna");
        return atAnna && atBobby;
    })) << "no partner pictures";
    EXPECT_TRUE(test::waitUntil([&] {
        auto a = anna.partnerStamp("bobby");
        auto b = bobby.partnerStamp("anna");
        return a && b && *a > *atAnna && *b > *atBobby;
    })) << "the partner pictures do not move";
    EXPECT_TRUE(test::waitUntil([&] { return anna.busy("bobby") && bobby.busy("anna"); }));

    EXPECT_FALSE(anna.bar().waitingForAnswer()) << "the answer ends the wait";
    EXPECT_EQ(anna.bar().panel(), nullptr) << "the answer closes the panel";

    // Anna hangs up with the call button, in hang-up mode while she is busy: both windows go,
    // both are free again.
    anna.chooseInRoomUsers("bobby");
    ASSERT_TRUE(test::waitUntil([&] { return anna.callButtonFrame() == 2; }));
    anna.ui.tap("anruff_btn");
    EXPECT_EQ(anna.callButtonFrame(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !anna.controller()->inGesprech() && !bobby.controller()->inGesprech(); }));
    EXPECT_FALSE(anna.ui.isShown("bobby"));
    EXPECT_FALSE(bobby.ui.isShown("anna"));
    EXPECT_TRUE(test::waitUntil([&] { return anna.free("bobby") && bobby.free("anna"); }));
    EXPECT_TRUE(anna.ui.isShown("anna"));
}

TEST_F(TwoClients, AClientThatDiesLeavesTheOthersListAndCallWindow)
{
    servers.registerUser("anna");
    servers.registerUser("bobby");
    Client anna(servers.web->url(), folder("anna"));
    anna.logIn("anna");
    auto bobby = std::make_unique<Client>(servers.web->url(), folder("bobby"));
    bobby->logIn("bobby");
    ASSERT_TRUE(test::waitUntil([&] { return anna.lists(2) && bobby->lists(2); }));
    const std::string bobbyId = anna.controller()->userList()->byName("bobby")->id;
    anna.menuBar().dispatchEvent(
        QuilloEvent(QuilloEvent::REQUEST_PRIVAT_CALL_USER, Record { { "fromUser", "anna" }, { "receiver", bobbyId } }));
    ASSERT_TRUE(test::waitUntil([&] { return bobby->ui.isShown("call_acsepted_btn"); }));
    bobby->ui.tap("call_acsepted_btn");
    ASSERT_TRUE(test::waitUntil([&] { return anna.controller()->window("bobby") != nullptr; }));

    bobby.reset(); // the whole client goes at once: no goodbye
    ASSERT_TRUE(test::waitUntil([&] { return anna.lists(1); }));
    EXPECT_FALSE(anna.controller()->window("bobby"));
    EXPECT_FALSE(anna.ui.isShown("bobby"));
    EXPECT_FALSE(anna.controller()->inGesprech());
}

} // namespace
} // namespace quillo
