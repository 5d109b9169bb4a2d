/*
 * Turns a JSON layout into a tree of display objects under a root container. Text is checked for
 * size and nesting before it is parsed, then a reader walks the document: containers build their
 * children recursively, and each control gets its type's own settings first and the shared ones
 * after. The reader carries a node count through the whole walk and a description of the current
 * place, which ends up in the error if a value is refused. The first problem stops the load with
 * an exception, so a caller gets a complete layout or none.
 */
#include "display/Layout.h"

#include "display/Assets.h"
#include "display/Bitmap.h"
#include "display/Button.h"
#include "display/Shape.h"
#include "display/TextField.h"
#include "display/VideoSurface.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quillo {

using Json = nlohmann::json;

namespace {

// Reads one layout file; every problem becomes a LayoutError naming the file and the node.
class LayoutReader {
public:
    // Keeps a reference to the name, not a copy, so the string must outlive the reader.
    explicit LayoutReader(const std::string& file)
        : m_file(file)
    {
    }

    // An empty where stands for the layout as a whole and is left out of the message. Being
    // noreturn, it lets the readers below use a value right after its check without an else
    // branch. A typical result is: layout layouts/menu.json: control "ok": "x" must be a number.
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const
    {
        throw LayoutError("layout " + m_file + ": " + (where.empty() ? "" : where + ": ") + problem);
    }

    // The fallback covers a missing key only. A key that is present with null, a text or any other
    // non-number is an error, so a mistyped value does not silently turn into the default.
    double number(const Json& node, const char* key, double fallback, const std::string& where) const
    {
        auto it = node.find(key);
        if (it == node.end())
            return fallback;
        if (!it->is_number() || !std::isfinite(it->get<double>()))
            fail(where, std::string("\"") + key + "\" must be a number");
        return it->get<double>();
    }

    bool flag(const Json& node, const char* key, bool fallback, const std::string& where) const
    {
        auto it = node.find(key);
        if (it == node.end())
            return fallback;
        if (!it->is_boolean())
            fail(where, std::string("\"") + key + "\" must be true or false");
        return it->get<bool>();
    }

    // A missing key and an empty text both come back as an empty string, so callers cannot tell
    // them apart.
    std::string text(const Json& node, const char* key, const std::string& where) const
    {
        auto it = node.find(key);
        if (it == node.end())
            return {};
        if (!it->is_string())
            fail(where, std::string("\"") + key + "\" must be a text");
        return it->get<std::string>();
    }

    std::uint32_t color(const Json& value, const std::string& where, const char* key) const
    {
        if (value.is_string()) {
            const auto& s = value.get_ref<const std::string&>();
            // Exactly seven characters with six hex digits after the #, so stoul can neither throw
            // nor stop early: "#ff8000" gives 0xFF8000. Short forms such as "#f80" fall through to
            // the error.
            if (s.size() == 7 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
                return static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
        }
        fail(where, std::string("\"") + key + "\" must be a colour \"#rrggbb\"");
    }

    // No value means the key is absent; a key with a malformed colour fails instead of counting as
    // absent.
    std::optional<std::uint32_t> optionalColor(const Json& node, const char* key, const std::string& where) const
    {
        auto it = node.find(key);
        if (it == node.end())
            return std::nullopt;
        return color(*it, where, key);
    }

    // The result has exactly count entries, which is why callers index it without checking its
    // size.
    std::vector<double> numbers(const Json& value, std::size_t count, const std::string& where, const char* key) const
    {
        if (!value.is_array() || value.size() != count)
            fail(where, std::string("\"") + key + "\" must be a list of " + std::to_string(count) + " numbers");
        std::vector<double> out;
        for (const auto& item : value) {
            if (!item.is_number() || !std::isfinite(item.get<double>()))
                fail(where, std::string("\"") + key + "\" must hold numbers only");
            out.push_back(item.get<double>());
        }
        return out;
    }

    // Adds the listed commands to g without clearing it first. Each entry sets up its own fill and
    // stroke, then draws one shape; if an entry names several shapes, the first of rect, circle,
    // ellipse and path is used.
    void graphics(Graphics& g, const Json& list, const std::string& where) const
    {
        if (!list.is_array())
            fail(where, "\"graphics\" must be a list of drawing commands");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Json& command = list[i];
            std::string at = (where.empty() ? "" : where + " ") + "graphics[" + std::to_string(i) + "]";
            if (!command.is_object())
                fail(at, "a drawing command must be an object");
            // Drawing commands use up the same allowance as controls, so a long list cannot get
            // round the node limit.
            countNode(at);
            // Clears what the previous entry set, so an entry without a fill or stroke does not
            // inherit one. endFill() also closes the previous entry's path if that path was filled
            // and still open, so it has to run before the new style is chosen.
            g.endFill();
            g.lineStyle(0);
            if (command.contains("gradient")) {
                const Json& gradient = command["gradient"];
                // A gradient takes precedence: when it is present, "fill" is not read at all.
                if (!gradient.is_object() || !gradient.contains("from") || !gradient.contains("to")
                    || !gradient.contains("stops"))
                    fail(at, "\"gradient\" needs \"from\", \"to\" and \"stops\"");
                auto from = numbers(gradient["from"], 2, at, "from");
                auto to = numbers(gradient["to"], 2, at, "to");
                const Json& stopList = gradient["stops"];
                if (!stopList.is_array() || stopList.empty() || stopList.size() > 16)
                    fail(at, "\"stops\" must be a list of 1 to 16 stops");
                std::vector<GradientStop> stops;
                for (const auto& stop : stopList) {
                    if (!stop.is_array() || stop.size() < 2 || stop.size() > 3 || !stop[0].is_number())
                        fail(at, "a gradient stop is [offset, \"#rrggbb\", alpha]");
                    double alpha = 1;
                    if (stop.size() == 3) {
                        if (!stop[2].is_number())
                            fail(at, "a gradient stop's alpha must be a number");
                        alpha = stop[2].get<double>();
                    }
                    // Offsets outside the gradient are pulled to its ends, so 1.4 becomes 1. The
                    // stops keep the order of the file; they are not sorted.
                    stops.push_back({ std::clamp(stop[0].get<double>(), 0.0, 1.0), { color(stop[1], at, "stops"), alpha } });
                }
                g.beginLinearGradient({ from[0], from[1] }, { to[0], to[1] }, std::move(stops));
            } else if (auto fill = optionalColor(command, "fill", at)) {
                g.beginFill(*fill, number(command, "fillAlpha", 1, at));
            }
            // The colour is what switches the stroke on. A "strokeWidth" without "stroke" has no
            // effect, and a "stroke" alone is 1 wide.
            if (auto stroke = optionalColor(command, "stroke", at))
                g.lineStyle(number(command, "strokeWidth", 1, at), *stroke, number(command, "strokeAlpha", 1, at));

            if (command.contains("rect")) {
                auto r = numbers(command["rect"], 4, at, "rect");
                double radius = number(command, "radius", 0, at);
                // A zero or negative radius draws a plain rectangle, which keeps the command kind
                // the same as for an entry without a radius.
                if (radius > 0)
                    g.drawRoundRect(r[0], r[1], r[2], r[3], radius);
                else
                    g.drawRect(r[0], r[1], r[2], r[3]);
            } else if (command.contains("circle")) {
                auto c = numbers(command["circle"], 3, at, "circle");
                g.drawCircle(c[0], c[1], c[2]);
            } else if (command.contains("ellipse")) {
                auto e = numbers(command["ellipse"], 4, at, "ellipse");
                g.drawEllipse(e[0], e[1], e[2], e[3]);
            } else if (command.contains("path")) {
                const Json& points = command["path"];
                if (!points.is_array() || points.size() < 2)
                    fail(at, "\"path\" must be a list of at least two [x, y] points");
                // The first point starts a path of its own and the others extend it, so [[0, 0],
                // [10, 0], [10, 5]] becomes one MoveTo and two LineTo segments in a single
                // command.
                for (std::size_t p = 0; p < points.size(); ++p) {
                    auto xy = numbers(points[p], 2, at, "path");
                    if (p == 0)
                        g.moveTo(xy[0], xy[1]);
                    else
                        g.lineTo(xy[0], xy[1]);
                }
                if (flag(command, "closed", false, at))
                    g.closePath();
            } else {
                fail(at, "a drawing command needs \"rect\", \"circle\", \"ellipse\" or \"path\"");
            }
        }
        // Closes the last filled path and leaves no fill or stroke behind for whoever draws on g
        // next.
        g.endFill();
        g.lineStyle(0);
    }

    // Applies the settings shared by all control types. Each setter is called even when its key is
    // missing, so the defaults written here replace whatever the object held before.
    void common(DisplayObject& object, const Json& node, const std::string& where) const
    {
        object.setName(text(node, "name", where));
        object.setPosition(number(node, "x", 0, where), number(node, "y", 0, where));
        object.setScaleX(number(node, "scaleX", 1, where));
        object.setScaleY(number(node, "scaleY", 1, where));
        object.setRotation(number(node, "rotation", 0, where));
        object.setAlpha(std::clamp(number(node, "alpha", 1, where), 0.0, 1.0));
        object.setVisible(flag(node, "visible", true, where));
        object.setMouseEnabled(flag(node, "mouseEnabled", true, where));
        if (node.contains("shadow")) {
            const Json& shadow = node["shadow"];
            if (!shadow.is_object())
                fail(where, "\"shadow\" must be an object");
            // Starts from DropShadow's own defaults and uses them as fallbacks, so an empty
            // "shadow" object still sets a shadow. Only the colour has its fallback here.
            // Out-of-range values are limited, not refused: a distance of 250 becomes 100.
            DropShadow drop;
            drop.rgb = optionalColor(shadow, "color", where).value_or(0x000000);
            drop.alpha = std::clamp(number(shadow, "alpha", drop.alpha, where), 0.0, 1.0);
            drop.distance = std::clamp(number(shadow, "distance", drop.distance, where), -100.0, 100.0);
            drop.angle = number(shadow, "angle", drop.angle, where);
            drop.blur = std::clamp(number(shadow, "blur", drop.blur, where), 0.0, 64.0);
            object.setDropShadow(drop);
        }
    }

    // Sets up both kinds of text control; input also decides whether the password and length
    // settings are read, so on a plain text control those keys are ignored.
    void textField(TextField& field, const Json& node, const std::string& where, bool input) const
    {
        field.setType(input ? TextFieldType::Input : TextFieldType::Dynamic);
        field.setWidth(number(node, "width", 100, where));
        field.setHeight(number(node, "height", 30, where));
        field.setFontSize(number(node, "size", 12, where));
        field.setFontFamily(text(node, "font", where));
        field.setBold(flag(node, "bold", false, where));
        field.setColor(optionalColor(node, "color", where).value_or(0x000000));
        // A missing "align" and "left" both leave the field's alignment as it was created; any
        // other unknown word is an error.
        std::string align = text(node, "align", where);
        if (align == "center")
            field.setAlign(TextAlign::Center);
        else if (align == "right")
            field.setAlign(TextAlign::Right);
        else if (!align.empty() && align != "left")
            fail(where, "\"align\" must be \"left\", \"center\" or \"right\"");
        field.setMultiline(flag(node, "multiline", false, where));
        field.setWordWrap(flag(node, "wordWrap", false, where));
        if (auto background = optionalColor(node, "background", where))
            field.setBackground(Color { *background, number(node, "backgroundAlpha", 1, where) });
        if (auto border = optionalColor(node, "border", where))
            field.setBorder(Color { *border, 1 });
        // Markup wins over plain text when a control has both.
        if (node.contains("markup"))
            field.setHtmlText(text(node, "markup", where));
        else
            field.setText(text(node, "text", where));
        if (input) {
            field.setDisplayAsPassword(flag(node, "password", false, where));
            double maxChars = number(node, "maxChars", 0, where);
            // The value is limited before the cast because converting a double too large for the
            // target integer type is undefined. Fractions are cut off, so 20.9 gives 20, and zero
            // or negative values give 0.
            field.setMaxChars(maxChars > 0 ? static_cast<std::size_t>(std::min(maxChars, 1e6)) : 0);
        }
    }

    // Fills a container from its node, both for the layout's root and for clip and button
    // controls. Frames are set up before the children, and the starting frame is chosen last, once
    // all children are in place.
    void clip(Container& container, const Json& node, const std::string& where, int depth) const
    {
        if (node.contains("graphics"))
            graphics(container.graphics(), node["graphics"], where);
        if (node.contains("clip")) {
            auto r = numbers(node["clip"], 4, where, "clip");
            container.setClipRect(Rect { r[0], r[1], r[2], r[3] });
        }
        // The fallback is the container's current setting, so a container type that starts with a
        // different value keeps it unless the file says otherwise.
        container.setMouseChildren(flag(node, "mouseChildren", container.mouseChildren(), where));
        if (node.contains("labels")) {
            const Json& labels = node["labels"];
            if (!labels.is_array() || labels.size() > 1000)
                fail(where, "\"labels\" must be a list of frame names");
            std::vector<std::string> names;
            for (const auto& label : labels) {
                if (!label.is_string())
                    fail(where, "\"labels\" must hold texts only");
                names.push_back(label.get<std::string>());
            }
            container.setFrameLabels(std::move(names));
        }
        // Read after the labels, so an explicit count is applied on top of whatever they set. The
        // limits come before the cast: 2500 gives 1000, and 3.7 gives 3.
        if (node.contains("totalFrames"))
            container.setTotalFrames(static_cast<int>(std::clamp(number(node, "totalFrames", 1, where), 1.0, 1000.0)));
        if (node.contains("children")) {
            const Json& children = node["children"];
            if (!children.is_array())
                fail(where, "\"children\" must be a list");
            // The place grows with the nesting, as in children[2] children[0], so an error in an
            // unnamed control can still be found by counting. List order is the order of the
            // addChild() calls.
            for (std::size_t i = 0; i < children.size(); ++i)
                container.addChild(
                    build(children[i], (where.empty() ? "" : where + " ") + "children[" + std::to_string(i) + "]", depth + 1));
        }
        // Must follow the loop above, because build() gives each child its frame range before the
        // child is added here. It also comes before play(), since stopping afterwards would undo
        // "playing".
        if (container.totalFrames() > 1)
            container.gotoAndStop(1);
        if (flag(node, "playing", false, where))
            container.play();
    }

    // Builds one control and, for containers, everything below it. The place is taken by value
    // because a named control replaces it with its name, which then prefixes the messages for its
    // own children too.
    std::shared_ptr<DisplayObject> build(const Json& node, std::string where, int depth) const
    {
        // Checked before anything else, so the recursion through clip() ends at the limit. The
        // root is level 0 and its children are level 1.
        if (depth > Layout::kMaxLayoutDepth)
            fail(where, "nested too deeply");
        if (!node.is_object())
            fail(where, "a control must be an object");
        countNode(where);
        std::string name = text(node, "name", where);
        if (!name.empty())
            where = "control \"" + name + "\"";
        std::string type = text(node, "type", where);
        std::shared_ptr<DisplayObject> object;
        if (type == "clip" || type == "button") {
            std::shared_ptr<Container> container = type == "clip" ? std::make_shared<Container>() : std::make_shared<Button>();
            clip(*container, node, where, depth);
            object = container;
        } else if (type == "shape") {
            auto shape = std::make_shared<Shape>();
            if (node.contains("graphics"))
                graphics(shape->graphics(), node["graphics"], where);
            object = shape;
        } else if (type == "text" || type == "input") {
            auto field = std::make_shared<TextField>();
            textField(*field, node, where, type == "input");
            object = field;
        } else if (type == "bitmap") {
            std::string asset = text(node, "asset", where);
            // Looked up here so that a wrong asset name is reported with the control that uses it.
            if (!assets::find(asset))
                fail(where, "no embedded image \"" + asset + "\"");
            object = std::make_shared<Bitmap>(asset, number(node, "width", 0, where), number(node, "height", 0, where));
        } else if (type == "video") {
            auto video = std::make_shared<VideoSurface>(number(node, "width", 320, where), number(node, "height", 240, where));
            if (auto background = optionalColor(node, "background", where))
                video->setBackground(Color { *background, 1 });
            object = video;
        } else {
            // A missing "type" ends up here as well, with an empty name in the message.
            fail(where, "unknown control type \"" + type + "\" (clip, button, shape, text, input, bitmap, video)");
        }
        common(*object, node, where);
        // A single number means one frame: 3 becomes the range 3 to 3, while [2, 5] becomes 2 to
        // 5. Without the key the object's own range is left alone.
        if (node.contains("frames")) {
            const Json& frames = node["frames"];
            if (frames.is_number()) {
                int frame = static_cast<int>(std::clamp(frames.get<double>(), 1.0, 1000.0));
                object->setFrames(frame, frame);
            } else {
                auto range = numbers(frames, 2, where, "frames");
                object->setFrames(
                    static_cast<int>(std::clamp(range[0], 1.0, 1000.0)), static_cast<int>(std::clamp(range[1], 1.0, 1000.0)));
            }
        }
        return object;
    }

    void countNode(const std::string& where) const
    {
        // Counts first and compares after, so exactly kMaxLayoutNodes nodes are accepted and the
        // next one fails.
        if (++m_nodes > Layout::kMaxLayoutNodes)
            fail(where, "too many controls");
    }

private:
    const std::string& m_file;
    // Mutable because the reading methods are const. One reader serves one parse, so the count
    // covers the whole file.
    mutable std::size_t m_nodes { 0 };
};

// Nesting depth of the JSON text, so that a hostile file is refused before it is parsed.
std::size_t jsonDepth(std::string_view json)
{
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    // Brackets inside strings do not count, and a backslash hides the character after it, so an
    // escaped quote does not end a string. For {"a": ["[", 1]} the depth goes to 1, then 2, the
    // quoted bracket is skipped, and the result is 2.
    for (char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            deepest = std::max(deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }
    return deepest;
}

} // namespace

// The checks run from cheapest to dearest: the byte count, one pass for nesting, then the real
// parse. Errors of the JSON library are turned into LayoutError, so callers have one kind of
// failure to handle for bad content.
Layout Layout::parse(std::string file, std::string_view json)
{
    LayoutReader reader(file);
    if (json.size() > kMaxLayoutBytes)
        reader.fail("", "larger than " + std::to_string(kMaxLayoutBytes) + " bytes");
    // Each control level takes up to three JSON levels (object, "children" list, graphics).
    if (jsonDepth(json) > static_cast<std::size_t>(3 * kMaxLayoutDepth))
        reader.fail("", "nested too deeply");
    Json document;
    try {
        document = Json::parse(json.begin(), json.end());
    } catch (const Json::exception& error) {
        reader.fail("", std::string("not valid JSON (") + error.what() + ")");
    }
    if (!document.is_object())
        reader.fail("", "the layout must be a JSON object");
    try {
        auto root = std::make_shared<Container>();
        double width = reader.number(document, "width", 0, "");
        double height = reader.number(document, "height", 0, "");
        Json top = document;
        top.erase("width");
        top.erase("height");
        top.erase("type");
        top.erase("name");
        // The root goes through clip() only, not build() or common(), so keys such as "x", "alpha"
        // or "frames" at the top level have no effect, and the root itself is not counted as a
        // node.
        reader.clip(*root, top, "", 0);
        // The reader still refers to file, so it may only be moved away once the whole tree is
        // built.
        return Layout(std::move(file), std::move(root), width, height);
    } catch (const Json::exception& error) {
        reader.fail("", std::string("unreadable (") + error.what() + ")");
    }
}

Layout Layout::load(std::string_view name)
{
    std::string file = "layouts/" + std::string(name) + ".json";
    // With only letters, digits, _ and - allowed, a name cannot contain a slash or a dot and so
    // cannot lead out of the layouts folder. "main-menu" becomes layouts/main-menu.json; a refused
    // name gets the same error as a missing file.
    bool plainName = !name.empty()
        && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") == std::string_view::npos;
    auto bytes = plainName ? assets::find(file) : std::nullopt;
    if (!bytes)
        throw LayoutError("layout " + file + " is missing (no such file among the embedded assets)");
    return parse(std::move(file), *bytes);
}

std::string Layout::missingMessage(std::string_view owner, std::string_view path)
{
    return "layout " + std::string(owner) + " has no control \"" + std::string(path) + "\"";
}

// The type follows "is not a" without quotes, so it should be a noun that reads well there, and it
// must not be null.
std::string Layout::wrongTypeMessage(std::string_view owner, std::string_view path, const char* type)
{
    return "layout " + std::string(owner) + ": control \"" + std::string(path) + "\" is not a " + type;
}

} // namespace quillo
