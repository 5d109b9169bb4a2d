/*
 * Builds the display trees the video row shows in place of a picture, and the question laid over a
 * window before a ban. Each class creates its children once, in its constructor, under the
 * container that root() hands out; later calls change only texts, visibility or, in CompactStrip,
 * sizes and drawings. The strip remembers its last size, so that a new owner or state can run
 * layout() again. Clicks leave through the public callbacks, which may be empty; the listeners
 * capture `this`, and their subscriptions are kept in m_own.
 */
#include "room/VideoStates.h"

#include "display/Layout.h"
#include "display/Shape.h"
#include "display/Utf8.h"
#include "widgets/FittedText.h"

#include <algorithm>
#include <functional>

namespace quillo {

namespace {

std::shared_ptr<TextField> line(const std::string& name, double x, double y, double width, double height, double size,
    std::uint32_t colour, bool bold = false)
{
    auto field = std::make_shared<TextField>();
    field->setName(name);
    field->setMouseEnabled(false);
    field->setFontSize(size);
    field->setBold(bold);
    field->setColor(colour);
    field->setAlign(TextAlign::Center);
    field->setPosition(x, y);
    field->setWidth(width);
    field->setHeight(height);
    return field;
}

// The offset goes into the drawing; the shape itself stays at (0, 0).
std::shared_ptr<Shape> box(double x, double y, double width, double height, std::uint32_t colour, double alpha = 1)
{
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(colour, alpha);
    shape->graphics().drawRect(x, y, width, height);
    shape->graphics().endFill();
    return shape;
}

constexpr double kStateFont = 20;

} // namespace

const VideoStateColours& VideoStateColours::current()
{
    static const VideoStateColours colours;
    return colours;
}

std::string initialOf(std::string_view name)
{
    // Leading spaces say nothing about who it is.
    std::size_t at = name.find_first_not_of(' ');
    // An empty name and one made of spaces alone both end here.
    if (at == std::string_view::npos)
        return "?";
    // A whole code point is decoded, so a name that starts with a multi-byte character gives that
    // character and not its first byte. Only a to z are raised, by 32: 'm' (109) becomes 'M' (77),
    // while 'é' stays as it is.
    std::uint32_t point = utf8::decode(name, at);
    if (point >= 'a' && point <= 'z')
        point -= 'a' - 'A';
    std::string out;
    utf8::append(out, point);
    return out;
}

std::shared_ptr<Button> labelledButton(
    const std::string& name, const std::string& label, double width, double height, std::uint32_t colour, double fontSize)
{
    auto button = std::make_shared<Button>();
    button->setName(name);
    auto face = std::make_shared<Shape>();
    face->graphics().beginFill(colour);
    face->graphics().drawRoundRect(0, 0, width, height, height / 3);
    face->graphics().endFill();
    button->addChild(face);
    // The text box is 1.4 font sizes high and centred on the face: for height 60 and font size 20
    // it is 28 high and starts at y = 16.
    auto text = line(name + "_label", 4, (height - fontSize * 1.4) / 2, width - 8, fontSize * 1.4, fontSize,
        VideoStateColours::current().text, true);
    fitOneLine(*text, label, fontSize);
    button->addChild(text);
    return button;
}

// ── camera off ──

CameraOffCard::CameraOffCard(const std::string& username, double x, double y, double size)
    : m_root(std::make_shared<Container>())
{
    const auto& colours = VideoStateColours::current();
    m_root->setName("camera_off");
    m_root->setMouseChildren(false);
    m_root->setMouseEnabled(false);
    m_root->setPosition(x, y);
    m_root->addChild(box(0, 0, size, size, colours.card));
    auto disc = std::make_shared<Shape>();
    disc->setName("camera_off_disc");
    // The same name gives the same index for as long as the program runs, and
    // CompactStrip::layout() uses the same expression, so a user's card and strip tile match in
    // colour. Two users may share one of the colours.
    disc->graphics().beginFill(colours.discs[std::hash<std::string> {}(username) % std::size(colours.discs)]);
    disc->graphics().drawCircle(size / 2, size * 0.4, size * 0.24);
    disc->graphics().endFill();
    m_root->addChild(disc);
    const double initialSize = size * 0.22;
    // The box is as wide as the disc and centred on it. For size 300 the disc has its centre at
    // (150, 120) and radius 72; the initial is 66 high in a box from x = 78, 144 wide, and from y
    // = 73.8, 92.4 high, whose middle is again 120.
    auto initial = line("camera_off_initial", size * 0.26, size * 0.4 - initialSize * 0.7, size * 0.48, initialSize * 1.4,
        initialSize, colours.text, true);
    initial->setText(initialOf(username));
    m_root->addChild(initial);
    auto note = line("camera_off_txt", 8, size * 0.72, size - 16, kStateFont * 1.5, kStateFont, colours.quietText);
    note->setText("camera off");
    m_root->addChild(note);
}

// ── the partner half ──

CallStatePanel::CallStatePanel()
    : m_root(std::make_shared<Container>())
{
    const auto& colours = VideoStateColours::current();
    m_root->setName("call_state");
    // Under the frame's silhouette, above its band; the button in the band.
    m_text = line("call_state_txt", 8, 228, 284, kStateFont * 1.5, kStateFont, colours.text, true);
    m_root->addChild(m_text);
    m_cancel = labelledButton("call_cancel_btn", "cancel", 150, 60, colours.dangerButton, kStateFont);
    m_cancel->setPosition(75, 296);
    m_root->addChild(m_cancel);
    m_own += m_cancel->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        // The callback is copied before it runs, so a handler that replaces onCancel or ends this
        // panel does not destroy the function being executed.
        if (auto action = onCancel)
            action();
    });
    // Sets the first text and hides the cancel button, so both children must exist by now.
    show(State::NoCall);
}

void CallStatePanel::show(State state, const std::string& name)
{
    m_state = state;
    // Set for every state, so that leaving Calling by any way takes the button off. The name
    // matters only to Calling and Declined; the other states ignore it.
    m_cancel->setVisible(state == State::Calling);
    switch (state) {
    case State::NoCall:
        m_text->setText("no call");
        break;
    case State::Calling:
        fitOneLine(*m_text, "calling ", name, "…", kStateFont);
        break;
    case State::Declined:
        fitOneLine(*m_text, "", name, " declined", kStateFont);
        break;
    case State::NoAnswer:
        m_text->setText("no answer");
        break;
    case State::Ended:
        m_text->setText("call ended");
        break;
    }
}

// ── the compact strip ──

CompactStrip::CompactStrip()
    : m_root(std::make_shared<Container>())
    , m_ground(std::make_shared<Shape>())
    , m_owner(std::make_shared<Container>())
    , m_tile(std::make_shared<Container>())
    , m_disc(std::make_shared<Shape>())
{
    const auto& colours = VideoStateColours::current();
    m_root->setName("compact_row");
    m_root->addChild(m_ground);
    m_tile->setName("camera_off");
    m_tile->setMouseChildren(false);
    m_tile->setMouseEnabled(false);
    m_disc->setName("camera_off_disc");
    m_tile->addChild(m_disc);
    // The zero positions and sizes here and below are filled in by layout().
    m_initial = line("camera_off_initial", 0, 0, 0, 0, 20, colours.text, true);
    m_tile->addChild(m_initial);
    m_name = line("username_txt", 0, 0, 0, 0, 18, colours.text, true);
    m_name->setAlign(TextAlign::Left);
    m_tile->addChild(m_name);
    m_cameraOff = line("camera_off_txt", 0, 0, 0, 0, 14, colours.quietText);
    m_cameraOff->setAlign(TextAlign::Left);
    m_cameraOff->setText("camera off");
    m_tile->addChild(m_cameraOff);
    m_root->addChild(m_owner);
    m_owner->addChild(m_tile);
    // The own window's camera button, as it draws it (it shows "off" whenever the strip shows).
    Layout art = Layout::load("Video_window");
    m_cameraButton = art.require<Container>("camera_btn");
    // The button is taken out of the loaded layout, of which the strip uses nothing else, before
    // it gets its new parent.
    m_cameraButton->removeFromParent();
    m_cameraButton->gotoAndStop(2);
    // The button goes beside the tile and not into it: the tile has its mouse children switched
    // off, so a button inside it would get no clicks.
    m_owner->addChild(m_cameraButton);
    m_own += m_cameraButton->on<PointerEvent>(DisplayEventType::CLICK, [this](const PointerEvent&) {
        if (auto action = onCameraButton)
            action();
    });
    m_state = line("call_state_txt", 0, 0, 0, 0, 17, colours.quietText, true);
    m_root->addChild(m_state);
    // The strip starts hidden, and none of its own methods shows it; that is done through root().
    m_root->setVisible(false);
}

void CompactStrip::setOwner(const std::string& username)
{
    m_username = username;
    m_owner->setName(username);
    m_initial->setText(initialOf(username));
    // The disc's colour and the fitted name both depend on the owner, so the strip is laid out
    // again at its last size. Before the first layout() that size is 0 × 0, which the clamps there
    // allow for.
    layout(m_width, m_height);
}

void CompactStrip::setState(const std::string& text)
{
    m_stateText = text;
    layout(m_width, m_height);
}

void CompactStrip::layout(double width, double height)
{
    m_width = width;
    m_height = height;
    const auto& colours = VideoStateColours::current();
    const double half = width / 2;
    Graphics& ground = m_ground->graphics();
    // Drawing adds to what is already there, so each pass has to clear the shape first.
    ground.clear();
    ground.beginFill(colours.card);
    ground.drawRect(0, 0, width, height);
    ground.endFill();
    ground.beginFill(colours.veil);
    ground.drawRect(half, 0, 1, height); // between the halves
    ground.endFill();

    const double pad = 6;
    // The disc takes the height less the padding: a strip 72 high gives a disc of 60 and an
    // initial of size 27.
    const double disc = std::max(0.0, height - 2 * pad);
    Graphics& g = m_disc->graphics();
    g.clear();
    g.beginFill(colours.discs[std::hash<std::string> {}(m_username) % std::size(colours.discs)]);
    g.drawCircle(pad + disc / 2, pad + disc / 2, disc / 2);
    g.endFill();
    m_initial->setFontSize(disc * 0.45);
    m_initial->setPosition(pad, pad + disc * 0.2);
    m_initial->setWidth(disc);
    m_initial->setHeight(disc * 0.65);

    // The camera button stays a finger's size; the name and "camera off" take what is left.
    const double button = std::min(56.0, std::max(0.0, height - 12));
    const double art = m_cameraButton->contentBounds().width;
    // Scales the artwork to the wanted width, so 112 wide art becomes 56 at scale 0.5. Artwork
    // without a width keeps scale 1 instead of dividing by zero.
    const double scale = art > 0 ? button / art : 1;
    m_cameraButton->setScaleX(scale);
    m_cameraButton->setScaleY(scale);
    m_cameraButton->setPosition(half - button - pad, (height - button) / 2);
    const double textX = pad * 2 + disc;
    // What is left between disc and button. At 360 × 72 the half is 180, the text starts at 72 and
    // the button, 56 wide, at 118; 180 - 56 - 12 - 72 leaves 40, which ends one padding short of
    // the button. On a narrower strip the width stops at zero.
    const double textWidth = std::max(0.0, half - button - 2 * pad - textX);
    m_name->setPosition(textX, height / 2 - 24);
    m_name->setWidth(textWidth);
    m_name->setHeight(26);
    fitOneLine(*m_name, m_username, 18);
    m_cameraOff->setPosition(textX, height / 2 + 2);
    m_cameraOff->setWidth(textWidth);
    m_cameraOff->setHeight(22);
    fitOneLine(*m_cameraOff, "camera off", 14); // a narrow phone writes it smaller

    m_state->setPosition(half + pad, height / 2 - 13);
    m_state->setWidth(std::max(0.0, half - 2 * pad));
    m_state->setHeight(26);
    fitOneLine(*m_state, m_stateText, 17);
}

// ── the ban question ──

BanQuestion::BanQuestion(const std::string& username)
    : m_root(std::make_shared<Container>())
{
    const auto& colours = VideoStateColours::current();
    m_root->setName("ban_confirm");
    // The veil takes the presses meant for what lies under it while the question is open.
    m_root->addChild(box(0, 0, 300, 371, colours.veil, 0.92));
    auto question = line("ban_confirm_txt", 10, 110, 280, 36, 24, colours.text, true);
    fitOneLine(*question, "ban ", username, "?", 24);
    m_root->addChild(question);
    auto ban = labelledButton("ban_confirm_btn", "ban", 125, 64, colours.dangerButton, 22);
    // The two buttons lie evenly in the width of 300: 17 to 142 and 158 to 283, with 17 free at
    // either side and 16 between them.
    ban->setPosition(17, 190);
    auto cancel = labelledButton("ban_cancel_btn", "cancel", 125, 64, colours.button, 22);
    cancel->setPosition(158, 190);
    m_root->addChild(ban);
    m_root->addChild(cancel);
    m_own += ban->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        // Closing comes first because this object may be gone once the action has run; nothing
        // after the action may touch a member.
        close();
        if (auto action = onBan) // a copy: the ban may take this question's window away
            action();
    });
    m_own += cancel->addEventListener(DisplayEventType::CLICK, [this](const Event&) { close(); });
    // A new question starts closed and waits for open(). The cancel button only closes it again,
    // without calling onBan.
    close();
}

} // namespace quillo
