#include "display/SceneDump.h"

#include "display/Container.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "display/Utf8.h"
#include "display/VideoSurface.h"
#include "common/ReplaceFile.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <typeinfo>

namespace quillo {

namespace {

// The object's own class ("QuilloChatBoard", "TextField"), without the namespace.
std::string className(const DisplayObject& object)
{
    // typeid on a reference to a polymorphic object gives its actual class, not DisplayObject.
    const char* mangled = typeid(object).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it must be released with free and not
    // delete. If it fails, the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (auto colons = name.rfind("::"); colons != std::string::npos)
        name = name.substr(colons + 2);
    return name;
}

// Rounds to two decimals, halves away from zero. The cast cuts towards zero, so the half carries
// the value's sign: -1.239 becomes -124.4, then -124, then -1.24.
double rounded(double value)
{
    return static_cast<double>(static_cast<long long>(value * 100 + (value < 0 ? -0.5 : 0.5))) / 100;
}

} // namespace

nlohmann::json dumpScene(const DisplayObject& object)
{
    const Rect bounds = object.getBounds(nullptr);
    nlohmann::json node {
        { "name", object.name() },
        { "class", className(object) },
        { "x", rounded(bounds.x) },
        { "y", rounded(bounds.y) },
        { "width", rounded(bounds.width) },
        { "height", rounded(bounds.height) },
    };
    if (const auto* field = dynamic_cast<const TextField*>(&object)) {
        std::string text = field->text();
        if (field->displayAsPassword()) {
            text.clear();
            for (std::size_t i = utf8::countChars(field->text()); i > 0; --i)
                text += "\u2022";
        }
        node["text"] = text;
        node["input"] = field->isInput();
        // The laid-out text's size next to the box, in stage units as the box: the box clips
        // what is wider or higher.
        const double scaleX = field->boxWidth() > 0 ? bounds.width / field->boxWidth() : 1;
        const double scaleY = field->boxHeight() > 0 ? bounds.height / field->boxHeight() : 1;
        node["textWidth"] = rounded(field->textWidth() * scaleX);
        node["textHeight"] = rounded(field->textHeight() * scaleY);
        node["wordWrap"] = field->wordWrap();
        node["fontSize"] = rounded(field->fontSize() * scaleY);
        node["bold"] = field->bold();
        node["align"] = field->align() == TextAlign::Center ? "center" : field->align() == TextAlign::Right ? "right" : "left";
    }
    if (const auto* video = dynamic_cast<const VideoSurface*>(&object)) {
        const auto frame = video->currentFrame();
        node["picture"] = frame != nullptr;
        // Two dumps of a live picture differ here: pictures arriving move it on.
        if (frame)
            node["pictureTime"] = frame->captureTimeUs / 1000;
        // What the window last put on the screen of it: a picture received but not yet painted
        // shows as a pictureTime ahead of paintedPictureTime.
        if (video->paintTimeMs() >= 0)
            node["paintTime"] = video->paintTimeMs();
        node["receivedPictures"] = video->receivedPictures();
        node["paintedPictures"] = video->paintedPictures();
        if (video->paintedPictureTimeUs() >= 0)
            node["paintedPictureTime"] = video->paintedPictureTimeUs() / 1000;
    }
    // The stage's frame rate: what the program saves while nothing animates.
    if (const auto* stage = dynamic_cast<const Stage*>(&object))
        node["frameRate"] = stage->frameRate();
    nlohmann::json children = nlohmann::json::array();
    if (const Container* clip = Container::from(&object)) {
        if (clip->totalFrames() > 1)
            node["frame"] = clip->currentFrame();
        for (const auto& child : clip->children()) {
            if (child->isShown())
                children.push_back(dumpScene(*child));
        }
    }
    node["children"] = std::move(children);
    return node;
}

bool writeSceneDump(const DisplayObject& root, const std::string& file, std::string& error)
{
    // Invalid UTF-8 in a text would make the library throw; replace it instead.
    const std::string text = dumpScene(root).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return replaceFile(file, text, error);
}

} // namespace quillo
