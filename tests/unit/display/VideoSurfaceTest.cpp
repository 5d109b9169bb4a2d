// A live picture reaches the screen as it arrives: a shown video surface asks the stage for a
// redraw on each new picture of its source, and nothing else does.
#include "display/Container.h"
#include "display/Stage.h"
#include "display/VideoSurface.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

class LiveSource final : public VideoSource {
public:
    std::shared_ptr<const VideoFrame> latestFrame() const override
    {
        ++asked;
        return frame;
    }
    void next()
    {
        auto made = std::make_shared<VideoFrame>();
        made->width = 2;
        made->height = 2;
        made->pixels.assign(16, 0x80);
        made->captureTimeUs = ++count * 40'000;
        frame = made;
        announcePicture();
    }
    std::shared_ptr<const VideoFrame> frame;
    mutable int asked { 0 };
    int count { 0 };
};

struct Room {
    Room()
    {
        stage->addChild(window);
        window->addChild(surface);
        requests = stage->addEventListener(DisplayEventType::REDRAW_REQUEST, [this](const Event&) { ++raised; });
        surface->attach(source);
        stage->painted();
        raised = 0;
    }
    // One picture, then the window paints (as QtStageWindow does on redrawRequest).
    void pictureAndPaint()
    {
        source->next();
        if (stage->redrawPending())
            stage->painted();
    }
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(320, 480);
    std::shared_ptr<Container> window = std::make_shared<Container>();
    std::shared_ptr<VideoSurface> surface = std::make_shared<VideoSurface>(160, 120);
    std::shared_ptr<LiveSource> source = std::make_shared<LiveSource>();
    Subscription requests;
    int raised { 0 };
};

TEST(VideoSurface, EachNewPictureOfAShownSurfaceAsksForOneRedraw)
{
    Room room;
    for (int i = 0; i < 5; ++i)
        room.pictureAndPaint();
    EXPECT_EQ(room.raised, 5);
    EXPECT_EQ(room.surface->redrawsAsked(), 5u);
    // Until the window has painted, further pictures fold into the request already made.
    room.source->next();
    room.source->next();
    EXPECT_EQ(room.raised, 6);
    EXPECT_TRUE(room.stage->redrawPending());
    // Learning of a picture never asks the source for it (a camera would start).
    room.source->asked = 0;
    room.stage->painted();
    room.source->next();
    EXPECT_EQ(room.source->asked, 0);
}

TEST(VideoSurface, ASurfaceNobodySeesAsksForNothing)
{
    struct Case {
        const char* what;
        void (*hide)(Room&);
    };
    const Case cases[] = {
        { "the window hidden", [](Room& r) { r.window->setVisible(false); } },
        { "the surface hidden", [](Room& r) { r.surface->setVisible(false); } },
        { "the window transparent", [](Room& r) { r.window->setAlpha(0); } },
        { "the window off the stage", [](Room& r) { r.window->removeFromParent(); } },
        { "the source detached",
            [](Room& r) {
                r.surface->clear();
                r.stage->painted();
            } },
        { "another source attached",
            [](Room& r) {
                r.surface->attach(std::make_shared<LiveSource>());
                r.stage->painted();
            } },
    };
    for (const Case& c : cases) {
        Room room;
        c.hide(room);
        const int before = room.raised;
        for (int i = 0; i < 5; ++i)
            room.pictureAndPaint();
        EXPECT_EQ(room.raised, before) << c.what;
    }
    // Counted as received all the same, while attached.
    Room room;
    room.window->setVisible(false);
    room.source->next();
    room.source->next();
    EXPECT_EQ(room.surface->receivedPictures(), 2u);
    EXPECT_EQ(room.surface->redrawsAsked(), 0u);
}

TEST(VideoSurface, AttachingAndClearingShowAtOnce)
{
    Room room;
    room.source->next();
    room.stage->painted();
    room.raised = 0;
    room.surface->clear();
    EXPECT_EQ(room.raised, 1);
    room.stage->painted();
    room.surface->attach(room.source);
    EXPECT_EQ(room.raised, 2);
}

TEST(VideoSurface, CountsTheDifferentPicturesPainted)
{
    Room room;
    EXPECT_EQ(room.surface->paintTimeMs(), -1);
    room.surface->notePainted(nullptr, 100); // an empty box painted
    EXPECT_EQ(room.surface->paintTimeMs(), 100);
    EXPECT_EQ(room.surface->paintedPictures(), 0u);
    EXPECT_EQ(room.surface->paintedPictureTimeUs(), -1);
    room.source->next();
    room.surface->notePainted(room.source->frame, 140);
    room.surface->notePainted(room.source->frame, 180); // the same picture again
    EXPECT_EQ(room.surface->paintedPictures(), 1u);
    room.source->next();
    room.surface->notePainted(room.source->frame, 220);
    EXPECT_EQ(room.surface->paintedPictures(), 2u);
    EXPECT_EQ(room.surface->paintTimeMs(), 220);
    EXPECT_EQ(room.surface->paintedPictureTimeUs(), room.source->frame->captureTimeUs);
}

} // namespace
} // namespace quillo
