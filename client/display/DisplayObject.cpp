/*
 * Answers what depends on a display object's ancestors (its stage, its transform to the root, its
 * bounds in another space) by walking the parent pointers afresh. Nothing is cached, so a moved
 * ancestor counts at once. The size setters work through the scale alone.
 */
#include "display/DisplayObject.h"

#include "display/Container.h"
#include "display/Stage.h"

namespace quillo {

DisplayObject::~DisplayObject() = default;

void DisplayObject::setWidth(double width)
{
    scaleToSize(width, true);
}

void DisplayObject::setHeight(double height)
{
    scaleToSize(height, false);
}

// With a rotation the unrotated size is what gets matched: a turned picture keeps its aspect.
void DisplayObject::scaleToSize(double size, bool horizontal)
{
    Rect own = contentBounds();
    double natural = horizontal ? own.width : own.height;
    // Empty content has no size to divide by, so its scale stays as it was.
    if (natural <= 0)
        return;
    // The old scale plays no part: content 50 wide set to 100 gets scale 2.
    assignNoting(horizontal ? m_scaleX : m_scaleY, size / natural);
}

void DisplayObject::setFrames(int first, int last)
{
    m_firstFrame = first;
    m_lastFrame = last;
    if (m_parent)
        m_parent->refreshFrameMembership(*this);
}

Stage* DisplayObject::stage() const
{
    const DisplayObject* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return dynamic_cast<Stage*>(const_cast<DisplayObject*>(top));
}

void DisplayObject::removeFromParent()
{
    if (m_parent)
        m_parent->removeChild(*this);
}

Matrix DisplayObject::concatenatedTransform() const
{
    Matrix m = transform();
    // Parents multiply on the left, so a point passes through the innermost transform first.
    for (const DisplayObject* p = m_parent; p; p = p->m_parent)
        m = p->transform() * m;
    return m;
}

Rect DisplayObject::getBounds(const DisplayObject* targetSpace) const
{
    if (targetSpace == this)
        return contentBounds();
    Matrix toTarget = concatenatedTransform();
    if (targetSpace)
        toTarget = targetSpace->concatenatedTransform().inverted() * toTarget;
    return toTarget.mapRect(contentBounds());
}

} // namespace quillo
