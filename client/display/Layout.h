#pragma once
// Layout: a screen drawn ahead of time — a JSON file under assets/layouts — loaded by name into
// a tree of named controls. Code that builds a screen on a layout asks for each control it
// needs with require<T>(); a missing layout, a malformed file or a missing (or wrongly typed)
// control throws LayoutError at once, with one message naming the file and the control, so a
// broken layout fails at start-up and never later.
//
// The file: {"width": W, "height": H, "children": [ node, … ]}, each node an object with
//   "type":  "clip" | "button" | "shape" | "text" | "input" | "bitmap" | "video"
//   common:  "name", "x", "y", "scaleX", "scaleY", "rotation", "alpha", "visible",
//            "mouseEnabled", "frames": n or [first, last] (the parent clip's frames it shows in),
//            "shadow": {"color": "#rrggbb", "alpha": a, "distance": d, "angle": deg, "blur": px}
//   clip, button: "children", "clip": [x, y, w, h], "totalFrames": n and/or "labels":
//            ["up", "down"], "playing", "graphics" (drawn beneath the children), "mouseChildren"
//   shape:   "graphics": [ command, … ] where a command is one of
//            {"rect": [x, y, w, h], "radius": r}, {"circle": [cx, cy, r]},
//            {"ellipse": [x, y, w, h]}, {"path": [[x, y], …], "closed": true}
//            with "fill": "#rrggbb", "fillAlpha": a, or "gradient": {"from": [x, y],
//            "to": [x, y], "stops": [[offset, "#rrggbb", alpha], …]}, and "stroke": "#rrggbb",
//            "strokeWidth": w, "strokeAlpha": a
//   text, input: "width", "height", "text" or "markup", "size", "color", "bold", "font",
//            "align": "left"|"center"|"right", "multiline", "wordWrap", "background",
//            "backgroundAlpha", "border", input only: "password", "maxChars"
//   bitmap:  "asset", "width", "height"
//   video:   "width", "height", "background"
// Files are bounded: at most kMaxLayoutBytes, kMaxLayoutDepth levels and kMaxLayoutNodes nodes.

#include "display/Container.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillo {

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Layout {
public:
    static constexpr std::size_t kMaxLayoutBytes = 1 << 20;
    static constexpr int kMaxLayoutDepth = 32;
    static constexpr std::size_t kMaxLayoutNodes = 10000;

    // Loads assets/layouts/<name>.json.
    static Layout load(std::string_view name);
    // Parses a layout's text; `file` names it in error messages.
    static Layout parse(std::string file, std::string_view json);

    // The file the layout came from ("layouts/login.json").
    const std::string& file() const { return m_file; }
    // The screen: a clip of the layout's size holding the named controls.
    const std::shared_ptr<Container>& root() const { return m_root; }
    double designWidth() const { return m_width; }
    double designHeight() const { return m_height; }

    // The control at a dotted path, of type T; throws LayoutError naming the file and the control.
    template <typename T = DisplayObject> std::shared_ptr<T> require(std::string_view path) const
    {
        return requireIn<T>(*m_root, path, m_file);
    }
    // The same check on any clip (a screen assembled from several layouts); `owner` names it.
    template <typename T = DisplayObject>
    static std::shared_ptr<T> requireIn(const Container& root, std::string_view path, std::string_view owner)
    {
        auto found = root.find(path);
        if (!found)
            throw LayoutError(missingMessage(owner, path));
        auto typed = std::dynamic_pointer_cast<T>(found);
        if (!typed)
            throw LayoutError(wrongTypeMessage(owner, path, T::kKind));
        return typed;
    }

private:
    Layout(std::string file, std::shared_ptr<Container> root, double width, double height)
        : m_file(std::move(file))
        , m_root(std::move(root))
        , m_width(width)
        , m_height(height)
    {
    }
    static std::string missingMessage(std::string_view owner, std::string_view path);
    static std::string wrongTypeMessage(std::string_view owner, std::string_view path, const char* type);

    std::string m_file;
    std::shared_ptr<Container> m_root;
    double m_width { 0 };
    double m_height { 0 };
};

} // namespace quillo
