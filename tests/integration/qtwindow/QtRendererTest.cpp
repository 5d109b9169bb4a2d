/*
 * Draws small display trees with QtRenderer into an image and checks the result by reading pixels
 * back. Most trees come from layout JSON parsed in the test; the video test builds its own. The
 * fixture's `render` puts a tree on a stage of the asked size and returns the picture, and the
 * tests then look at chosen points or count dark pixels in a rectangle. One QtTextMetrics object
 * serves both the display code, through `setTextMetrics`, and the renderer, so text is measured
 * the same way in both. The last test asks those metrics directly and draws nothing.
 */
#include "OffscreenApp.h"

#include "display/Assets.h"
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"
#include "qt/QtRenderer.h"

#include <gtest/gtest.h>

#include <QColor>

namespace quillo {
namespace {

class QtRendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::offscreenApp();
        setTextMetrics(metrics);
    }
    // Takes the metrics set by SetUp out of use again, so that no later test measures with those
    // of this fixture.
    void TearDown() override { setTextMetrics(nullptr); }

    QImage render(const std::shared_ptr<Container>& root, int w, int h)
    {
        // The stage lives for this one call, while the caller keeps the root. The video test
        // relies on this: it renders the same root twice, each time on a new stage.
        auto stage = std::make_shared<Stage>(w, h);
        stage->addChild(root);
        return renderer.renderToImage(*stage);
    }
    // How many pixels of the rectangle are darker than `level` in every channel.
    static int darkPixels(const QImage& image, QRect area, int level = 100)
    {
        int count = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence
        // `<=`. QRect(62, 30, 5, 30) covers columns 62 to 66 and rows 30 to 59, which is 150
        // pixels.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                if (c.red() < level && c.green() < level && c.blue() < level)
                    ++count;
            }
        }
        return count;
    }

    // Must stay declared before `renderer`, whose initializer takes it. Both are built with the
    // fixture, so their constructors run before SetUp calls offscreenApp().
    std::shared_ptr<QtTextMetrics> metrics = std::make_shared<QtTextMetrics>();
    QtRenderer renderer { metrics };
};

TEST_F(QtRendererTest, DrawsShapesAndTextWhereTheLayoutPutsThem)
{
    Layout layout = Layout::parse("layouts/pixels.json", R"({
        "width": 200, "height": 100,
        "children": [
          {"type": "shape", "graphics": [{"rect": [0, 0, 200, 100], "fill": "#ffffff"}]},
          {"type": "shape", "name": "red", "x": 10, "y": 10,
           "graphics": [{"rect": [0, 0, 40, 30], "fill": "#ff0000"}]},
          {"type": "text", "name": "label_txt", "x": 100, "y": 10, "width": 90, "height": 60,
           "size": 40, "bold": true, "color": "#000000", "text": "HM"}
        ]})");
    QImage image = render(layout.root(), 200, 100);
    // The red rectangle spans x 10 to 50 and y 10 to 40: (30, 25) is its middle, (5, 5) lies above
    // and left of it, and (55, 25) is just past its right edge.
    EXPECT_EQ(image.pixelColor(30, 25), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(55, 25), QColor(255, 255, 255));
    // The text leaves ink inside its box and nowhere else.
    auto label = layout.require<TextField>("label_txt");
    int inkWidth = static_cast<int>(label->textWidth());
    EXPECT_GT(inkWidth, 20);
    EXPECT_GT(darkPixels(image, QRect(100, 10, 90, 60)), 100);
    // The two empty areas are the rows from 75 down, below the text box that ends at y = 70, and
    // the columns 60 to 94 between the red shape and the text. Red would not count as dark anyway,
    // as its red channel is 255.
    EXPECT_EQ(darkPixels(image, QRect(0, 75, 200, 25)), 0);
    EXPECT_EQ(darkPixels(image, QRect(60, 0, 35, 100)), 0);
}

TEST_F(QtRendererTest, HonoursTransformsAlphaClipAndVisibility)
{
    Layout layout = Layout::parse("layouts/pixels.json", R"({
        "children": [
          {"type": "shape", "graphics": [{"rect": [0, 0, 200, 200], "fill": "#000000"}]},
          {"type": "clip", "name": "turned", "x": 100, "y": 20, "rotation": 90,
           "children": [{"type": "shape", "graphics": [{"rect": [0, 0, 60, 10], "fill": "#00ff00"}]}]},
          {"type": "clip", "name": "clipped", "x": 0, "y": 120, "clip": [0, 0, 20, 20],
           "children": [{"type": "shape", "graphics": [{"rect": [0, 0, 80, 20], "fill": "#0000ff"}]}]},
          {"type": "shape", "name": "half", "x": 150, "y": 150, "alpha": 0.5,
           "graphics": [{"rect": [0, 0, 20, 20], "fill": "#ffffff"}]},
          {"type": "shape", "name": "hidden", "x": 150, "y": 100, "visible": false,
           "graphics": [{"rect": [0, 0, 20, 20], "fill": "#ffffff"}]}
        ]})");
    QImage image = render(layout.root(), 200, 200);
    // A quarter turn takes the local point (x, y) to (100 - y, 20 + x). The 60 by 10 bar thus
    // covers x 90 to 100 and y 20 to 80, and (95, 70) is its local point (50, 5).
    EXPECT_EQ(image.pixelColor(95, 70), QColor(0, 255, 0)); // rotated clockwise: runs down, left of x = 100
    EXPECT_EQ(image.pixelColor(130, 25), QColor(0, 0, 0)); // not to the right
    EXPECT_EQ(image.pixelColor(10, 130), QColor(0, 0, 255)); // inside the clip
    EXPECT_EQ(image.pixelColor(50, 130), QColor(0, 0, 0)); // cut off
    QColor half = image.pixelColor(160, 160);
    // White at half alpha over black gives 127.5, so the tolerance leaves room for rounding.
    EXPECT_NEAR(half.red(), 128, 2);
    EXPECT_EQ(image.pixelColor(160, 110), QColor(0, 0, 0));
}

TEST_F(QtRendererTest, DropShadowFallsBelowAndRight)
{
    Layout layout = Layout::parse("layouts/pixels.json", R"({
        "children": [
          {"type": "shape", "graphics": [{"rect": [0, 0, 100, 100], "fill": "#ffffff"}]},
          {"type": "shape", "x": 20, "y": 20, "shadow": {"color": "#000000", "alpha": 1, "distance": 10, "blur": 0},
           "graphics": [{"rect": [0, 0, 40, 40], "fill": "#ff0000"}]}
        ]})");
    QImage image = render(layout.root(), 100, 100);
    EXPECT_EQ(image.pixelColor(40, 40), QColor(255, 0, 0)); // the object over its shadow
    // The object ends at x = 60. A shift of 10 along the diagonal is about 7 on each axis, which
    // takes the shadow to about 67, past the last column counted here. With no blur, each of the
    // 150 pixels has to be dark.
    EXPECT_EQ(darkPixels(image, QRect(62, 30, 5, 30)), 5 * 30); // right of it, moved down-right
    EXPECT_EQ(darkPixels(image, QRect(10, 10, 9, 9)), 0); // nothing above-left
}

TEST_F(QtRendererTest, DrawsTheLatestVideoFrame)
{
    struct OneColour final : VideoSource {
        std::shared_ptr<const VideoFrame> latestFrame() const override
        {
            auto frame = std::make_shared<VideoFrame>();
            frame->width = 4;
            frame->height = 4;
            // Sixteen pixels of four bytes fill the 4 by 4 frame. Blue comes first in memory, so
            // the expected colour below reads 0xF0, 0x80, 0x20 in red, green, blue order.
            for (int i = 0; i < 16; ++i)
                frame->pixels.insert(frame->pixels.end(), { 0x20, 0x80, 0xF0, 0xFF }); // B, G, R, A
            return frame;
        }
    };
    auto root = std::make_shared<Container>();
    auto video = std::make_shared<VideoSurface>(40, 40);
    video->setBackground(Color { 0x000000, 1 });
    root->addChild(video);
    video->attach(std::make_shared<OneColour>());
    EXPECT_EQ(render(root, 50, 50).pixelColor(20, 20), QColor(0xF0, 0x80, 0x20));
    // Without a picture the surface shows its background, which was set to black above so that
    // this pixel has a known value.
    video->clear();
    EXPECT_EQ(render(root, 50, 50).pixelColor(20, 20), QColor(0, 0, 0));
}

TEST_F(QtRendererTest, EveryShippedLayoutDrawsSomething)
{
    for (std::string_view path : assets::list()) {
        if (path.rfind("layouts/", 0) != 0)
            continue;
        Layout layout = Layout::parse(std::string(path), *assets::find(path));
        // A layout without a design size is drawn at 400. The lower bound of 1 catches a size such
        // as 0.5, which the cast turns into 0.
        int w = std::max(1, static_cast<int>(layout.designWidth() > 0 ? layout.designWidth() : 400));
        int h = std::max(1, static_cast<int>(layout.designHeight() > 0 ? layout.designHeight() : 400));
        QImage image = render(layout.root(), w, h);
        int drawn = 0;
        // Looks at every second pixel in both directions. Pixels of opaque black do not count as
        // drawn, so a layout needs some other colour to pass.
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; x += 2)
                drawn += image.pixel(x, y) != qRgb(0, 0, 0) ? 1 : 0;
        }
        EXPECT_GT(drawn, 0) << path;
    }
}

TEST_F(QtRendererTest, RealFontsMeasureRealWidths)
{
    FontSpec font { "", 20, false };
    EXPECT_GT(metrics->advance("WWWW", font), metrics->advance("iiii", font));
    // Equality is allowed, since a bold face may be as wide as the regular one.
    EXPECT_GE(metrics->advance("WWWW", { "", 20, true }), metrics->advance("WWWW", font));
    EXPECT_GT(metrics->lineHeight(font), 20 * 0.9);
    EXPECT_DOUBLE_EQ(metrics->advance("", font), 0);
}

} // namespace
} // namespace quillo
