// The chat board as the Qt renderer draws it with the real fonts, on a phone, a larger phone and
// in landscape: a conversation that overflows its area and the private-message notice. Each
// picture is saved for a person to look at and checked for what must show.

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"
#include "room/QuilloChatBoard.h"
#include "support/client/FakePlatform.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

namespace quillo {
namespace {

QGuiApplication& offscreenApp()
{
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does. The
    // platform variable has to be set before the constructor reads it, and the static pointer
    // keeps it to one application per process.
    static int argc = 1;
    static char name[] = "chat_screenshots_test";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// The send button's teal.
bool teal(QColor c)
{
    return c.red() < 70 && c.green() > 130 && c.blue() > 120 && c.blue() < 170;
}

int count(const QImage& image, QRect area, bool (*match)(QColor))
{
    int n = 0;
    // Clipping keeps pixelColor inside the image. QRect's bottom and right are inclusive, hence
    // the <= in the loops, which do not run at all for an empty area.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

class ChatBoardScreenshots : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override
    {
        offscreenApp();
        setTextMetrics(metrics);
        QDir().mkpath(QUILLO_SCREENSHOT_DIR);
    }
    // The metrics are set outside the fixture, so they are taken back before its members go away.
    void TearDown() override { setTextMetrics(nullptr); }

    // Must stay declared before renderer, whose initializer uses it; text is then measured and
    // drawn with the same metrics.
    std::shared_ptr<QtTextMetrics> metrics = std::make_shared<QtTextMetrics>();
    QtRenderer renderer { metrics };
};

TEST_P(ChatBoardScreenshots, TheConversationTheInputAndTheNoticeShowOnTheScreen)
{
    const auto [w, h] = GetParam();
    test::FakePlatform fake(w, h);
    auto me = std::make_shared<QuilloUser>("7", "anna");
    me->roomname = "Lobby";
    auto board = std::make_shared<QuilloChatBoard>(me, fake.platform());
    fake.stage->addChild(board);
    auto raise = [&](const char* type, Value payload) { board->dispatchEvent(QuilloEvent(type, std::move(payload))); };
    raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", w }, { "ymore", h } });
    auto map = std::make_shared<ParticipantMap>();
    map->put("k7", me);
    map->put("k12", std::make_shared<QuilloUser>("12", "bob"));
    raise(QuilloEvent::RECEIVE_USERLIST_UPDATE, map);
    for (int i = 0; i < 12; ++i) {
        // carl sends messages 0, 3, 6 and 9 and bob the other eight; carl is not in the
        // participant map. The tag and ampersand are part of the message text.
        raise(QuilloEvent::RECEIVE_MESSAGE,
            Record { { "fromUser", i % 3 ? "bob" : "carl" },
                { "msg", "message " + std::to_string(i) + " <b>as typed</b> & more" }, { "msgMode", "public" } });
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Taken before the private message arrives, as the picture without the notice that the last
    // check compares against.
    QImage conversation = renderer.renderToImage(*fake.stage);
    EXPECT_TRUE(conversation.save(QString(QUILLO_SCREENSHOT_DIR) + "/chat-" + QString::fromStdString(size) + ".png"));

    // The send button lies on the screen.
    auto send = board->find("send_btn");
    Rect bounds = send->getBounds(nullptr);
    // More than a third of the button's area must be teal, which leaves room for other colours: a
    // 90 by 30 button needs over 900 of its 2700 pixels.
    EXPECT_GT(count(conversation, QRect(int(bounds.x), int(bounds.y), int(bounds.width), int(bounds.height)), teal),
        bounds.width * bounds.height / 3)
        << size;

    raise(QuilloEvent::RECEIVE_MESSAGE, Record { { "fromUser", "bob" }, { "msg", "psst" }, { "msgMode", "private" } });
    QImage notice = renderer.renderToImage(*fake.stage);
    EXPECT_TRUE(notice.save(QString(QUILLO_SCREENSHOT_DIR) + "/chat-notice-" + QString::fromStdString(size) + ".png"));
    auto accept = board->find("privatchatrequestwindow_mov")->getBounds(nullptr);
    // Cuts the notice's rectangle out of both pictures; if they were equal, the private message
    // would have changed nothing there.
    EXPECT_NE(notice.copy(QRect(int(accept.x), int(accept.y), int(accept.width), int(accept.height))),
        conversation.copy(QRect(int(accept.x), int(accept.y), int(accept.width), int(accept.height))))
        << size;
}

// GoogleTest allows only letters, digits and underscores in these names, so the sizes are joined
// with an x, as in 480x800, matching the picture names.
INSTANTIATE_TEST_SUITE_P(Screens, ChatBoardScreenshots,
    ::testing::Values(std::make_pair(480, 800), std::make_pair(540, 960), std::make_pair(800, 480)),
    [](const auto& screen) { return std::to_string(screen.param.first) + "x" + std::to_string(screen.param.second); });

} // namespace
} // namespace quillo
