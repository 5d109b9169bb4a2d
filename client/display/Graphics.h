#pragma once
// Graphics: a list of vector drawing commands, kept as data so that the renderer draws them and
// tests read them back. Each command is drawn with the fill and stroke that were current when
// it was added (the beginFill / lineStyle idiom).

#include "display/Geometry.h"

#include <cstdint>
#include <vector>

namespace quillo {

// 0xRRGGBB plus an opacity 0..1.
struct Color {
    std::uint32_t rgb { 0 };
    double alpha { 1 };
    bool operator==(const Color&) const = default;
};

struct GradientStop {
    double offset { 0 }; // 0..1 along the gradient
    Color color;
    bool operator==(const GradientStop&) const = default;
};

struct Fill {
    enum class Kind { None, Solid, Linear };
    Kind kind { Kind::None };
    Color color; // Solid
    Point from, to; // Linear: the gradient runs from `from` to `to` (own coordinates)
    std::vector<GradientStop> stops; // Linear
    bool operator==(const Fill&) const = default;
};

struct Stroke {
    double width { 0 }; // 0: no stroke
    Color color;
    bool operator==(const Stroke&) const = default;
};

struct PathSegment {
    enum class Kind { MoveTo, LineTo, QuadTo };
    Kind kind { Kind::MoveTo };
    Point to;
    Point control; // QuadTo only
    bool operator==(const PathSegment&) const = default;
};

struct DrawCommand {
    enum class Kind { Rect, RoundRect, Ellipse, Path };
    Kind kind { Kind::Rect };
    Rect rect; // Rect, RoundRect, Ellipse (the ellipse's bounding box)
    double cornerRadius { 0 }; // RoundRect
    std::vector<PathSegment> segments; // Path
    bool closed { false }; // Path: filled paths are always closed
    Fill fill;
    Stroke stroke;
};

class Graphics {
public:
    Graphics() = default;
    Graphics(const Graphics&) = default;
    Graphics(Graphics&&) noexcept = default;
    // Replacing a drawing that shows is a change of the scene like any other command.
    Graphics& operator=(const Graphics& other);
    Graphics& operator=(Graphics&& other) noexcept;

    void clear();

    void beginFill(std::uint32_t rgb, double alpha = 1);
    // A linear gradient from `from` to `to` in the drawing's coordinates.
    void beginLinearGradient(Point from, Point to, std::vector<GradientStop> stops);
    void endFill();
    // Width 0 turns the stroke off.
    void lineStyle(double width, std::uint32_t rgb = 0, double alpha = 1);

    void drawRect(double x, double y, double width, double height);
    void drawRoundRect(double x, double y, double width, double height, double cornerRadius);
    void drawCircle(double centerX, double centerY, double radius);
    void drawEllipse(double x, double y, double width, double height);
    // Paths: moveTo starts a new one; lineTo/curveTo extend it (from (0, 0) without a moveTo).
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double x, double y);
    // Closes the current path (and draws its fill).
    void closePath();

    const std::vector<DrawCommand>& commands() const { return m_commands; }
    // Moves the right edge of every rectangle, rounded or not, by `by` (no narrower than 0);
    // false, and nothing changed, when the drawing holds anything else.
    bool widenRects(double by);
    bool empty() const { return m_commands.empty(); }
    // Bounds of every command, half the stroke width included.
    Rect bounds() const;
    // Whether a point lies inside a filled or stroked command (rectangles, ellipses and their
    // rounded forms exactly; paths by their bounds).
    bool contains(Point p) const;

private:
    DrawCommand& openPath();

    std::vector<DrawCommand> m_commands;
    Fill m_fill;
    Stroke m_stroke;
    bool m_pathOpen { false };
};

} // namespace quillo
