// The screens with the program's own components on the fake platform, at a phone, a desktop
// window, a phone turned sideways and a tablet on its side: every part lies on the stage, no two
// parts overlap, every control is the topmost object at its centre, the video row's halves end
// together and the room's ground lies under the whole screen.

#include "shell/QuilloApp.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "model/RoomScreen.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

using test::FakePlatform;

const std::string kConfig = "http://svc/xml/data.xml";
const std::string kLogin = "http://svc/api/login";

struct Screen {
    double width;
    double height;
};
const Screen kScreens[] = { { 480, 800 }, { 1280, 800 }, { 800, 480 }, { 1024, 768 } };

struct Part {
    std::string name;
    Rect bounds;
};

std::string describe(const Rect& r)
{
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " × "
        + std::to_string(r.height) + ")";
}

// A tolerance for parts that only touch along an edge.
constexpr double kEdge = 0.5;

bool overlap(const Rect& a, const Rect& b)
{
    return a.x + kEdge < b.right() && b.x + kEdge < a.right() && a.y + kEdge < b.bottom() && b.y + kEdge < a.bottom();
}

void expectOnStageAndApart(const std::vector<Part>& parts, const Screen& screen)
{
    for (const Part& part : parts) {
        const Rect& r = part.bounds;
        EXPECT_FALSE(r.isEmpty()) << part.name;
        EXPECT_TRUE(r.x >= -kEdge && r.y >= -kEdge && r.right() <= screen.width + kEdge && r.bottom() <= screen.height + kEdge)
            << part.name << " " << describe(r) << " leaves the stage";
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(overlap(parts[i].bounds, parts[j].bounds))
                << parts[i].name << " " << describe(parts[i].bounds) << " overlaps " << parts[j].name << " "
                << describe(parts[j].bounds);
}

class ScreenParts : public ::testing::TestWithParam<Screen> {
protected:
    void launch()
    {
        app.start();
        fake.clock.advance(40);
        fake.http.last("http://svc/connections/loadroom.php")->complete("status=ok&id=1&type=0&owner=owner&roomname=Lobby");
        fake.http.last(kConfig)->complete("<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + kLogin + "\"/>");
    }
    void enter()
    {
        launch();
        fake.http.reply(kLogin, "status=ok&id=42&token=t.anna");
        ui.type("username_txt", "anna");
        ui.type("password_txt", "secret");
        ui.tap("login_btn");
        fake.clock.advance(0);
        fake.conference.last()->fireStatus("NetConnection.Connect.Success");
        ASSERT_TRUE(app.roomView());
        // The server answers the presence report; the first participant list names the own
        // user and the own video window comes up.
        fake.conference.last()->invokeClient("changeProfil", {});
        auto calls = fake.conference.last()->callsNamed("getUserList");
        ASSERT_FALSE(calls.empty());
        ASSERT_TRUE(calls.back().responder && calls.back().responder->result);
        calls.back().responder->result(Record { { "u1",
            Record { { "id", "42" }, { "pseudo", "anna" }, { "role", "false" }, { "webcam", "true" }, { "audio", "true" },
                { "onlineStatus", "true" }, { "streamrotation", "true" }, { "room", "1" }, { "roomtype", "0" },
                { "roomname", "Lobby" }, { "roomowner", "owner" }, { "roomdescription", "Main" }, { "PeerID", "peer-42" } } } });
        ASSERT_TRUE(ui.find("anna"));
    }
    Rect bounds(const std::string& path) const
    {
        auto object = ui.find(path);
        EXPECT_TRUE(object) << path << " is not shown";
        return object ? object->getBounds(nullptr) : Rect {};
    }
    // The control is what a tap at its centre reaches.
    void expectTappable(const std::string& path)
    {
        auto control = ui.find(path);
        ASSERT_TRUE(control) << path;
        Rect r = control->getBounds(nullptr);
        auto hit = fake.stage->hitTest({ r.x + r.width / 2, r.y + r.height / 2 });
        bool reached = false;
        for (const DisplayObject* at = hit.get(); at; at = at->parent())
            reached = reached || at == control.get();
        EXPECT_TRUE(reached) << "a tap on " << path << " hits " << test::UiDriver::pathOf(hit.get());
    }
    static QuilloApp::Options options()
    {
        QuilloApp::Options options;
        options.serviceBase = "http://svc/";
        return options;
    }

    FakePlatform fake { GetParam().width, GetParam().height };
    QuilloApp app { fake.platform(), options() };
    test::UiDriver ui { *fake.stage };
};

TEST_P(ScreenParts, TheRoomsPartsShareTheScreenWithoutCoveringEachOther)
{
    enter();
    const Screen screen = GetParam();
    auto check = [&](const char* moment) {
        SCOPED_TRACE(moment);
        ASSERT_FALSE(fake.ads.banners().empty());
        const auto banner = fake.ads.banners().back();
        // On a phone with no picture shown the video row is the compact strip.
        const bool compact = !RoomScreen::of(screen.width, screen.height).wide;
        std::vector<Part> parts {
            { "chat header", bounds("chat_board.header_mc") },
            { "chat messages", bounds("chat_board.scroller_mc") },
            { "chat footer", bounds("chat_board.footer") },
            { "banner", { banner.x, banner.y, RoomScreen::kBannerWidth, RoomScreen::kBannerHeight } },
        };
        if (compact) {
            parts.push_back({ "compact video row", bounds("compact_row") });
            EXPECT_FALSE(ui.find("anna.videos_bg"));
            EXPECT_FALSE(ui.find("VideoLayoutPartner"));
        } else {
            // The video row: the drawn part of the own window, and the partner's half.
            parts.push_back({ "own video window", bounds("anna.videos_bg") });
            parts.push_back({ "partner frame", bounds("VideoLayoutPartner") });
        }
        for (const char* button : { "contact_btn", "searchUser_btn", "rooms_btn", "banned_users_btn", "invite_btn" })
            parts.push_back({ button, bounds(button) });
        expectOnStageAndApart(parts, screen);

        for (const char* control : { "room_wall_btn", "public_chat_btn", "privat_chat_btn", "room_users_btn", "send_btn",
                 "inputField", "language_btn", "roomTxt", "chatWhoTxt", "contact_btn", "searchUser_btn", "rooms_btn",
                 "banned_users_btn", "invite_btn", "anna.camera_btn" })
            expectTappable(control);

        // A wide screen is used: the board reaches the right edge.
        EXPECT_NEAR(bounds("chat_board.header_mc").right(), screen.width, 1);

        if (compact) {
            // The strip spans the column, and the board starts right below it.
            const Rect strip = bounds("compact_row");
            EXPECT_NEAR(strip.width, RoomScreen::of(screen.width, screen.height).videoWidth, kEdge);
            EXPECT_NEAR(bounds("chat_board.header_mc").y, strip.bottom(), kEdge);
            EXPECT_GE(bounds("anna.camera_btn").width, 44);
            EXPECT_GE(bounds("anna.camera_btn").height, 44);
        } else {
            // The partner's half of the video row ends with the own window and its name band.
            const Rect own = bounds("anna.videos_bg");
            EXPECT_NEAR(bounds("VideoLayoutPartner").bottom(), own.bottom(), kEdge);
            EXPECT_NEAR(bounds("VideoLayoutPartner").right(), RoomScreen::of(screen.width, screen.height).videoWidth, kEdge);
        }

        // Whatever the parts leave between them is the room's ground, under everything.
        auto ground = ui.find("room_ground");
        ASSERT_TRUE(ground);
        EXPECT_EQ(fake.stage->childIndex(*ground), 0);
        const Rect under = ground->getBounds(nullptr);
        EXPECT_NEAR(under.x, 0, 1e-6);
        EXPECT_NEAR(under.y, 0, 1e-6);
        EXPECT_NEAR(under.width, screen.width, 1e-6);
        EXPECT_NEAR(under.height, screen.height, 1e-6);
    };
    check("in the room");
    // A window dragged to another shape and back (or a phone turned) is laid out anew.
    fake.stage->resize(screen.height, screen.width);
    fake.stage->resize(screen.width, screen.height);
    check("after turning the screen and back");

    // An incoming call covers the whole screen, its panel on it and its buttons within reach.
    fake.conference.last()->invokeClient("receivePrivate_request_call", { "bob" });
    const Rect cover = bounds("youHaveCall.call_background");
    EXPECT_NEAR(cover.x, 0, 1e-6);
    EXPECT_NEAR(cover.y, 0, 1e-6);
    EXPECT_NEAR(cover.width, screen.width, 1);
    EXPECT_NEAR(cover.height, screen.height, 1);
    expectOnStageAndApart({ { "call panel", bounds("youHaveCall.call_win_panel") } }, screen);
    expectTappable("call_acsepted_btn");
    expectTappable("call_not_acsepted_btn");
}

TEST_P(ScreenParts, TheBackgroundsBrandStaysClearOfTheLoginAndRegistrationScreens)
{
    launch();
    const Screen screen = GetParam();
    auto check = [&](const char* moment, const DisplayObject& form) {
        SCOPED_TRACE(moment);
        std::vector<Part> parts { { form.name(), form.getBounds(nullptr) } };
        for (const char* piece : { "HG.content.logo", "HG.content.title_txt", "HG.content.tagline_txt" }) {
            if (auto shown = ui.find(piece))
                parts.push_back({ piece, shown->getBounds(nullptr) });
        }
        expectOnStageAndApart(parts, screen);
        // A tall screen has room for the brand below the form.
        if (screen.height > 1.5 * screen.width) {
            EXPECT_EQ(parts.size(), 4u);
        }
        EXPECT_NEAR(app.background()->width(), screen.width, 1e-6);
        EXPECT_NEAR(app.background()->height(), screen.height, 1e-6);
    };
    check("at start", *app.login());
    fake.stage->resize(screen.height, screen.width);
    fake.stage->resize(screen.width, screen.height);
    check("after turning the screen and back", *app.login());
    ui.tap("create_account_btn");
    ASSERT_TRUE(app.registerScreen());
    check("registering", *app.registerScreen());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenParts, ::testing::ValuesIn(kScreens), [](const auto& size) {
    return std::to_string(static_cast<int>(size.param.width)) + "x" + std::to_string(static_cast<int>(size.param.height));
});

} // namespace
} // namespace quillo
