// Any bytes as a layout file: either a tree or a LayoutError, never a crash or a hang.
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        quillo::Layout layout = quillo::Layout::parse("layouts/fuzz.json", text);
        // Use the tree the way screens do: look controls up, measure, put it on a stage, press it.
        (void)layout.root()->find("output_txt");
        (void)layout.root()->width();
        auto stage = std::make_shared<quillo::Stage>(400, 400);
        stage->addChild(layout.root());
        stage->pointerDown(10, 10);
        stage->pointerUp(10, 10);
        stage->tickFrame();
        try {
            (void)layout.require<quillo::TextField>("output_txt");
        } catch (const quillo::LayoutError&) {
        }
    } catch (const quillo::LayoutError&) {
    }
    return 0;
}
