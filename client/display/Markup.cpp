/*
 * Turns markup into styled runs in one pass from left to right, and gives escaped or plain text
 * for the way back. At each position parseMarkup() picks a path by the character there: '<' goes
 * to readTag(), '&' to the entity table, a carriage return is dropped and other text is copied in
 * stretches. Its state is the current style plus a stack of the styles to go back to. Each path
 * moves the position forward, also when a tag or entity is not recognised, so the loop ends on
 * every input.
 */
#include "display/Markup.h"

#include "common/XmlEscape.h"

#include <cctype>

namespace quillo {

namespace {

// Folds `text` but not `prefix`, so the prefix must be given in lower case. The cast keeps
// std::tolower defined for bytes above 127.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

bool isHexColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (char c : text.substr(1)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// A recognised tag at the start of `text`: its kind, length and (for <font>) colour.
struct Tag {
    enum class Kind { None, OpenBold, CloseBold, Break, OpenFont, CloseFont };
    Kind kind { Kind::None };
    // Counts both angle brackets, so adding it to the position steps over the whole tag.
    std::size_t length { 0 };
    std::uint32_t color { 0 };
};

// Expects `text` to start with '<', which it skips without checking. Anything it does not know
// comes back as Kind::None with length 0.
Tag readTag(std::string_view text)
{
    // Every tag we know is short; looking no further keeps a run of '<' linear.
    constexpr std::size_t kLongestTag = 32;
    std::size_t close = text.substr(0, kLongestTag).find('>');
    if (close == std::string_view::npos)
        return {};
    std::string_view inside = text.substr(1, close - 1);
    std::size_t length = close + 1;
    // The sizes must agree as well, otherwise "bold" would pass for "b".
    auto is = [&](std::string_view word) { return inside.size() == word.size() && startsWithNoCase(inside, word); };
    if (is("b"))
        return { Tag::Kind::OpenBold, length };
    if (is("/b"))
        return { Tag::Kind::CloseBold, length };
    if (is("br") || is("br/") || is("br /"))
        return { Tag::Kind::Break, length };
    if (is("/font"))
        return { Tag::Kind::CloseFont, length };
    // <font color="#rrggbb"> with either quote; nothing else inside.
    if (startsWithNoCase(inside, "font color=") && inside.size() == 20) {
        // "font color=" takes 11 characters, so the opening quote is at 11, the colour at 12 to 18
        // and the closing quote at 19, 20 in all. isHexColor() runs before std::stoul, which
        // therefore gets six hex digits and cannot throw: "#ff8000" gives 0xff8000.
        char quote = inside[11];
        if ((quote == '"' || quote == '\'') && inside[19] == quote && isHexColor(inside.substr(12, 7)))
            return { Tag::Kind::OpenFont, length,
                static_cast<std::uint32_t>(std::stoul(std::string(inside.substr(13, 6)), nullptr, 16)) };
    }
    return {};
}

struct Entity {
    std::string_view name;
    char value;
};
// The names include '&' and ';' and are compared exactly, so "&lt" without its semicolon, or
// "&LT;", stays literal.
constexpr Entity kEntities[] = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };

} // namespace

std::vector<TextRun> parseMarkup(std::string_view markup, TextStyle base)
{
    std::vector<TextRun> runs;
    // What each open element restores when it closes, and which kind it was.
    std::vector<std::pair<Tag::Kind, TextStyle>> open;
    TextStyle style = base;
    auto emit = [&](std::string_view text) {
        if (text.empty())
            return;
        // Extending the last run keeps neighbours of equal style merged, even when a tag pair with
        // nothing inside stood between them.
        if (!runs.empty() && runs.back().style == style)
            runs.back().text.append(text);
        else
            runs.push_back({ std::string(text), style });
    };

    std::size_t at = 0;
    while (at < markup.size()) {
        char c = markup[at];
        if (c == '<') {
            Tag tag = readTag(markup.substr(at));
            bool handled = true;
            switch (tag.kind) {
            case Tag::Kind::OpenBold:
            case Tag::Kind::OpenFont:
                // With 32 elements open, a further opening tag is refused; this break leaves the
                // switch, and the tag is then shown as text.
                if (open.size() >= static_cast<std::size_t>(kMaxMarkupDepth)) {
                    handled = false;
                    break;
                }
                // The style is saved before it changes, so closing brings back exactly what was in
                // force outside the element.
                open.emplace_back(tag.kind, style);
                if (tag.kind == Tag::Kind::OpenBold)
                    style.bold = true;
                else
                    style.color = tag.color;
                break;
            case Tag::Kind::CloseBold:
            case Tag::Kind::CloseFont: {
                Tag::Kind opener = tag.kind == Tag::Kind::CloseBold ? Tag::Kind::OpenBold : Tag::Kind::OpenFont;
                // A closing tag must match the innermost open element. With bold opened and then
                // font, a closing bold tag is literal text until the font is closed.
                if (open.empty() || open.back().first != opener) {
                    handled = false;
                    break;
                }
                style = open.back().second;
                open.pop_back();
                break;
            }
            case Tag::Kind::Break:
                emit("\n");
                break;
            case Tag::Kind::None:
                handled = false;
                break;
            }
            if (handled) {
                at += tag.length;
                continue;
            }
            // Gives out just the '<' and goes on right behind it, so the rest of the unknown tag
            // is read as ordinary text and entities in it are still decoded.
            emit("<");
            ++at;
            continue;
        }
        if (c == '&') {
            bool matched = false;
            for (const auto& entity : kEntities) {
                if (markup.substr(at, entity.name.size()) == entity.name) {
                    emit(std::string_view(&entity.value, 1));
                    // Stepping over the whole entity keeps its result from being read again:
                    // "&amp;lt;" becomes the text "&lt;", not '<'.
                    at += entity.name.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                emit("&");
                ++at;
            }
            continue;
        }
        // Dropping it turns "\r\n" into a single line break.
        if (c == '\r') {
            ++at;
            continue;
        }
        // The character at `at` is none of these three, so `next` lies beyond it and the stretch
        // is not empty.
        std::size_t next = markup.find_first_of("<&\r", at);
        if (next == std::string_view::npos)
            next = markup.size();
        emit(markup.substr(at, next - at));
        at = next;
    }
    return runs;
}

std::string escapeMarkup(std::string_view text)
{
    return escapeXml(text, XmlPlace::Content);
}

// The runs are already decoded, so the result needs escapeMarkup() before it goes into markup
// again.
std::string plainText(const std::vector<TextRun>& runs)
{
    std::string out;
    for (const auto& run : runs)
        out += run.text;
    return out;
}

} // namespace quillo
