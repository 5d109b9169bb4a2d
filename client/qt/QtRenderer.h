#pragma once
// QtRenderer: draws a display tree with QPainter — transforms, clip rectangles, alpha, vector
// graphics, text in the real fonts, bitmaps and video pictures.

#include "display/Stage.h"
#include "display/Theme.h"
#include "qt/QtTextMetrics.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <memory>

namespace quillo {

class Bitmap;
class Graphics;
class TextField;
class VideoSurface;

class QtRenderer {
public:
    // `metrics` gives the fonts; they must be the metrics installed for the tree's text fields.
    explicit QtRenderer(std::shared_ptr<const QtTextMetrics> metrics);

    // Where a drawing goes: only what reaches the screen counts as shown to the user (video
    // surfaces are told, VideoSurface::notePainted).
    enum class Target { Picture, Screen };
    // Draws `root` and everything in it; the painter's transform maps the root's coordinates.
    void render(const DisplayObject& root, QPainter& painter, Target target = Target::Picture);
    // The stage as a picture of its size (at least 1×1), on black.
    QImage renderToImage(const Stage& stage, double scale = 1);
    // The colours it paints with (display/Theme.h).
    void setTheme(Theme theme) { m_theme = theme; }
    const Theme& theme() const { return m_theme; }
    // The ring around the control the keyboard has focused (drawn last, over everything).
    void drawFocusRing(const Stage& stage, QPainter& painter);

private:
    void draw(const DisplayObject& object, QPainter& painter);
    // What the object itself draws, in its own coordinates (the painter is already placed).
    void drawContent(const DisplayObject& object, QPainter& painter);
    void drawShadow(const DisplayObject& object, QPainter& painter);
    void drawGraphics(const Graphics& graphics, QPainter& painter);
    void drawText(const TextField& field, QPainter& painter);
    void drawBitmap(const Bitmap& bitmap, QPainter& painter);
    void drawVideo(const VideoSurface& video, QPainter& painter);
    const QImage& assetImage(const std::string& path);

    std::shared_ptr<const QtTextMetrics> m_metrics;
    Target m_target { Target::Picture };
    Theme m_theme;
    std::int64_t m_paintMs { 0 }; // when the screen paint under way started
    QHash<QString, QImage> m_assetImages;
};

} // namespace quillo
