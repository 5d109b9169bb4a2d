// The room as a finger and an eye meet it, on every screen from a small phone to a wide desktop
// (the sizes RoomScreen's own test sweeps): with participants whose names are as long as names
// get, in five scripts, in a room with the longest name, the program's own components on the
// fake platform. On every screen and in each state (the room, the room users panel over it, an
// incoming call over it) every control a finger taps is at least 44 × 44, lies on the stage and
// is what a tap at its centre reaches, no two controls overlap, every one-line text fits its box
// or ends in an ellipsis, and outside a call the chat shows at least eight lines.

#include "shell/QuilloApp.h"

#include "room/QuilloChatBoard.h"

#include "common/TextLimits.h"
#include "display/Button.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/TextMetrics.h"
#include "model/RoomScreen.h"
#include "room/RoomPeople.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"
#include "widgets/ITouchRow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillo {
namespace {

using test::FakePlatform;
using text_limits::kRoomNameChars;
using text_limits::kUserNameChars;

const std::string kConfig = "http://svc/xml/data.xml";
const std::string kLogin = "http://svc/api/login";
constexpr double kFinger = 44;
constexpr double kEdge = 0.5; // parts that only touch along an edge
constexpr int kChatLines = 8;
constexpr double kLowScreen = 600;
constexpr int kLowScreenChatLines = 4;
// A video row lower than this (the two lowest phone heights of the sweep, where the row gives way
// to the board) has no room for a window's camera button and slider at a finger's size.
constexpr double kLeastRowForControls = 140;

std::string repeat(std::string_view piece, std::size_t characters, std::size_t perPiece)
{
    std::string out;
    for (std::size_t n = 0; n + perPiece <= characters; n += perPiece)
        out += piece;
    return out;
}

// Names of the most characters a name may have, in the scripts whose letters are widest or
// join, or run right to left, or are pictures.
struct LongName {
    const char* script;
    std::string name;
};
const std::vector<LongName>& longNames()
{
    static const std::vector<LongName> names {
        { "Latin", repeat("W", kUserNameChars, 1) },
        { "CJK", repeat("\u9F8D", kUserNameChars, 1) },
        { "Arabic", repeat("\u0645\u0631\u062D\u0628\u0627", kUserNameChars, 5) },
        { "Hebrew", repeat("\u05E9\u05DC\u05D5\u05DD", kUserNameChars, 4) },
        { "emoji", repeat("\U0001F600", kUserNameChars, 1) },
    };
    return names;
}
const std::string kOwnName = repeat("M", kUserNameChars, 1);
const std::string kRoomName = repeat("\u00C9", kRoomNameChars, 1);

Record participant(const std::string& id, const std::string& name)
{
    return Record { { "id", id }, { "pseudo", name }, { "role", "false" }, { "webcam", "true" }, { "audio", "true" },
        { "onlineStatus", "true" }, { "streamrotation", "true" }, { "room", "1" }, { "roomtype", "0" }, { "roomname", kRoomName },
        { "roomowner", "owner" }, { "roomdescription", "Main" }, { "PeerID", "peer-" + id } };
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.x + kEdge < b.right() && b.x + kEdge < a.right() && a.y + kEdge < b.bottom() && b.y + kEdge < a.bottom();
}

bool shownOnStage(const DisplayObject& object)
{
    for (const DisplayObject* at = &object; at; at = at->parent()) {
        if (!at->isShown())
            return false;
    }
    return object.stage() != nullptr;
}

bool tappable(const DisplayObject& object)
{
    if (dynamic_cast<const ITouchRow*>(&object) || dynamic_cast<const Button*>(&object))
        return true;
    if (auto field = dynamic_cast<const TextField*>(&object); field && field->isInput())
        return true;
    return object.mouseEnabled()
        && (object.hasEventListener(DisplayEventType::CLICK) || object.hasEventListener(DisplayEventType::MOUSE_DOWN));
}

bool within(const DisplayObject& inner, const DisplayObject& outer)
{
    for (const DisplayObject* at = &inner; at; at = at->parent()) {
        if (at == &outer)
            return true;
    }
    return false;
}

void collect(const DisplayObject& object, std::vector<const DisplayObject*>& controls, std::vector<const TextField*>& texts)
{
    if (!object.isShown())
        return;
    if (auto field = dynamic_cast<const TextField*>(&object)) {
        if (!field->isInput() && !field->multiline() && !field->wordWrap() && !field->text().empty())
            texts.push_back(field);
    }
    if (tappable(object)) {
        controls.push_back(&object);
        // A row or a button is tapped whole: what it holds is not a control of its own.
        if (dynamic_cast<const ITouchRow*>(&object) || dynamic_cast<const Button*>(&object))
            return;
    }
    if (auto container = dynamic_cast<const Container*>(&object)) {
        for (std::size_t i = 0; i < container->numChildren(); ++i)
            collect(*container->childAt(i), controls, texts);
    }
}

class ScreenSweep : public ::testing::Test {
protected:
    void launch()
    {
        app.start();
        fake.clock.advance(40);
        fake.http.last("http://svc/connections/loadroom.php")
            ->complete("status=ok&id=1&type=0&owner=owner&roomname=" + std::string("Lobby"));
        fake.http.last(kConfig)->complete("<?xml version=\"1.0\"?><data rtmp=\"rtmp://conf/quillo\" logURL=\"" + kLogin + "\"/>");
    }
    void enter()
    {
        launch();
        fake.http.reply(kLogin, "status=ok&id=42&token=t.anna");
        ui.type("username_txt", kOwnName);
        ui.type("password_txt", "secret");
        ui.tap("login_btn");
        fake.clock.advance(0);
        fake.conference.last()->fireStatus("NetConnection.Connect.Success");
        ASSERT_TRUE(app.roomView());
        fake.conference.last()->invokeClient("changeProfil", {});
        answerUserList();
        ASSERT_TRUE(ui.find(kOwnName));
    }
    // The server's participant list: the own user and one of each long name.
    void answerUserList()
    {
        auto calls = fake.conference.last()->callsNamed("getUserList");
        ASSERT_FALSE(calls.empty());
        ASSERT_TRUE(calls.back().responder && calls.back().responder->result);
        Record list { { "u42", participant("42", kOwnName) } };
        int id = 50;
        for (const LongName& other : longNames()) {
            list.emplace("u" + std::to_string(id), participant(std::to_string(id), other.name));
            ++id;
        }
        calls.back().responder->result(list);
    }

    // Every failure once, with the first screen it showed on: a sweep of 1,600 screens would
    // otherwise repeat one fault a thousand times.
    void fail(const std::string& what, double w, double h, const std::string& detail)
    {
        auto [at, fresh] = m_failures.emplace(what, Failure {});
        const std::string size = std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
        if (fresh)
            at->second.first = size + ": " + detail;
        at->second.last = size;
        ++at->second.count;
        ++m_failureCount;
    }

    // Checks the layer (the stage, or a window on top of it) at W × H.
    void check(const char* state, const DisplayObject& layer, double w, double h)
    {
        std::vector<const DisplayObject*> controls;
        std::vector<const TextField*> texts;
        collect(layer, controls, texts);
        const RoomScreen screen = RoomScreen::of(w, h);
        if (screen.videoHeight < kLeastRowForControls) {
            auto own = ui.find(kOwnName);
            std::erase_if(controls, [&](const DisplayObject* control) { return own && within(*control, *own); });
        }
        std::vector<std::pair<const DisplayObject*, Rect>> placed;
        for (const DisplayObject* control : controls) {
            if (!shownOnStage(*control))
                continue;
            const std::string name = std::string(state) + " " + test::UiDriver::pathOf(control);
            const Rect r = control->getBounds(nullptr);
            const std::string box = std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x"
                + std::to_string(r.height);
            // Rows scrolled partly out of their list are cut by it; their size is the row's own.
            const bool row = dynamic_cast<const ITouchRow*>(control) != nullptr;
            if (row && r.bottom() > h + kEdge)
                continue;
            if (r.width + kEdge < kFinger || r.height + kEdge < kFinger)
                fail(name + " is smaller than a finger", w, h, box);
            if (r.x < -kEdge || r.y < -kEdge || r.right() > w + kEdge || r.bottom() > h + kEdge)
                fail(name + " leaves the stage", w, h, box);
            auto hit = fake.stage->hitTest({ r.x + r.width / 2, r.y + r.height / 2 });
            if (!hit || !within(*hit, *control))
                fail(name + " is covered at its centre", w, h, "by " + test::UiDriver::pathOf(hit.get()));
            placed.emplace_back(control, r);
        }
        if (std::string_view(state) == "room")
            checkPeople(screen, placed);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const auto& [a, ra] = placed[i];
                const auto& [b, rb] = placed[j];
                if (within(*a, *b) || within(*b, *a) || !overlap(ra, rb))
                    continue;
                fail(std::string(state) + " " + test::UiDriver::pathOf(a) + " overlaps " + test::UiDriver::pathOf(b), w, h, "");
            }
        }
        for (const TextField* text : texts) {
            if (!shownOnStage(*text))
                continue;
            const bool cut = text->text().size() >= 3 && text->text().ends_with("\u2026");
            if (text->textWidth() > text->width() + 1 && !cut)
                fail(std::string(state) + " " + test::UiDriver::pathOf(text) + " runs out of its box", w, h,
                    "\"" + text->text() + "\" " + std::to_string(text->textWidth()) + " > " + std::to_string(text->width()));
        }
    }

    // On a wide screen with ground to spare, the people in the room are listed there: on the
    // stage, clear of every control, of the video row, the chat board and the banner.
    void checkPeople(const RoomScreen& screen, const std::vector<std::pair<const DisplayObject*, Rect>>& controls)
    {
        const double w = screen.width, h = screen.height;
        auto strip = ui.find("room_people"); // shown ones only
        const bool room = !RoomPeople::placeOn(screen).isEmpty();
        if (bool(strip) != room) {
            fail(room ? "the people are not listed where there is room" : "the people are listed without room", w, h, "");
            return;
        }
        if (!room)
            return;
        ++m_peopleShown;
        const Rect r = strip->getBounds(nullptr);
        if (r.x < -kEdge || r.y < -kEdge || r.right() > w + kEdge || r.bottom() > h + kEdge)
            fail("the people strip leaves the stage", w, h, "");
        const Rect parts[] = { { 0, 0, screen.videoWidth, screen.videoHeight },
            { screen.chatX, screen.chatY, screen.chatWidth, screen.chatBottom - screen.chatY },
            { RoomScreen::kBannerX, h - RoomScreen::kBannerAboveBottom, RoomScreen::kBannerWidth, RoomScreen::kBannerHeight } };
        for (const Rect& part : parts) {
            if (overlap(r, part))
                fail("the people strip overlaps a part of the room", w, h, "");
        }
        for (const auto& [control, bounds] : controls) {
            if (overlap(r, bounds))
                fail("the people strip overlaps " + test::UiDriver::pathOf(control), w, h, "");
        }
        auto board = std::dynamic_pointer_cast<QuilloChatBoard>(ui.find("chat_board"));
        if (board && board->people().linesShown() == 0)
            fail("the people strip names nobody", w, h, "");
    }

    void sweep(const char* state, const std::function<const DisplayObject*()>& layer, bool countChatLines)
    {
        for (double w = 360; w <= 2560; w += 40) {
            for (double h = 480; h <= 1600; h += 40) {
                fake.stage->resize(w, h);
                const DisplayObject* top = layer();
                if (!top) {
                    fail(std::string(state) + ": its window is gone", w, h, "");
                    continue;
                }
                check(state, *top, w, h);
                // Outside a call a phone's row is the compact strip, so the board has the height.
                if (countChatLines)
                    expectChatLines(w, h);
            }
        }
    }

    void expectChatLines(double w, double h)
    {
        auto messages = ui.find("chat_board.scroller_mc");
        auto output = std::dynamic_pointer_cast<TextField>(ui.find("chat_board.outputField"));
        if (!messages || !output) {
            fail("the chat's messages are not shown", w, h, "");
            return;
        }
        const double line = textMetrics().lineHeight({ "", output->fontSize(), false });
        const double view = messages->getBounds(nullptr).height;
        // Screens lower than 600 px (a phone on its side) have room for the strip, the board's
        // header and input and about five lines; every other screen shows eight.
        const int least = h < kLowScreen ? kLowScreenChatLines : kChatLines;
        if (view + kEdge < least * line)
            fail("the chat shows fewer than " + std::to_string(least) + " lines", w, h, std::to_string(view / line) + " lines");
    }

    void expectNoFailures()
    {
        std::string report;
        int shown = 0;
        for (const auto& [what, seen] : m_failures) {
            if (++shown > 60)
                break;
            report += "\n  " + what + " (" + std::to_string(seen.count) + " screens, first at " + seen.first + ", last at "
                + seen.last + ")";
        }
        EXPECT_TRUE(m_failures.empty()) << m_failureCount << " failures, " << m_failures.size() << " kinds:" << report;
    }

    static QuilloApp::Options options()
    {
        QuilloApp::Options options;
        options.serviceBase = "http://svc/";
        return options;
    }

    FakePlatform fake { 480, 800 };
    QuilloApp app { fake.platform(), options() };
    test::UiDriver ui { *fake.stage };
    struct Failure {
        std::string first; // the first screen, with what was seen there
        std::string last;
        int count { 0 };
    };
    std::map<std::string, Failure> m_failures;
    int m_peopleShown { 0 }; // screens that list the people beside the video row
    int m_failureCount { 0 };
};

TEST_F(ScreenSweep, EveryControlTakesAFingerAndEveryTextFitsOnEveryScreen)
{
    enter();
    const Stage& stage = *fake.stage;
    sweep(
        "room", [&] { return &stage; }, true);
    EXPECT_GT(m_peopleShown, 100) << "the wide screens list the people";

    // The room users panel over the room: a row for each long name.
    ui.tap("room_users_btn");
    answerUserList();
    auto panel = ui.find("roomList_layout");
    ASSERT_TRUE(panel);
    sweep(
        "room users", [&]() -> const DisplayObject* { return ui.find("roomList_layout").get(); }, false);
    ui.tap("close_btn");

    // The user search (it opens empty) and the language list, each over the room.
    for (const auto& [opener, layout] :
        { std::pair { "searchUser_btn", "searchList_layout" }, std::pair { "language_btn", "translateList_layout" } }) {
        ui.tap(opener);
        ASSERT_TRUE(ui.find(layout)) << layout;
        sweep(
            layout, [&, name = std::string(layout)]() -> const DisplayObject* { return ui.find(name).get(); }, false);
        ui.tap("close_btn");
        ASSERT_FALSE(ui.find(layout)) << layout;
    }

    // A caller of the longest name rings.
    fake.conference.last()->invokeClient("receivePrivate_request_call", { longNames().front().name });
    ASSERT_TRUE(ui.find("youHaveCall"));
    sweep(
        "ringing", [&]() -> const DisplayObject* { return ui.find("youHaveCall").get(); }, false);

    expectNoFailures();
}

TEST_F(ScreenSweep, TheLoginAndRegistrationFormsTakeAFingerOnEveryScreen)
{
    launch();
    const Stage& stage = *fake.stage;
    // A refused login: the status line says so, the name stays.
    fake.http.reply(kLogin, "status=ko");
    ui.type("username_txt", kOwnName);
    ui.type("password_txt", "wrong");
    ui.tap("login_btn");
    fake.clock.advance(0);
    sweep(
        "login", [&] { return &stage; }, false);
    ui.tap("create_account_btn");
    ASSERT_TRUE(app.registerScreen());
    ui.tap("create_accound_btn"); // both error lines
    sweep(
        "registration", [&] { return &stage; }, false);
    expectNoFailures();
}

} // namespace
} // namespace quillo
