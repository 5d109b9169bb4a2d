#include "room/VideoStates.h"

#include "display/Shape.h"
#include "display/Utf8.h"
#include "widgets/FittedText.h"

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
    if (at == std::string_view::npos)
        return "?";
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
    disc->graphics().beginFill(colours.discs[std::hash<std::string> {}(username) % std::size(colours.discs)]);
    disc->graphics().drawCircle(size / 2, size * 0.4, size * 0.24);
    disc->graphics().endFill();
    m_root->addChild(disc);
    const double initialSize = size * 0.22;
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
        if (auto action = onCancel)
            action();
    });
    show(State::NoCall);
}

void CallStatePanel::show(State state, const std::string& name)
{
    m_state = state;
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
    ban->setPosition(17, 190);
    auto cancel = labelledButton("ban_cancel_btn", "cancel", 125, 64, colours.button, 22);
    cancel->setPosition(158, 190);
    m_root->addChild(ban);
    m_root->addChild(cancel);
    m_own += ban->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        close();
        if (auto action = onBan) // a copy: the ban may take this question's window away
            action();
    });
    m_own += cancel->addEventListener(DisplayEventType::CLICK, [this](const Event&) { close(); });
    close();
}

} // namespace quillo
