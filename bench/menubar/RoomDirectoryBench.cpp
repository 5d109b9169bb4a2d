// How long the room directory takes to come into view: the service's reply with N rooms turned
// into sorted, counted, marked rows (2 000 users online, 50 ban relations), and the first frame
// of the stage drawn by the Qt renderer. N = 1 000 against N = 10 as the peer of the same run.
// The directory shows a screenful with the reply and adds the other rows a batch per loop turn.
// Headline figures: each cost (the fastest of 9 runs), the 1 000-room opening against the
// 10-room one, and the cost of one filling turn; a directory that opens within a frame or two
// (≤ 80 ms) and fills in turns well under one 25 fps frame (40 ms) shows no stall.

#include "menubar/QuilloMenueBar.h"

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"
#include "support/client/FakePlatform.h"
#include "widgets/TouchRoomList.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;

struct Costs {
    double replyMs; // the reply handled: the panel in view with its first rows
    double frameMs; // the first frame drawn
    double fillMs; // every row added, over the following loop turns
};

Costs openDirectory(int rooms, QtRenderer& renderer)
{
    test::FakePlatform fake(480, 800);
    auto user = std::make_shared<QuilloUser>("1", "anna");
    auto bar = std::make_shared<QuilloMenueBar>(user, fake.platform());
    fake.stage->addChild(bar);
    bar->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", 480 }, { "ymore", 800 } }));

    auto everyone = std::make_shared<ParticipantMap>();
    for (int i = 0; i < 2000; ++i) {
        auto someone = std::make_shared<QuilloUser>(std::to_string(i + 10), "user" + std::to_string(i));
        someone->room = std::to_string(1 + (i * 7) % std::max(rooms, 1));
        everyone->put("k" + std::to_string(i), someone);
    }
    bar->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_ALLUSERLIST_UPDATE, everyone));
    List relations;
    for (int i = 0; i < 50; ++i)
        relations.push_back(Record { { "username", "owner" + std::to_string(i * 3) }, { "banner", "anna" } });
    bar->dispatchEvent(QuilloEvent(QuilloEvent::RECEIVE_GET_BANNED_USER, Record { { "allBannedUsers", relations } }));

    List entries;
    for (int i = 0; i < rooms; ++i)
        entries.push_back(Record { { "id", std::to_string(i + 1) }, { "type", "0" }, { "privacy", "0" },
            { "owner", "owner" + std::to_string(i) }, { "description", "a room about topic " + std::to_string(i) },
            { "roomname", "Room " + std::to_string(i) } });
    const Value reply = Record { { "allRooms", entries } };

    bar->onShowRooms();
    const auto start = Clock::now();
    bar->dispatchEvent(QuilloEvent(QuilloEvent::FIND_ROOMS, reply));
    const auto built = Clock::now();
    QImage frame = renderer.renderToImage(*fake.stage);
    const auto drawn = Clock::now();
    for (int turn = 0; turn < 10000 && bar->touchRoomList()->numItems() < static_cast<std::size_t>(rooms); ++turn)
        fake.clock.advance(1); // one loop turn
    const auto filled = Clock::now();
    if (!bar->touchRoomList() || bar->touchRoomList()->numItems() != static_cast<std::size_t>(rooms) || frame.isNull())
        std::fprintf(stderr, "the directory did not fill\n");
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return { ms(built - start), ms(drawn - built), ms(filled - drawn) };
}

Costs fastest(int rooms, QtRenderer& renderer)
{
    Costs best { 1e18, 1e18, 1e18 };
    for (int run = 0; run < 9; ++run) {
        const Costs costs = openDirectory(rooms, renderer);
        best.replyMs = std::min(best.replyMs, costs.replyMs);
        best.frameMs = std::min(best.frameMs, costs.frameMs);
        best.fillMs = std::min(best.fillMs, costs.fillMs);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto metrics = std::make_shared<QtTextMetrics>();
    setTextMetrics(metrics);
    QtRenderer renderer { metrics };

    const Costs few = fastest(10, renderer);
    const Costs many = fastest(1000, renderer);
    std::printf("figure menubar_rooms_10_reply_ms %.3f ms\n", few.replyMs);
    std::printf("figure menubar_rooms_1000_reply_ms %.3f ms\n", many.replyMs);
    std::printf("figure menubar_rooms_1000_vs_10_reply %.2f x\n", many.replyMs / few.replyMs);
    std::printf("figure menubar_rooms_10_first_frame_ms %.3f ms\n", few.frameMs);
    std::printf("figure menubar_rooms_1000_first_frame_ms %.3f ms\n", many.frameMs);
    std::printf("figure menubar_rooms_1000_open_ms %.3f ms\n", many.replyMs + many.frameMs);
    std::printf("figure menubar_rooms_1000_vs_10_open %.2f x\n", (many.replyMs + many.frameMs) / (few.replyMs + few.frameMs));
    std::printf("figure menubar_rooms_1000_fill_ms %.3f ms\n", many.fillMs);
    std::printf("figure menubar_rooms_1000_fill_per_turn_ms %.3f ms\n",
        many.fillMs / ((1000.0 - QuilloMenueBar::kFirstRoomRows) / QuilloMenueBar::kRoomRowsPerTurn));
    setTextMetrics(nullptr);
    return 0;
}
