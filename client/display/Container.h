#pragma once
// Container: a clip — a display object holding children, drawn in child order (the last child
// is on top). Adding a child that is already here brings it to the top; adding a child that has
// another parent moves it. A clip may also draw graphics of its own (beneath its children),
// clip its children to a rectangle, and have frames: each child may appear only in some of the
// clip's frames (two-state buttons, small animations).
//
// Setting width/height scales the clip so that its bounds match (a clip made 400 wide and set
// to 440 is drawn 1.1× larger).

#include "display/DisplayObject.h"
#include "display/Graphics.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

class Container : public DisplayObject {
public:
    Container() { m_isContainer = true; }
    static constexpr const char* kKind = "clip"; // how error messages name this kind
    ~Container() override;

    // The object as a clip, or null if it is none (cheaper than a dynamic_cast).
    static Container* from(DisplayObject* object)
    {
        return object && object->m_isContainer ? static_cast<Container*>(object) : nullptr;
    }
    static const Container* from(const DisplayObject* object) { return from(const_cast<DisplayObject*>(object)); }

    // ── children ──
    // Puts `child` on top (removing it from its former parent first); returns it.
    DisplayObject& addChild(std::shared_ptr<DisplayObject> child);
    // Puts `child` at `index` (clamped to 0..numChildren()).
    DisplayObject& addChildAt(std::shared_ptr<DisplayObject> child, std::size_t index);
    // Takes a child out and hands it back (null if it is not a child here).
    std::shared_ptr<DisplayObject> removeChild(const DisplayObject& child);
    std::shared_ptr<DisplayObject> removeChildAt(std::size_t index);
    void removeChildren();
    std::size_t numChildren() const { return m_children.size(); }
    const std::shared_ptr<DisplayObject>& childAt(std::size_t index) const { return m_children.at(index); }
    const std::vector<std::shared_ptr<DisplayObject>>& children() const { return m_children; }
    // Index of a child, or -1.
    int childIndex(const DisplayObject& child) const;
    void setChildIndex(const DisplayObject& child, std::size_t index);
    // Whether `object` is this container or lies anywhere inside it.
    bool contains(const DisplayObject& object) const;

    // The first direct child with this name, or null.
    std::shared_ptr<DisplayObject> childByName(std::string_view name) const;
    // A named descendant by a dotted path of names ("video_container.user_video"), or null.
    std::shared_ptr<DisplayObject> find(std::string_view path) const;
    template <typename T> std::shared_ptr<T> find(std::string_view path) const
    {
        return std::dynamic_pointer_cast<T>(find(path));
    }

    // Whether the children can be hit one by one; false makes the clip itself the target of
    // every hit inside it (a button whose label must not swallow the press).
    bool mouseChildren() const { return m_mouseChildren; }
    void setMouseChildren(bool enabled) { m_mouseChildren = enabled; }

    // ── own drawing and clipping ──
    Graphics& graphics() { return m_graphics; }
    const Graphics& graphics() const { return m_graphics; }
    // Children (not the clip's own graphics) are cut to this rectangle in own coordinates;
    // pointer hits outside it do not reach them. The size of the clip is then the rectangle's.
    const std::optional<Rect>& clipRect() const { return m_clipRect; }
    void setClipRect(std::optional<Rect> rect) { assignNoting(m_clipRect, rect); }

    // ── frames (1-based) ──
    // A clip has one frame unless given more; labels name frames 1, 2, … in order.
    int totalFrames() const { return m_totalFrames; }
    void setTotalFrames(int frames);
    void setFrameLabels(std::vector<std::string> labels);
    const std::vector<std::string>& frameLabels() const { return m_labels; }
    int currentFrame() const { return m_currentFrame; }
    // The label of the current frame, or "" if it has none.
    std::string currentLabel() const;
    // Shows frame n (clamped to 1..totalFrames) and stops.
    void gotoAndStop(int frame);
    // Shows the labelled frame and stops; false (nothing changes) for an unknown label.
    bool gotoAndStop(std::string_view label);
    void gotoAndPlay(int frame);
    // Advances one frame per stage frame tick, wrapping after the last, while on a stage.
    void play() { m_playing = m_totalFrames > 1; }
    void stop() { m_playing = false; }
    bool isPlaying() const { return m_playing; }
    void nextFrame();

    // ── DisplayObject ──
    Rect contentBounds() const override;
    bool hitsLocal(Point local) const override { return m_graphics.contains(local); }

    // The child's frame range changed: re-evaluate whether it shows in the current frame.
    void refreshFrameMembership(DisplayObject& child) const;

private:
    friend class Stage;
    void adopt(const std::shared_ptr<DisplayObject>& child, std::size_t index);
    void applyFrame();
    void detach(const std::shared_ptr<DisplayObject>& child);

    std::vector<std::shared_ptr<DisplayObject>> m_children;
    Graphics m_graphics;
    std::optional<Rect> m_clipRect;
    bool m_mouseChildren { true };
    int m_totalFrames { 1 };
    int m_currentFrame { 1 };
    bool m_playing { false };
    std::vector<std::string> m_labels;
};

} // namespace quillo
