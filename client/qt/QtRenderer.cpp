/*
 * Paints a display tree depth first: render() sets up the painter, draw() applies an object's
 * transform, opacity and shadow, and drawContent() picks the routine for its type and recurses
 * into a container's children. Coordinates stay local throughout, because draw() saves the painter
 * before each object and restores it afterwards; the routines below it may therefore change clip,
 * pen or transform freely. Colours of shapes and text pass through the theme, while bitmap and
 * video pixels do not. A screen paint also tells each video surface it draws which frame was
 * shown, using one time for the whole paint.
 */
#include "qt/QtRenderer.h"

#include "display/Controls.h"
#include "display/Stage.h"

#include "display/Assets.h"
#include "display/Bitmap.h"
#include "display/Shape.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace quillo {

namespace {

QColor toQColor(const Color& color)
{
    QColor q(static_cast<int>((color.rgb >> 16) & 0xFF), static_cast<int>((color.rgb >> 8) & 0xFF),
        static_cast<int>(color.rgb & 0xFF));
    q.setAlphaF(static_cast<float>(std::clamp(color.alpha, 0.0, 1.0)));
    return q;
}

QColor toQColor(std::uint32_t rgb)
{
    return toQColor(Color { rgb, 1 });
}

QTransform toQTransform(const Matrix& m)
{
    return QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty);
}

QRectF toQRect(const Rect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

// `role` selects which Theme method maps the colour, such as fill or outline; the alpha passes
// through unchanged.
Color themed(const Color& color, std::uint32_t (Theme::*role)(std::uint32_t) const, const Theme& theme)
{
    return Color { (theme.*role)(color.rgb), color.alpha };
}

QBrush toBrush(const Fill& fill, const Theme& theme)
{
    switch (fill.kind) {
    case Fill::Kind::None:
        return Qt::NoBrush;
    case Fill::Kind::Solid:
        return toQColor(themed(fill.color, &Theme::fill, theme));
    case Fill::Kind::Linear: {
        QLinearGradient gradient(QPointF(fill.from.x, fill.from.y), QPointF(fill.to.x, fill.to.y));
        // A gradient is one ground: all its stops go the way its mean goes.
        double mean = 0;
        for (const auto& stop : fill.stops)
            mean += relativeLuminance(stop.color.rgb);
        // A black and a white stop have luminances 0 and 1, so both are mapped with the mean 0.5.
        // The check for no stops avoids dividing by zero.
        mean = fill.stops.empty() ? 0 : mean / static_cast<double>(fill.stops.size());
        for (const auto& stop : fill.stops)
            gradient.setColorAt(stop.offset, toQColor(Color { theme.groundOf(stop.color.rgb, mean), stop.color.alpha }));
        return gradient;
    }
    }
    return Qt::NoBrush;
}

} // namespace

QtRenderer::QtRenderer(std::shared_ptr<const QtTextMetrics> metrics)
    : m_metrics(std::move(metrics))
{
}

QImage QtRenderer::renderToImage(const Stage& stage, double scale)
{
    // Rounds to whole pixels but never below 1: a width of 100 at scale 0.004 gives 0.4, which
    // rounds to 0 and becomes 1.
    QSize size(std::max(1, static_cast<int>(std::lround(stage.stageWidth() * scale))),
        std::max(1, static_cast<int>(std::lround(stage.stageHeight() * scale))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    render(stage, painter);
    return image;
}

void QtRenderer::render(const DisplayObject& root, QPainter& painter, Target target)
{
    m_target = target;
    // Taken once, so that all video surfaces in this paint report the same time.
    if (target == Target::Screen)
        m_paintMs = VideoSurface::steadyClockMs();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter.transform();
    draw(root, painter);
    if (const auto* stage = dynamic_cast<const Stage*>(&root)) {
        // The ring is measured in stage coordinates, so it starts from the caller's transform,
        // without the root's own.
        painter.setTransform(base);
        drawFocusRing(*stage, painter);
    }
    // Back to the default, so that only a render() call that names the screen can count as showing
    // video.
    m_target = Target::Picture;
}

// The keyboard's focus, ringed: a light band inside a dark one, so that it shows on any
// ground (at least 3:1 against one of them).
void QtRenderer::drawFocusRing(const Stage& stage, QPainter& painter)
{
    if (!stage.focusVisible())
        return;
    auto focused = stage.focus();
    if (!focused)
        return;
    const auto seen = shownRect(*focused);
    if (!seen)
        return;
    painter.save(); // in stage coordinates
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    // The inset keeps the ring near the control's edge. Seen from that edge, the stroke's middle
    // lies at 2, so the dark pen of 5 covers -0.5 to 4.5 and the yellow pen of 3 covers 0.5 to
    // 3.5, which leaves a dark band 1 wide on either side.
    const QRectF ring(seen->x + 2, seen->y + 2, seen->width - 4, seen->height - 4);
    painter.setPen(QPen(QColor(0x10, 0x10, 0x10), 5));
    painter.drawRoundedRect(ring, 4, 4);
    painter.setPen(QPen(QColor(0xFF, 0xD4, 0x00), 3));
    painter.drawRoundedRect(ring, 4, 4);
    painter.restore();
}

void QtRenderer::draw(const DisplayObject& object, QPainter& painter)
{
    // A transform without an inverse, such as a scale of 0, flattens the object to nothing, so its
    // whole subtree is skipped.
    if (!object.isShown() || object.alpha() <= 0 || !object.transform().isInvertible())
        return;
    painter.save();
    // `true` combines the object's transform with its parent's instead of replacing it.
    painter.setTransform(toQTransform(object.transform()), true);
    // Opacity multiplies down the tree: an object at 0.5 inside a parent at 0.5 is painted at
    // 0.25. It applies to each drawing step, not to the subtree as one flattened picture.
    painter.setOpacity(painter.opacity() * std::min(1.0, object.alpha()));
    // The shadow goes first so that the object covers it.
    if (object.dropShadow())
        drawShadow(object, painter);
    drawContent(object, painter);
    painter.restore();
}

void QtRenderer::drawContent(const DisplayObject& object, QPainter& painter)
{
    if (auto* clip = dynamic_cast<const Container*>(&object)) {
        drawGraphics(clip->graphics(), painter);
        // Set after the container's own graphics, so the clip cuts only the children. It
        // intersects with any clip from further up and lasts until the painter is restored.
        if (clip->clipRect())
            painter.setClipRect(toQRect(*clip->clipRect()), Qt::IntersectClip);
        for (const auto& child : clip->children())
            draw(*child, painter);
    } else if (auto* shape = dynamic_cast<const Shape*>(&object)) {
        drawGraphics(shape->graphics(), painter);
    } else if (auto* field = dynamic_cast<const TextField*>(&object)) {
        drawText(*field, painter);
    } else if (auto* bitmap = dynamic_cast<const Bitmap*>(&object)) {
        drawBitmap(*bitmap, painter);
    } else if (auto* video = dynamic_cast<const VideoSurface*>(&object)) {
        drawVideo(*video, painter);
    }
}

namespace {

// Softens the alpha channel in place: three box passes each way approximate a Gaussian.
void blurAlpha(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto pixel
                = [&](int i) -> QRgb& { return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? o : i))[horizontal ? i : o]; };
            // The row or column is copied first, because the loop below overwrites pixels whose
            // old alpha the window still needs.
            for (int i = 0; i < inner; ++i)
                line[static_cast<std::size_t>(i)] = qAlpha(pixel(i));
            int sum = 0, span = 2 * radius + 1;
            // Sums the window around pixel 0; positions outside the image count as transparent.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[static_cast<std::size_t>(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                // With radius 1 the span is 3, so alphas 0, 255, 0 become 85, 85, 85.
                int a = sum / span;
                QRgb& p = pixel(i);
                p = qRgba(qRed(p), qGreen(p), qBlue(p), a);
                // The window slides by dropping one value and adding one, so the cost per pixel
                // does not grow with the radius.
                int leaving = i - radius, entering = i + radius + 1;
                sum -= (leaving >= 0) ? line[static_cast<std::size_t>(leaving)] : 0;
                sum += (entering < inner) ? line[static_cast<std::size_t>(entering)] : 0;
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

} // namespace

void QtRenderer::drawShadow(const DisplayObject& object, QPainter& painter)
{
    const DropShadow& shadow = *object.dropShadow();
    QTransform toDevice = painter.worldTransform();
    // Each of the three blur passes spreads alpha by `radius`, hence the margin of three times
    // that: a blur of 4 gives radius 2 and a margin of 6 pixels.
    int radius = static_cast<int>(std::ceil(std::max(0.0, shadow.blur) / 3));
    QRectF area = toDevice.mapRect(toQRect(object.contentBounds())).adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
    // Shadows of huge objects are not worth a huge picture.
    if (area.isEmpty() || area.width() > 4096 || area.height() > 4096)
        return;
    QRect pixels = area.toAlignedRect();
    QImage mask(pixels.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        // This painter ends with the block, before blurAlpha() writes to the mask's pixels
        // directly.
        QPainter inner(&mask);
        inner.setRenderHints(painter.renderHints());
        // Same placement as on the target, shifted so that the top left of `pixels` falls on the
        // mask's origin.
        inner.setTransform(toDevice * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
        drawContent(object, inner);
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, turning the
        // content into a silhouette. It must follow drawContent(), whose alpha it uses.
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inner.resetTransform();
        inner.fillRect(mask.rect(), toQColor(shadow.rgb));
    }
    blurAlpha(mask, radius);
    // The angle is in degrees with y pointing down, so 90 with a distance of 4 moves the shadow 4
    // down.
    double rad = shadow.angle * 3.14159265358979323846 / 180.0;
    QPointF offset(std::cos(rad) * shadow.distance, std::sin(rad) * shadow.distance);
    painter.save();
    // The mask is already in device pixels; leaving the transform on would apply it twice.
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * std::clamp(shadow.alpha, 0.0, 1.0));
    painter.drawImage(QPointF(pixels.topLeft()) + offset, mask);
    painter.restore();
}

void QtRenderer::drawGraphics(const Graphics& graphics, QPainter& painter)
{
    for (const auto& command : graphics.commands()) {
        painter.setBrush(toBrush(command.fill, m_theme));
        // The width must be tested, because a QPen of width 0 still draws a one-pixel line.
        if (command.stroke.width > 0)
            painter.setPen(QPen(toQColor(themed(command.stroke.color, &Theme::outline, m_theme)), command.stroke.width,
                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else
            painter.setPen(Qt::NoPen);
        switch (command.kind) {
        case DrawCommand::Kind::Rect:
            painter.drawRect(toQRect(command.rect));
            break;
        case DrawCommand::Kind::RoundRect:
            painter.drawRoundedRect(toQRect(command.rect), command.cornerRadius, command.cornerRadius);
            break;
        case DrawCommand::Kind::Ellipse:
            painter.drawEllipse(toQRect(command.rect));
            break;
        case DrawCommand::Kind::Path: {
            QPainterPath path;
            for (const auto& segment : command.segments) {
                QPointF to(segment.to.x, segment.to.y);
                if (segment.kind == PathSegment::Kind::MoveTo)
                    path.moveTo(to);
                else if (segment.kind == PathSegment::Kind::LineTo)
                    path.lineTo(to);
                else
                    path.quadTo(QPointF(segment.control.x, segment.control.y), to);
            }
            if (command.closed)
                path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        }
    }
}

void QtRenderer::drawText(const TextField& field, QPainter& painter)
{
    QRectF box(0, 0, field.boxWidth(), field.boxHeight());
    if (field.background() || field.border()) {
        painter.setBrush(field.background() ? QBrush(toQColor(themed(*field.background(), &Theme::fill, m_theme))) : Qt::NoBrush);
        painter.setPen(field.border() ? QPen(toQColor(themed(*field.border(), &Theme::outline, m_theme)), 1) : QPen(Qt::NoPen));
        // A border 1 wide is centred on its rectangle, so moving each edge in by 0.5 keeps the
        // whole stroke inside the box.
        painter.drawRect(field.border() ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box);
    }
    painter.setClipRect(box, Qt::IntersectClip);
    for (const auto& line : field.lines()) {
        // Stopping here relies on lines() being ordered from top to bottom.
        if (line.top > field.boxHeight())
            break; // the rest lies below the box
        for (const auto& run : line.runs) {
            painter.setFont(m_metrics->font(field.fontFor(run.style)));
            painter.setPen(toQColor(m_theme.text(run.style.color)));
            painter.drawText(QPointF(run.x, line.baseline), QString::fromStdString(run.text));
        }
    }
    if (field.isInput() && field.hasFocus() && field.stage() && field.stage()->focus().get() == &field) {
        Rect caret = field.caretRect();
        // The caret is a sixteenth of the font size wide but at least 1: size 12 gives 1, size 32
        // gives 2.
        painter.fillRect(
            QRectF(caret.x, caret.y, std::max(1.0, field.fontSize() / 16), caret.height), toQColor(m_theme.text(field.color())));
    }
}

const QImage& QtRenderer::assetImage(const std::string& path)
{
    QString key = QString::fromStdString(path);
    auto it = m_assetImages.find(key);
    if (it != m_assetImages.end())
        return *it;
    QImage image;
    if (auto bytes = assets::find(path))
        image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    // An asset that is not found or cannot be decoded is stored as a null image, so it is not
    // tried again. The reference points into the hash, where a later insertion may move it; use it
    // before asking for another asset.
    return *m_assetImages.insert(key, image);
}

void QtRenderer::drawBitmap(const Bitmap& bitmap, QPainter& painter)
{
    QRectF target(0, 0, bitmap.naturalWidth(), bitmap.naturalHeight());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, bitmap.smoothing());
    if (const auto& pixels = bitmap.pixels()) {
        // QImage wraps these bytes without copying or checking their length, so the buffer must
        // hold four bytes per pixel: 100 by 50 needs 20000.
        if (pixels->width <= 0 || pixels->height <= 0
            || pixels->pixels.size() < static_cast<std::size_t>(pixels->width) * static_cast<std::size_t>(pixels->height) * 4)
            return;
        QImage image(pixels->pixels.data(), pixels->width, pixels->height, pixels->width * 4, QImage::Format_ARGB32);
        painter.drawImage(target, image);
        return;
    }
    const QImage& image = assetImage(bitmap.assetPath());
    if (!image.isNull())
        painter.drawImage(target, image);
}

void QtRenderer::drawVideo(const VideoSurface& video, QPainter& painter)
{
    QRectF box(0, 0, video.boxWidth(), video.boxHeight());
    if (video.background())
        painter.fillRect(box, toQColor(*video.background()));
    auto frame = video.currentFrame();
    if (!frame || frame->width <= 0 || frame->height <= 0
        || frame->pixels.size() < static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 4) {
        // Reporting null tells the surface that this screen paint showed no picture.
        if (m_target == Target::Screen)
            video.notePainted(nullptr, m_paintMs);
        return;
    }
    if (m_target == Target::Screen)
        video.notePainted(frame, m_paintMs);
    QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4, QImage::Format_ARGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, video.smoothing());
    if (video.mirrored()) {
        // Moves the origin to the right edge and flips x, so in a box 320 wide x = 0 lands at 320
        // and x = 320 at 0. The background is already painted, and draw() restores the transform.
        painter.translate(box.width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(box, image);
}

} // namespace quillo
