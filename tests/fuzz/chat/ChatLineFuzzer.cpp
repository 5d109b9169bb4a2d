// Any bytes as a sender's name and a chat message: what the board shows is valid UTF-8 without
// control characters, bounded, and exactly the text (markup shows literally); a message area
// takes any number of such lines.
#include "display/Markup.h"
#include "display/TextField.h"
#include "display/Utf8.h"
#include "room/ChatArea.h"
#include "room/ChatLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkShowable(std::string_view text, std::size_t maxBytes)
{
    check(text.size() <= maxBytes + 3);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = quillo::utf8::charLength(text, at);
        std::uint32_t cp = quillo::utf8::decode(text, at);
        check(length > 1 || cp < 0x80); // no malformed byte
        check(cp >= 0x20 && (cp < 0x7F || cp >= 0xA0)); // no control character
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string_view from = split == std::string_view::npos ? std::string_view("bob") : input.substr(0, split);
    std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

    for (std::size_t limit : { std::size_t { 0 }, std::size_t { 7 }, quillo::kMaxChatNameBytes, quillo::kMaxChatMessageBytes }) {
        std::string shown = quillo::chatDisplayText(text, limit);
        checkShowable(shown, limit);
        check(quillo::chatDisplayText(shown, limit + 3) == shown); // showing again changes nothing
    }

    quillo::ChatLine line { std::string(from), std::string(text) };
    std::string plain = quillo::plainText(quillo::parseMarkup(quillo::chatLineMarkup(line), {}));
    check(plain
        == quillo::chatDisplayText(from, quillo::kMaxChatNameBytes) + ": "
            + quillo::chatDisplayText(text, quillo::kMaxChatMessageBytes));

    quillo::ChatArea area;
    area.fit(200);
    for (int i = 0; i < 3; ++i)
        area.append(line);
    // Enough short lines to turn a page.
    for (std::size_t i = 0; i < quillo::ChatArea::kLinesPerPage + size % 8; ++i)
        area.append({ line.from.substr(0, 4), line.text.substr(0, 8) });
    area.appendNote(text);
    check(area.lineCount() <= quillo::ChatArea::kMaxLines);
    check(area.fit(120) >= 0);
    (void)area.plainText();
    return 0;
}
