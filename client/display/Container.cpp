/*
 * Keeps a clip's child list and frame state in step with each child's parent link and out-of-frame
 * flag. adopt and removeChildAt send notices to listeners that may change the tree, so both hold
 * owners, work on snapshots and look at the state again afterwards. Moving to another frame or
 * changing their number ends in applyFrame, which works out the flag of each child; contentBounds
 * then leaves flagged children out.
 */
#include "display/Container.h"

#include "display/Stage.h"

#include <algorithm>

namespace quillo {

namespace {

// The subtree of `root` (itself first), kept alive while its members are told something:
// a listener may rearrange the tree meanwhile.
void collect(const std::shared_ptr<DisplayObject>& root, std::vector<std::shared_ptr<DisplayObject>>& out)
{
    out.push_back(root);
    if (auto* container = Container::from(root.get())) {
        for (const auto& child : container->children())
            collect(child, out);
    }
}

} // namespace

Container::~Container()
{
    // Children may have other owners and outlive the clip; their plain parent pointer would then
    // dangle. No removal events are sent here.
    for (auto& child : m_children)
        child->m_parent = nullptr;
}

DisplayObject& Container::addChild(std::shared_ptr<DisplayObject> child)
{
    DisplayObject& ref = *child;
    adopt(child, m_children.size());
    return ref;
}

DisplayObject& Container::addChildAt(std::shared_ptr<DisplayObject> child, std::size_t index)
{
    DisplayObject& ref = *child;
    adopt(child, index);
    return ref;
}

void Container::adopt(const std::shared_ptr<DisplayObject>& child, std::size_t index)
{
    if (!child || child.get() == this || (Container::from(child.get()) && Container::from(child.get())->contains(*this)))
        return; // a clip cannot hold itself or one of its ancestors
    if (child->m_parent == this) {
        // Already here: only the order changes, nobody is told.
        auto it = std::find(m_children.begin(), m_children.end(), child);
        m_children.erase(it);
        // The index counts places after the erase. With A, B, C, addChild(A) passes 3; the list is
        // then B, C, and min(3, 2) puts A last.
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_children.size())), child);
        noteDisplayChange();
        return;
    }
    std::shared_ptr<DisplayObject> keep = child;
    if (child->m_parent)
        child->m_parent->removeChild(*child);
    if (child->m_parent)
        return; // a removal listener put it somewhere else; leave it there
    // Clamped only now because the removal listeners may have changed this list as well.
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->m_parent = this;
    noteDisplayChange();
    // Set before ADDED goes out, so listeners already see whether the child shows in the current
    // frame.
    refreshFrameMembership(*child);

    child->dispatchEvent(Event(DisplayEventType::ADDED));
    // Asked after ADDED, whose listeners may have taken the child out again.
    if (Stage* stage = child->stage()) {
        std::vector<std::shared_ptr<DisplayObject>> subtree;
        collect(child, subtree);
        // The whole subtree learns its stage before the first ADDED_TO_STAGE listener runs.
        for (auto& object : subtree)
            object->onStageChanged(stage);
        for (auto& object : subtree)
            object->dispatchEvent(Event(DisplayEventType::ADDED_TO_STAGE));
    }
}

std::shared_ptr<DisplayObject> Container::removeChild(const DisplayObject& child)
{
    int index = childIndex(child);
    if (index < 0)
        return nullptr;
    return removeChildAt(static_cast<std::size_t>(index));
}

std::shared_ptr<DisplayObject> Container::removeChildAt(std::size_t index)
{
    if (index >= m_children.size())
        return nullptr;
    std::shared_ptr<DisplayObject> child = m_children[index];
    if (child->m_leaving) {
        // Removed again from inside its own removal notices: detach now, tell nobody twice.
        detach(child);
        return child;
    }
    // Marks the span in which a nested removal, such as a listener adding the child to another
    // clip, takes the short path above.
    child->m_leaving = true;
    // Told while still in place, so that they can still reach the stage.
    child->dispatchEvent(Event(DisplayEventType::REMOVED));
    if (child->stage()) {
        std::vector<std::shared_ptr<DisplayObject>> subtree;
        collect(child, subtree);
        for (auto& object : subtree)
            object->dispatchEvent(Event(DisplayEventType::REMOVED_FROM_STAGE));
        for (auto& object : subtree)
            object->onStageChanged(nullptr);
    }
    child->m_leaving = false;
    detach(child);
    return child;
}

void Container::detach(const std::shared_ptr<DisplayObject>& child)
{
    // A listener may have moved or removed it already.
    auto it = std::find(m_children.begin(), m_children.end(), child);
    // When a listener has moved the child to another clip, m_parent already names that clip;
    // returning here leaves it intact.
    if (it == m_children.end())
        return;
    m_children.erase(it);
    child->m_parent = nullptr;
    // The flag was worked out from this clip's frames and means nothing once the child has left.
    child->m_outOfFrame = false;
    noteDisplayChange();
}

void Container::removeChildren()
{
    while (!m_children.empty())
        removeChildAt(m_children.size() - 1);
}

int Container::childIndex(const DisplayObject& child) const
{
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == &child)
            return static_cast<int>(i);
    }
    return -1;
}

void Container::setChildIndex(const DisplayObject& child, std::size_t index)
{
    int current = childIndex(child);
    if (current < 0)
        return;
    std::shared_ptr<DisplayObject> keep = m_children[static_cast<std::size_t>(current)];
    m_children.erase(m_children.begin() + current);
    // As in adopt, the index counts places after the erase: moving A to 1 in A, B, C gives B, A,
    // C. No events are sent.
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), keep);
    noteDisplayChange();
}

bool Container::contains(const DisplayObject& object) const
{
    for (const DisplayObject* p = &object; p; p = p->parent()) {
        if (p == this)
            return true;
    }
    return false;
}

std::shared_ptr<DisplayObject> Container::childByName(std::string_view name) const
{
    for (const auto& child : m_children) {
        if (child->name() == name)
            return child;
    }
    return nullptr;
}

std::shared_ptr<DisplayObject> Container::find(std::string_view path) const
{
    const Container* at = this;
    while (true) {
        // For "a.b" the first turn looks up "a" and leaves "b"; the second finds no dot and
        // returns its child. Only the first child of a name is followed, so a later namesake is
        // not tried.
        std::size_t dot = path.find('.');
        std::shared_ptr<DisplayObject> child = at->childByName(path.substr(0, dot));
        if (!child || dot == std::string_view::npos)
            return child;
        at = Container::from(child.get());
        if (!at)
            return nullptr;
        path.remove_prefix(dot + 1);
    }
}

void Container::setTotalFrames(int frames)
{
    m_totalFrames = std::max(1, frames);
    if (m_currentFrame > m_totalFrames)
        m_currentFrame = m_totalFrames;
    if (m_totalFrames == 1)
        m_playing = false;
    applyFrame();
}

void Container::setFrameLabels(std::vector<std::string> labels)
{
    m_labels = std::move(labels);
    // Labels can add frames but never take them away: two labels on a five-frame clip leave frames
    // 3 to 5 unnamed.
    if (static_cast<int>(m_labels.size()) > m_totalFrames)
        setTotalFrames(static_cast<int>(m_labels.size()));
}

std::string Container::currentLabel() const
{
    auto index = static_cast<std::size_t>(m_currentFrame - 1);
    return index < m_labels.size() ? m_labels[index] : std::string();
}

void Container::gotoAndStop(int frame)
{
    m_playing = false;
    m_currentFrame = std::clamp(frame, 1, m_totalFrames);
    applyFrame();
}

bool Container::gotoAndStop(std::string_view label)
{
    auto it = std::find(m_labels.begin(), m_labels.end(), label);
    if (it == m_labels.end())
        return false;
    // Labels count from 0 and frames from 1; of equal labels the first wins.
    gotoAndStop(static_cast<int>(it - m_labels.begin()) + 1);
    return true;
}

void Container::gotoAndPlay(int frame)
{
    gotoAndStop(frame);
    play();
}

void Container::nextFrame()
{
    m_currentFrame = m_currentFrame >= m_totalFrames ? 1 : m_currentFrame + 1;
    applyFrame();
}

void Container::applyFrame()
{
    for (auto& child : m_children)
        refreshFrameMembership(*child);
}

void Container::refreshFrameMembership(DisplayObject& child) const
{
    // A first frame of 2 with no last shows in frame 2 alone; a last of 3 with no first shows in
    // frames 1 to 3; with neither set the child shows in every frame.
    bool everyFrame = child.m_firstFrame <= 0 && child.m_lastFrame <= 0;
    int last = child.m_lastFrame > 0 ? child.m_lastFrame : child.m_firstFrame;
    // Only a flag that flips is counted, so a frame step that alters no child adds nothing to the
    // change count.
    assignNoting(child.m_outOfFrame, !everyFrame && (m_currentFrame < child.m_firstFrame || m_currentFrame > last));
}

Rect Container::contentBounds() const
{
    Rect bounds = m_graphics.bounds();
    // Children are cut to this rectangle, so their bounds need no visit; the clip's own graphics
    // are not cut and can still widen the result.
    if (m_clipRect)
        return bounds.united(*m_clipRect);
    for (const auto& child : m_children) {
        if (!child->m_outOfFrame)
            bounds = bounds.united(child->boundsInParent());
    }
    return bounds;
}

} // namespace quillo
