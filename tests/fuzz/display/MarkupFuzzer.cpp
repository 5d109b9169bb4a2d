// Any bytes as text field markup, and as typed text: parsing is total, escaped text comes back
// unchanged, and laying out and editing never fail.
#include "display/Markup.h"
#include "display/Stage.h"
#include "display/TextField.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto runs = quillo::parseMarkup(text, {});
    (void)quillo::plainText(runs);

    // Carriage returns are dropped as line-ending noise; everything else must survive escaping.
    std::string noReturns;
    for (char c : text) {
        if (c != '\r')
            noReturns += c;
    }
    if (quillo::plainText(quillo::parseMarkup(quillo::escapeMarkup(noReturns), {})) != noReturns)
        std::abort();

    auto stage = std::make_shared<quillo::Stage>(400, 400);
    auto field = std::make_shared<quillo::TextField>();
    field->setWidth(120);
    field->setWordWrap(true);
    field->setMultiline(true);
    field->setHtmlText(text);
    (void)field->lines();
    (void)field->textWidth();

    field->setType(quillo::TextFieldType::Input);
    stage->addChild(field);
    stage->setFocus(field.get());
    stage->inputText(text);
    for (std::size_t i = 0; i < size && i < 64; ++i)
        stage->keyDown(data[i] < 32 ? 0 : data[i], data[i] % 48);
    (void)field->caretRect();
    field->setDisplayAsPassword(true);
    (void)field->lines();
    return 0;
}
