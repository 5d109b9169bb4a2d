/*
 * Records drawing calls as a list of commands and answers size and hit questions from that list.
 * Each shape copies the fill and stroke in force into its own command, so later colours do not
 * touch it. Line and curve calls extend one path for as long as a flag marks it open; starting
 * another shape or changing the style clears the flag. Changes to what is drawn are reported
 * through the display change calls, while picking a fill or stroke alone is not.
 */
#include "display/Graphics.h"

#include "display/Changes.h"

#include <algorithm>
#include <cmath>

namespace quillo {

// The open-path flag is copied with the commands, so a lineTo on the copy carries on the copied
// path. Self-assignment reports no change.
Graphics& Graphics::operator=(const Graphics& other)
{
    if (this != &other) {
        m_commands = other.m_commands;
        m_fill = other.m_fill;
        m_stroke = other.m_stroke;
        m_pathOpen = other.m_pathOpen;
        noteDisplayChange();
    }
    return *this;
}

Graphics& Graphics::operator=(Graphics&& other) noexcept
{
    if (this != &other) {
        m_commands = std::move(other.m_commands);
        m_fill = std::move(other.m_fill);
        m_stroke = std::move(other.m_stroke);
        m_pathOpen = other.m_pathOpen;
        noteDisplayChange();
    }
    return *this;
}

void Graphics::clear()
{
    if (!m_commands.empty())
        noteDisplayChange();
    m_commands.clear();
    m_fill = {};
    m_stroke = {};
    m_pathOpen = false;
}

void Graphics::beginFill(std::uint32_t rgb, double alpha)
{
    // The open path's command already holds the old fill, so the path ends here and later segments
    // go into a new command with the new fill. The mask keeps the low 24 bits: 0xFF336699 is
    // stored as 0x336699.
    m_pathOpen = false;
    m_fill = { Fill::Kind::Solid, { rgb & 0xFFFFFF, alpha }, {}, {}, {} };
}

void Graphics::beginLinearGradient(Point from, Point to, std::vector<GradientStop> stops)
{
    m_pathOpen = false;
    m_fill = { Fill::Kind::Linear, {}, from, to, std::move(stops) };
}

void Graphics::endFill()
{
    // Only a filled path is closed; one with just a stroke keeps its open ends. m_fill is still
    // the path's own fill here, because setting a fill ends the path.
    if (m_pathOpen && m_fill.kind != Fill::Kind::None)
        assignNoting(m_commands.back().closed, true);
    m_pathOpen = false;
    m_fill = {};
}

void Graphics::lineStyle(double width, std::uint32_t rgb, double alpha)
{
    m_pathOpen = false;
    m_stroke = { std::max(0.0, width), { rgb & 0xFFFFFF, alpha } };
}

bool Graphics::widenRects(double by)
{
    // The whole list is checked before the first edit, so a refusal leaves no rectangle changed.
    // An empty drawing passes and returns true.
    for (const DrawCommand& command : m_commands) {
        if (command.kind != DrawCommand::Kind::Rect && command.kind != DrawCommand::Kind::RoundRect)
            return false;
    }
    for (DrawCommand& command : m_commands)
        assignNoting(command.rect.width, std::max(0.0, command.rect.width + by));
    return true;
}

void Graphics::drawRect(double x, double y, double width, double height)
{
    m_pathOpen = false;
    noteDisplayChange();
    m_commands.push_back({ DrawCommand::Kind::Rect, { x, y, width, height }, 0, {}, false, m_fill, m_stroke });
}

void Graphics::drawRoundRect(double x, double y, double width, double height, double cornerRadius)
{
    m_pathOpen = false;
    noteDisplayChange();
    m_commands.push_back(
        { DrawCommand::Kind::RoundRect, { x, y, width, height }, std::max(0.0, cornerRadius), {}, false, m_fill, m_stroke });
}

void Graphics::drawCircle(double centerX, double centerY, double radius)
{
    drawEllipse(centerX - radius, centerY - radius, 2 * radius, 2 * radius);
}

void Graphics::drawEllipse(double x, double y, double width, double height)
{
    m_pathOpen = false;
    noteDisplayChange();
    m_commands.push_back({ DrawCommand::Kind::Ellipse, { x, y, width, height }, 0, {}, false, m_fill, m_stroke });
}

// The reference points into m_commands, so it must not be kept once another command is added.
DrawCommand& Graphics::openPath()
{
    // Every caller adds to or moves the path it returns.
    noteDisplayChange();
    if (!m_pathOpen) {
        m_commands.push_back({ DrawCommand::Kind::Path, {}, 0, {}, false, m_fill, m_stroke });
        m_commands.back().segments.push_back({ PathSegment::Kind::MoveTo, { 0, 0 }, {} });
        m_pathOpen = true;
    }
    return m_commands.back();
}

void Graphics::moveTo(double x, double y)
{
    m_pathOpen = false;
    // With the flag cleared, openPath() adds a command holding one MoveTo to (0, 0), and that
    // segment takes the new point.
    openPath().segments.back().to = { x, y };
}

void Graphics::lineTo(double x, double y)
{
    openPath().segments.push_back({ PathSegment::Kind::LineTo, { x, y }, {} });
}

void Graphics::curveTo(double controlX, double controlY, double x, double y)
{
    openPath().segments.push_back({ PathSegment::Kind::QuadTo, { x, y }, { controlX, controlY } });
}

void Graphics::closePath()
{
    if (m_pathOpen)
        assignNoting(m_commands.back().closed, true);
    m_pathOpen = false;
}

namespace {

Rect commandBounds(const DrawCommand& command)
{
    Rect r = command.rect;
    if (command.kind == DrawCommand::Kind::Path) {
        bool first = true;
        double l = 0, t = 0, rr = 0, b = 0;
        auto add = [&](Point p) {
            if (first) {
                l = rr = p.x, t = b = p.y, first = false;
                return;
            }
            l = std::min(l, p.x), rr = std::max(rr, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
        };
        for (const auto& s : command.segments) {
            add(s.to);
            // A quadratic curve stays within the triangle of its ends and control point, so these
            // bounds may be too large but never cut the curve.
            if (s.kind == PathSegment::Kind::QuadTo)
                add(s.control);
        }
        r = { l, t, rr - l, b - t };
    }
    // A line from (0, 0) to (10, 0) with stroke width 4 gives x -2, y -2, width 14, height 4.
    double half = command.stroke.width / 2;
    // A line has no area of its own; its stroke gives it one.
    return { r.x - half, r.y - half, r.width + 2 * half, r.height + 2 * half };
}

bool insideEllipse(Point p, const Rect& r)
{
    // Also keeps the divisions below from dividing by zero.
    if (r.isEmpty())
        return false;
    double rx = r.width / 2, ry = r.height / 2;
    double dx = (p.x - (r.x + rx)) / rx, dy = (p.y - (r.y + ry)) / ry;
    return dx * dx + dy * dy <= 1;
}

bool insideRoundRect(Point p, const Rect& r, double radius)
{
    if (!r.contains(p))
        return false;
    // Without this cap a large radius would put the lower clamp limit above the upper one, which
    // std::clamp does not allow.
    double rad = std::min({ radius, r.width / 2, r.height / 2 });
    double cx = std::clamp(p.x, r.x + rad, r.right() - rad);
    double cy = std::clamp(p.y, r.y + rad, r.bottom() - rad);
    double dx = p.x - cx, dy = p.y - cy;
    // In a 100 by 40 box at the origin with radius 10, (3, 3) is measured from (10, 10): 49 + 49 =
    // 98 is within 100, so it is inside; (2, 2) gives 128 and is outside.
    return dx * dx + dy * dy <= rad * rad;
}

} // namespace

Rect Graphics::bounds() const
{
    Rect all;
    for (const auto& command : m_commands)
        all = all.united(commandBounds(command));
    return all;
}

bool Graphics::contains(Point p) const
{
    for (const auto& command : m_commands) {
        // Opacity plays no part, and a shape with only a stroke is hit across its whole inside.
        // bounds() has no such test and counts unpainted commands too.
        bool painted = command.fill.kind != Fill::Kind::None || command.stroke.width > 0;
        if (!painted)
            continue;
        double half = command.stroke.width / 2;
        Rect grown { command.rect.x - half, command.rect.y - half, command.rect.width + 2 * half,
            command.rect.height + 2 * half };
        switch (command.kind) {
        case DrawCommand::Kind::Rect:
            if (grown.contains(p))
                return true;
            break;
        case DrawCommand::Kind::RoundRect:
            if (insideRoundRect(p, grown, command.cornerRadius + half))
                return true;
            break;
        case DrawCommand::Kind::Ellipse:
            if (insideEllipse(p, grown))
                return true;
            break;
        case DrawCommand::Kind::Path:
            if (commandBounds(command).contains(p))
                return true;
            break;
        }
    }
    return false;
}

} // namespace quillo
