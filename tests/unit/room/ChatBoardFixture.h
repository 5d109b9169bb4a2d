/*
 * Tests drive the board from two sides: raise() dispatches events on it as its surroundings would,
 * and the UI driver types and taps as a person would. What the board dispatches in return is
 * caught by subscriptions on the board itself and stored in raised, which raisedOf(), types() and
 * performance() read back. Since both directions use the same dispatcher, an event a test raises
 * is recorded too when its type is among the subscribed ones. Tests that count events therefore
 * clear raised first where earlier ones would disturb the count.
 */
#pragma once
// The chat board on the fake platform, signed in as anna (id "7") in the room "Lobby", with
// every event it raises recorded in order.

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/ParticipantMap.h"
#include "model/QuilloEvent.h"
#include "room/QuilloChatBoard.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillo::test {

class ChatBoardTest : public ::testing::Test {
protected:
    struct Raised {
        std::string type;
        Value data;
    };

    explicit ChatBoardTest(double width = 480, double height = 800)
        : fake(width, height)
    {
        me = std::make_shared<QuilloUser>("7", "anna");
        me->roomname = "Lobby";
        board = std::make_shared<QuilloChatBoard>(me, fake.platform());
        // Subscribing comes before the board is put on the stage and sized, so whatever it raises
        // of these types during those two steps is recorded as well.
        for (const char* type : { QuilloEvent::SEND_TEXT_MESSAGE, QuilloEvent::USER_BUSY, QuilloEvent::UPDATE_USER_LIST,
                 QuilloEvent::SHOW_CHATER_LIST, QuilloEvent::SHOW_ROOMUSER_LIST, QuilloEvent::SHOW_ROOM_WALL,
                 QuilloEvent::SHOW_TRANSLATE_FROM_LIST, QuilloEvent::CALL_STOP, QuilloEvent::PERFORMANCE,
                 QuilloEvent::REQUEST_PRIVAT_CHAT_USER }) {
            subscriptions += board->on<QuilloEvent>(type, [this](const QuilloEvent& event) {
                raised.push_back({ event.type(), event.data() });
            });
        }
        fake.stage->addChild(board);
        scale(width, height);
    }

    void raise(const char* type, Value payload = Record {}) { board->dispatchEvent(QuilloEvent(type, std::move(payload))); }
    void scale(double width, double height)
    {
        // The two fields carry the whole new width and height, not a difference.
        raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", width }, { "ymore", height } });
    }

    // A participant map with the signed-in user and these (name, id) pairs, handed to the board.
    ParticipantMapPtr room(std::vector<std::pair<std::string, std::string>> others)
    {
        // The map holds the same user object as the fixture, under "k" plus the id like the
        // others, so an id of "7" in the list would claim the signed-in user's key.
        auto map = std::make_shared<ParticipantMap>();
        map->put("k7", me);
        for (auto& [name, id] : others) {
            auto user = std::make_shared<QuilloUser>(id, name);
            user->roomname = "Lobby";
            map->put("k" + id, user);
        }
        raise(QuilloEvent::RECEIVE_USERLIST_UPDATE, map);
        return map;
    }

    void receive(const std::string& from, const std::string& msg, const char* mode)
    {
        raise(QuilloEvent::RECEIVE_MESSAGE,
            Record { { "fromUser", from }, { "msg", msg }, { "msgMode", mode }, { "spracheFrom", "ENGLISH" },
                { "spracheFromKZ", "en" }, { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" } });
    }
    void openChat(const std::string& name, const std::string& id)
    {
        // This type is one of those recorded, so each call also leaves an entry in raised.
        raise(QuilloEvent::REQUEST_PRIVAT_CHAT_USER, Record { { "receiver", name }, { "id", id } });
    }
    void send(const std::string& text)
    {
        // Unlike receive(), this takes the person's way through the entry field and the button, so
        // any resulting event is the board's own.
        ui.type("inputField", text);
        ui.tap("send_btn");
    }

    std::vector<Raised> raisedOf(std::string_view type) const
    {
        // The result is a copy, so a test may clear raised and still use what it fetched before.
        std::vector<Raised> out;
        for (const auto& r : raised) {
            if (r.type == type)
                out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        for (const auto& r : raised)
            out.push_back(r.type);
        return out;
    }
    std::vector<std::string> performance() const
    {
        std::vector<std::string> out;
        for (const auto& r : raisedOf(QuilloEvent::PERFORMANCE))
            out.push_back(r.data.asText());
        return out;
    }

    // What the active conversation shows, as plain text.
    std::string shown() const { return ui.text("outputField"); }
    bool noticeShown() const { return ui.isShown("privatchatrequestwindow_mov"); }
    std::shared_ptr<DisplayObject> control(std::string_view name) const { return board->find(name); }

    // The order of the members matters: ui refers to the stage inside fake, so fake is built
    // first. Destruction runs backwards, which ends the subscriptions before raised and the board
    // go away.
    FakePlatform fake;
    UiDriver ui { *fake.stage };
    UserPtr me;
    std::shared_ptr<QuilloChatBoard> board;
    std::vector<Raised> raised;
    Subscriptions subscriptions;
};

} // namespace quillo::test
