#pragma once
// DisplayObject: one node of the retained display tree.
//
// Ownership: every display object lives in a std::shared_ptr (create them with
// std::make_shared). A parent owns its children (it holds their shared_ptrs); a child keeps
// a plain, non-owning pointer to its parent. A component owns the roots of its screens and
// keeps std::weak_ptr (or, if it never detaches them, plain pointers) to the named controls
// inside. Anything kept across an event — a pressed row, the focused input — must be a
// weak_ptr: the tree may drop it in between.
//
// Geometry: (x, y) is the object's origin in its parent's coordinates; the object is scaled
// about its origin, then rotated about it (degrees clockwise), then moved to (x, y).
// width()/height() are the size of the object's bounds in its parent's coordinates. Setting
// them depends on the kind: clips, shapes and bitmaps scale so that their bounds match;
// text fields and video surfaces set their box instead (see their headers).
//
// Two channels, as everywhere in the tree: listeners (addEventListener / on<E>) are for the
// users of an object; the virtual on…() hooks below are for its own behaviour and run after
// the listeners of the same delivery.

#include "display/Changes.h"
#include "display/DisplayEvents.h"
#include "display/Geometry.h"
#include "model/EventDispatcher.h"
#include "model/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillo {

class Container;
class Stage;

// A soft shadow drawn beneath an object (and its children), offset by `distance` towards
// `angle` (degrees clockwise from the +x axis, so 45 falls down and to the right).
struct DropShadow {
    std::uint32_t rgb { 0x000000 };
    double alpha { 0.5 };
    double distance { 4 };
    double angle { 45 };
    double blur { 4 }; // pixels of softening
    bool operator==(const DropShadow&) const = default;
};

class DisplayObject : public EventDispatcher, public virtual Object, public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject() = default;
    static constexpr const char* kKind = "display object"; // how error messages name this kind
    ~DisplayObject() override;

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    double x() const { return m_x; }
    void setX(double x) { assignNoting(m_x, x); }
    double y() const { return m_y; }
    void setY(double y) { assignNoting(m_y, y); }
    void setPosition(double x, double y) { assignNoting(m_x, x), assignNoting(m_y, y); }
    double scaleX() const { return m_scaleX; }
    void setScaleX(double scale) { assignNoting(m_scaleX, scale); }
    double scaleY() const { return m_scaleY; }
    void setScaleY(double scale) { assignNoting(m_scaleY, scale); }
    // Degrees, clockwise, about the object's own origin.
    double rotation() const { return m_rotation; }
    void setRotation(double degrees) { assignNoting(m_rotation, degrees); }
    // 0 (transparent) to 1 (opaque); multiplies down the tree. A transparent object is still hit.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) { assignNoting(m_alpha, alpha); }
    // An invisible object and all it contains are neither drawn nor hit.
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { assignNoting(m_visible, visible); }

    const std::optional<DropShadow>& dropShadow() const { return m_dropShadow; }
    void setDropShadow(std::optional<DropShadow> shadow) { assignNoting(m_dropShadow, shadow); }

    // Size of the bounds in the parent's coordinates (includes scale and rotation).
    double width() const { return boundsInParent().width; }
    double height() const { return boundsInParent().height; }
    virtual void setWidth(double width);
    virtual void setHeight(double height);

    // Whether the pointer can hit this object itself (a container with mouseEnabled false
    // still lets its children be hit).
    bool mouseEnabled() const { return m_mouseEnabled; }
    void setMouseEnabled(bool enabled) { m_mouseEnabled = enabled; }

    // Frames of the parent clip in which this object appears: [first, last], 1-based;
    // 0, 0 (the default) means every frame.
    void setFrames(int first, int last);
    int firstFrame() const { return m_firstFrame; }
    int lastFrame() const { return m_lastFrame; }
    // Visible and present in the parent's current frame: drawn and hit (if the parent is).
    bool isShown() const { return m_visible && !m_outOfFrame; }

    Container* parent() const { return m_parent; }
    // The stage this object is on, or null while it is not part of a stage's tree.
    Stage* stage() const;
    // Takes this object out of its parent, if any.
    void removeFromParent();

    // Local → parent coordinates.
    Matrix transform() const { return Matrix::compose(m_x, m_y, m_scaleX, m_scaleY, m_rotation); }
    // Local → root (stage) coordinates.
    Matrix concatenatedTransform() const;
    Point localToGlobal(Point local) const { return concatenatedTransform().map(local); }
    Point globalToLocal(Point global) const { return concatenatedTransform().inverted().map(global); }
    // Bounds in the coordinates of `targetSpace` (null or the root: global coordinates; this:
    // own coordinates). Invisible children count, as they do for a clip's size.
    Rect getBounds(const DisplayObject* targetSpace) const;
    // Bounds of the drawing in the object's own coordinates.
    virtual Rect contentBounds() const = 0;
    Rect boundsInParent() const { return transform().mapRect(contentBounds()); }

    // Whether a point in own coordinates lies on what this object draws (not children).
    virtual bool hitsLocal(Point local) const { return contentBounds().contains(local); }

    template <typename T> std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }

protected:
    // Own behaviour; each runs after the listeners of the same event on this object.
    virtual void onPointer(const PointerEvent&) { }
    virtual void onKey(const KeyEvent&) { }
    virtual void onFocus(const FocusEvent&) { }
    // Whether a press on this object gives it the keyboard focus (inputs).
    virtual bool acceptsFocus() const { return false; }
    // The object entered (stage non-null) or left (null) a stage's tree.
    virtual void onStageChanged(Stage*) { }
    // Scales so that the unscaled content bounds take `size` in the parent (width or height).
    void scaleToSize(double size, bool horizontal);

private:
    friend class Container;
    friend class Stage;

    std::string m_name;
    double m_x { 0 };
    double m_y { 0 };
    double m_scaleX { 1 };
    double m_scaleY { 1 };
    double m_rotation { 0 };
    double m_alpha { 1 };
    bool m_visible { true };
    bool m_mouseEnabled { true };
    bool m_outOfFrame { false };
    bool m_leaving { false }; // its parent is telling it (and its subtree) that it leaves
    bool m_isContainer { false }; // spares a dynamic_cast on every node of every tree walk
    int m_firstFrame { 0 };
    int m_lastFrame { 0 };
    std::optional<DropShadow> m_dropShadow;
    Container* m_parent { nullptr };
};

} // namespace quillo
