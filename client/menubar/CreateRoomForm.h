#pragma once
// CreateRoomForm: the form that creates a room (createRoom): a dimmed full-screen background
// room_hg and the box rooms_mov with the name and description inputs, their error texts, the
// output line and the create and cancel buttons. It is separate from the open panel: closing
// panels leaves it on screen.

#include "display/Container.h"
#include "model/EventDispatcher.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quillo {

class Stage;
class TextField;

class CreateRoomForm {
public:
    static constexpr const char* kLayout = "createRoom";
    // The box's height to its width.
    static constexpr double kAspect = 1.267;
    // A name or description needs at least this many characters.
    static constexpr std::size_t kMinChars = 3;
    static constexpr const char* kNameTooShort = "The room name must be longer than 3 characters";
    static constexpr const char* kDescriptionTooShort = "The room description must be longer than 3 characters";
    static constexpr const char* kQuotaReached = "You can create max 3 rooms.";

    CreateRoomForm(std::function<void()> create, std::function<void()> cancel);
    ~CreateRoomForm();
    CreateRoomForm(const CreateRoomForm&) = delete;
    CreateRoomForm& operator=(const CreateRoomForm&) = delete;

    Container& root() { return *m_root; }
    void putOnTop(Stage& stage);

    std::string roomname() const;
    std::string description() const;
    // Empties the three texts, then checks the inputs as typed; true when both pass. A name that
    // is too short is the one failure shown.
    bool check() const;
    // The service's replies: the quota is reached, or the name is taken.
    void showQuotaReached() const;
    void showNameTaken(const std::string& roomname) const;

    // room_hg covers the screen; the box is W − 80 wide (narrower where the screen is too low
    // for it), kAspect times as high, centred.
    void applySize(double width, double height) const;

private:
    std::shared_ptr<TextField> field(std::string_view name) const;
    void setText(std::string_view name, std::string text) const;

    std::shared_ptr<Container> m_root;
    std::map<std::string, double, std::less<>> m_textSizes; // as the layout draws them
    Subscriptions m_own;
};

} // namespace quillo
