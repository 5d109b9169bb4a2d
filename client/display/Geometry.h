#pragma once
// Points, rectangles and 2D affine matrices in display coordinates: x to the right, y down,
// angles in degrees clockwise (the screen's own sense of "clockwise" with y pointing down).

#include <algorithm>
#include <cmath>

namespace quillo {

struct Point {
    double x { 0 };
    double y { 0 };
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open: the left and top edges are inside, the right and bottom edges are not.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    Rect united(const Rect& other) const
    {
        if (isEmpty())
            return other;
        if (other.isEmpty())
            return *this;
        double l = std::min(x, other.x), t = std::min(y, other.y);
        return { l, t, std::max(right(), other.right()) - l, std::max(bottom(), other.bottom()) - t };
    }
    Rect intersected(const Rect& other) const
    {
        double l = std::max(x, other.x), t = std::max(y, other.y);
        double r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
        if (r <= l || b <= t)
            return {};
        return { l, t, r - l, b - t };
    }
    bool operator==(const Rect&) const = default;
};

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty), the same layout as QTransform(m11=a, m12=b,
// m21=c, m22=d, dx=tx, dy=ty).
struct Matrix {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };

    Point map(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    // The axis-aligned bounds of a mapped rectangle.
    Rect mapRect(const Rect& r) const
    {
        Point p[4] = { map({ r.x, r.y }), map({ r.right(), r.y }), map({ r.x, r.bottom() }), map({ r.right(), r.bottom() }) };
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (const Point& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            rr = std::max(rr, q.x);
            bb = std::max(bb, q.y);
        }
        return { l, t, rr - l, bb - t };
    }
    // this ∘ other: first `other`, then this.
    Matrix operator*(const Matrix& o) const
    {
        return { a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty };
    }
    double determinant() const { return a * d - b * c; }
    // A matrix that squashes everything to a line has no inverse; it yields the identity so
    // that callers never divide by zero (such an object is invisible and never hit anyway).
    Matrix inverted() const
    {
        double det = determinant();
        if (det == 0 || !std::isfinite(det))
            return {};
        return { d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det };
    }
    bool isInvertible() const
    {
        double det = determinant();
        return det != 0 && std::isfinite(det);
    }

    // Scale, then rotate (degrees clockwise), then translate: an object's place in its parent.
    static Matrix compose(double x, double y, double scaleX, double scaleY, double rotationDeg)
    {
        if (rotationDeg == 0) // the common case; spares the trigonometry
            return { scaleX, 0, 0, scaleY, x, y };
        double rad = rotationDeg * 3.14159265358979323846 / 180.0;
        double cs = std::cos(rad), sn = std::sin(rad);
        return { cs * scaleX, sn * scaleX, -sn * scaleY, cs * scaleY, x, y };
    }
};

} // namespace quillo
