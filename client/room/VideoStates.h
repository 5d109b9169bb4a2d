#pragma once
// What the video row shows where no picture is: the card of a window whose camera is off (the
// user's initial on a disc, and "camera off"), the partner half's call state while no partner
// window covers it ("no call", "calling <name>…" with a cancel button, "<name> declined", "no
// answer", "call ended"), and the question a partner window asks before it bans ("ban
// <name>?" — ban / cancel). Each is a container drawn in its host's layout units; the host's
// scale applies to it, so all of it stays inside the host's own bounds.
//
// Every colour these draw with is in VideoStateColours, so a theme can swap them in one place.

#include "display/Button.h"
#include "display/Container.h"
#include "display/TextField.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillo {

class Shape;

struct VideoStateColours {
    std::uint32_t card = 0x16283a; // the card's ground, where the picture would be
    std::uint32_t text = 0xffffff;
    std::uint32_t quietText = 0xb8c4d0; // "camera off", "no call"
    std::uint32_t button = 0x2a4d5e;
    std::uint32_t dangerButton = 0x9c3848;
    std::uint32_t veil = 0x0b2239; // behind the ban question
    // The discs: one per user, picked by the name, so a user keeps a colour.
    std::uint32_t discs[6] = { 0x3d7ea6, 0x8e5aa8, 0x2f8f6d, 0xb0653a, 0xa63d6b, 0x5b6fb3 };

    static const VideoStateColours& current();
};

// The first character of a name as a disc shows it (Latin letters upper case); "?" for none.
std::string initialOf(std::string_view name);

// A button with a word on it, `width` × `height`, named `name`.
std::shared_ptr<Button> labelledButton(
    const std::string& name, const std::string& label, double width, double height, std::uint32_t colour, double fontSize);

// The card over a window's picture box: shown while the camera is off.
class CameraOffCard {
public:
    // Over the box (x, y, size × size) of the host's layout.
    CameraOffCard(const std::string& username, double x, double y, double size);
    const std::shared_ptr<Container>& root() const { return m_root; }
    void setShown(bool shown) { m_root->setVisible(shown); }
    bool shown() const { return m_root->visible(); }

private:
    std::shared_ptr<Container> m_root;
};

// The partner half's call state, in the partner frame's layout (300 × 371).
class CallStatePanel {
public:
    enum class State { NoCall, Calling, Declined, NoAnswer, Ended };

    CallStatePanel();
    const std::shared_ptr<Container>& root() const { return m_root; }
    void show(State state, const std::string& name = {});
    State state() const { return m_state; }
    const std::string& text() const { return m_text->text(); }

    // The cancel button under "calling <name>…".
    std::function<void()> onCancel;

private:
    std::shared_ptr<Container> m_root;
    std::shared_ptr<TextField> m_text;
    std::shared_ptr<Button> m_cancel;
    State m_state { State::NoCall };
    Subscriptions m_own;
};

// The video row as a phone shows it while no picture is: one strip across the column with the
// own tile (the initial on a disc, the name, "camera off"), the camera button, and the partner's
// half saying what the call state says. Drawn in stage pixels (it is not scaled). The own tile
// and the camera button lie in a clip named after the own user, so that the user's camera_btn
// is found there while the own window hides.
class CompactStrip {
public:
    CompactStrip();
    const std::shared_ptr<Container>& root() const { return m_root; }
    void setOwner(const std::string& username);
    void setState(const std::string& text);
    void layout(double width, double height);
    Container& cameraButton() const { return *m_cameraButton; }

    std::function<void()> onCameraButton;

private:
    std::shared_ptr<Container> m_root;
    std::shared_ptr<Shape> m_ground;
    std::shared_ptr<Container> m_owner;
    std::shared_ptr<Container> m_tile;
    std::shared_ptr<Shape> m_disc;
    std::shared_ptr<TextField> m_initial;
    std::shared_ptr<TextField> m_name;
    std::shared_ptr<TextField> m_cameraOff;
    std::shared_ptr<Container> m_cameraButton;
    std::shared_ptr<TextField> m_state;
    std::string m_username;
    std::string m_stateText { "no call" };
    double m_width { 0 };
    double m_height { 0 };
    Subscriptions m_own;
};

// The question before a ban, over a partner window's drawn part (300 × 371 of its 400).
class BanQuestion {
public:
    explicit BanQuestion(const std::string& username);
    const std::shared_ptr<Container>& root() const { return m_root; }
    void open() { m_root->setVisible(true); }
    void close() { m_root->setVisible(false); }
    bool isOpen() const { return m_root->visible(); }

    std::function<void()> onBan;

private:
    std::shared_ptr<Container> m_root;
    Subscriptions m_own;
};

} // namespace quillo
