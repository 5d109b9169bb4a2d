/*
 * Connects the room form's layout to its owner: clicks go out through the two callbacks, and the
 * owner reads the inputs, runs check() and reports the service's answer through the show methods.
 * Fields are looked up by name at each use, and a part absent from the layout is skipped. The
 * form's state lives in the display tree itself, which is why methods that change texts are const.
 */
#include "menubar/CreateRoomForm.h"

#include "widgets/FittedText.h"

#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/RoomScreen.h"
#include "display/Utf8.h"

#include <algorithm>

namespace quillo {

namespace {
// Room left above and below the box on a low screen.
constexpr double kVerticalMargin = 40;
} // namespace

CreateRoomForm::CreateRoomForm(std::function<void()> create, std::function<void()> cancel)
    : m_root(Layout::load(kLayout).root())
{
    m_root->setName(kLayout);
    // Read before any room name is fitted, so showNameTaken() can pass the layout's own size each
    // time, whatever an earlier fit left behind.
    for (const char* name : { "roomname_error_txt", "output_txt" }) {
        if (auto text = field(name))
            m_textSizes.emplace(name, text->fontSize());
    }
    // A click runs only the callback; the inputs are not checked here, so that is up to the
    // callback through check().
    if (auto button = m_root->find("rooms_mov.create_btn"))
        m_own += button->addEventListener(DisplayEventType::CLICK, [create = std::move(create)](const Event&) { create(); });
    if (auto button = m_root->find("rooms_mov.cancel_btn"))
        m_own += button->addEventListener(DisplayEventType::CLICK, [cancel = std::move(cancel)](const Event&) { cancel(); });
    // An error line goes once its field holds enough (the form holds the fields and, in m_own,
    // these listeners: plain pointers).
    for (const auto& [input, error] : { std::pair { "roomname_txt", "roomname_error_txt" },
             std::pair { "roomdescription_txt", "roomdescription_error_txt" } }) {
        auto edited = field(input);
        auto line = field(error);
        if (!edited || !line)
            continue;
        // Shared pointers captured here would let the edited field keep itself alive through its
        // own listener. The plain ones hold as long as m_own is cleared before m_root is released.
        // Typing only clears an error; it never brings one up.
        m_own += edited->addEventListener(DisplayEventType::CHANGE, [edited = edited.get(), line = line.get()](const Event&) {
            if (utf8::countChars(edited->text()) >= kMinChars)
                line->setText("");
        });
    }
}

CreateRoomForm::~CreateRoomForm()
{
    // Listeners go first, while the fields they point to still exist; then the form leaves its
    // parent, which could otherwise go on showing it.
    m_own.clear();
    m_root->removeFromParent();
}

void CreateRoomForm::putOnTop(Stage& stage)
{
    m_root->setPosition(0, 0);
    stage.addChild(m_root);
}

std::shared_ptr<TextField> CreateRoomForm::field(std::string_view name) const
{
    return m_root->find<TextField>("rooms_mov." + std::string(name));
}

void CreateRoomForm::setText(std::string_view name, std::string text) const
{
    if (auto found = field(name))
        found->setText(std::move(text));
}

std::string CreateRoomForm::roomname() const
{
    auto found = field("roomname_txt");
    return found ? found->text() : std::string();
}

std::string CreateRoomForm::description() const
{
    auto found = field("roomdescription_txt");
    return found ? found->text() : std::string();
}

bool CreateRoomForm::check() const
{
    for (const char* name : { "output_txt", "roomname_error_txt", "roomdescription_error_txt" })
        setText(name, "");
    // Counts characters, not bytes: "né" is three bytes in UTF-8 but two characters, and fails.
    // Spaces count too, as nothing is trimmed. The early return means a short description is
    // reported only once the name passes.
    if (utf8::countChars(roomname()) < kMinChars) {
        setText("roomname_error_txt", kNameTooShort);
        return false;
    }
    if (utf8::countChars(description()) < kMinChars) {
        setText("roomdescription_error_txt", kDescriptionTooShort);
        return false;
    }
    return true;
}

void CreateRoomForm::showQuotaReached() const
{
    setText("roomname_txt", "");
    setText("roomdescription_txt", "");
    setText("output_txt", kQuotaReached);
}

// Empties the name for another try but keeps the description.
void CreateRoomForm::showNameTaken(const std::string& roomname) const
{
    setText("roomname_txt", "");
    // A long name gives way in both texts, so that "exists." is always read.
    for (const char* name : { "roomname_error_txt", "output_txt" }) {
        // The count() test guards at(), which would throw for a name with no stored size.
        if (auto shown = field(name); shown && m_textSizes.count(name))
            fitOneLine(*shown, "Roomname ", roomname, "exists.", m_textSizes.at(name));
    }
}

void CreateRoomForm::applySize(double W, double H) const
{
    if (auto background = m_root->find("room_hg")) {
        background->setWidth(W);
        background->setHeight(H);
    }
    auto box = m_root->find("rooms_mov");
    if (!box)
        return;
    // The tightest of three limits, and never negative on a tiny screen. Where height decides, H =
    // 600 leaves 520 for the box: about 410 wide, 520 high, with 40 above and below.
    const double width = std::max(0.0, std::min({ W - 80, (H - 2 * kVerticalMargin) / kAspect, RoomScreen::kMaxDialogWidth }));
    box->setWidth(width);
    box->setHeight(width * kAspect);
    // Comes after the resizing because it centres by the box's resulting width and height.
    box->setPosition((W - box->width()) / 2, (H - box->height()) / 2);
}

} // namespace quillo
