#pragma once
// The menu bar on the fake platform, as the shell holds it: on the stage, sized 480 × 800, every
// event it raises recorded. Tests play the shell: they raise its replies and notices on the bar.

#include "menubar/ListPanel.h"
#include "menubar/QuilloMenueBar.h"

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/ParticipantMap.h"
#include "model/QuilloEvent.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"
#include "widgets/TouchList.h"
#include "widgets/TouchListBase.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchWallList.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillo {
// Payloads in failure messages.
inline void PrintTo(const Value& value, std::ostream* out)
{
    if (value.isRecord()) {
        *out << "{";
        const char* separator = "";
        for (const auto& [name, field] : value.asRecord()) {
            *out << separator << name << ": ";
            PrintTo(field, out);
            separator = ", ";
        }
        *out << "}";
    } else if (value.isList()) {
        *out << "[" << value.asList().size() << " entries]";
    } else if (value.isText()) {
        *out << '"' << value.asText() << '"';
    } else if (value.isNothing()) {
        *out << "nothing";
    } else {
        *out << value.toText();
    }
}
} // namespace quillo

namespace quillo::test {

struct Raised {
    std::string type;
    Value data;
};

class MenuBarTest : public ::testing::Test {
public: // the case tables drive the fixture from outside
    MenuBarTest() { make(); }

    void make(double width = 480, double height = 800)
    {
        drop();
        recording.clear();
        user = std::make_shared<QuilloUser>("7", "anna");
        user->PeerID = "aa:bb";
        bar = std::make_shared<QuilloMenueBar>(user, fake.platform());
        for (const auto& type : QuilloEvent::allTypes()) {
            recording += bar->on<QuilloEvent>(std::string(type.text), [this](const QuilloEvent& event) {
                if (&event != incoming)
                    raised.push_back({ event.type(), event.data() });
            });
        }
        fake.stage->addChild(bar);
        scale(width, height);
        raised.clear();
    }
    void TearDown() override { drop(); }
    // The shell taking the bar away.
    void drop()
    {
        recording.clear();
        if (bar)
            bar->removeFromParent();
        bar.reset();
    }

    // ── the shell's side ──
    void send(const char* type, Value data = Record {})
    {
        QuilloEvent event(type, std::move(data));
        const Event* outer = std::exchange(incoming, &event);
        bar->dispatchEvent(event);
        incoming = outer;
    }
    void scale(double width, double height)
    {
        fake.stage->resize(width, height);
        send(QuilloEvent::SCALE_CHANGED, Record { { "xmore", width }, { "ymore", height } });
    }
    void enterRoom(Value id, std::string name, std::string owner, Value online = 3)
    {
        send(QuilloEvent::ENTER_ROOM,
            Record { { "id", id }, { "roomname", name }, { "roomowner", owner }, { "totalRoomUser", online }, { "type", "0" },
                { "description", "a room" } });
    }
    // A participant in room `room` (its id as text).
    static UserPtr participant(const std::string& id, const std::string& name, const std::string& room = "1", bool free = true)
    {
        auto someone = std::make_shared<QuilloUser>(id, name);
        someone->room = room;
        someone->roomname = "Room" + room;
        someone->roomowner = "owner" + room;
        someone->roomdescription = "about " + room;
        someone->onlineStatus = free;
        someone->PeerID = "peer-" + name;
        return someone;
    }
    static ParticipantMapPtr mapOf(const std::vector<UserPtr>& users)
    {
        auto map = std::make_shared<ParticipantMap>();
        for (const auto& someone : users)
            map->put("k" + someone->id, someone);
        return map;
    }
    void participants(const std::vector<UserPtr>& users) { send(QuilloEvent::RECEIVE_USERLIST_UPDATE, mapOf(users)); }
    void everyone(const std::vector<UserPtr>& users) { send(QuilloEvent::RECEIVE_ALLUSERLIST_UPDATE, mapOf(users)); }
    void bans(const std::vector<std::pair<std::string, std::string>>& relations)
    {
        List list;
        for (const auto& [banned, banner] : relations)
            list.push_back(Record { { "username", banned }, { "banner", banner } });
        send(QuilloEvent::RECEIVE_GET_BANNED_USER, Record { { "allBannedUsers", list } });
    }
    static List names(const char* field, const std::vector<std::string>& values)
    {
        List list;
        for (const auto& value : values)
            list.push_back(Record { { field, value }, { "PeerID", "p-" + value } });
        return list;
    }

    // ── what the bar raised ──
    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        for (const auto& event : raised)
            out.push_back(event.type);
        return out;
    }
    int count(const std::string& type) const
    {
        int n = 0;
        for (const auto& event : raised)
            n += event.type == type ? 1 : 0;
        return n;
    }
    // The last event of that type; fails the test without one.
    Value last(const std::string& type) const
    {
        for (auto it = raised.rbegin(); it != raised.rend(); ++it) {
            if (it->type == type)
                return it->data;
        }
        ADD_FAILURE() << "no " << type << " was raised";
        return {};
    }

    // ── the user's side ──
    void tap(const char* name) { ui.tap(name); }
    // Presses a row long enough to highlight it, then releases: a selection.
    void tapRow(TouchListBase* list, std::size_t index)
    {
        ASSERT_NE(list, nullptr);
        auto row = list->rowAt(index);
        ASSERT_NE(row, nullptr);
        // A list just built fades its indicator out first; a press meanwhile starts no tap.
        fake.clock.advance(400);
        DisplayObject& view = row->rowView();
        Point centre = view.localToGlobal({ view.width() / 2, std::min(view.height(), 96.0) / 2 });
        fake.stage->pointerDown(centre.x, centre.y);
        fake.clock.advance(200);
        fake.stage->pointerUp(centre.x, centre.y);
    }
    // Drags the list (in strokes that stay over it, ending still so that it does not glide) until
    // the row stands near its top.
    void scrollToRow(TouchListBase* list, std::size_t index)
    {
        ASSERT_NE(list, nullptr);
        const double listTop = list->localToGlobal({ 0, 0 }).y;
        for (int stroke = 0; stroke < 100; ++stroke) {
            const double rowY = list->rowAt(index)->rowView().localToGlobal({ 0, 0 }).y;
            const double distance = std::min(rowY - listTop - 20, list->viewHeight() - 100);
            if (distance <= 0)
                return;
            const double from = listTop + list->viewHeight() - 20;
            fake.stage->pointerDown(240, from);
            for (double y = from; y > from - distance; y -= 10)
                fake.stage->pointerMove(240, y);
            fake.stage->pointerMove(240, from - distance);
            fake.stage->pointerMove(240, from - distance);
            fake.stage->pointerUp(240, from - distance);
            fake.clock.advance(1000);
        }
        ADD_FAILURE() << "row " << index << " never came into view";
    }
    std::vector<std::string> userRows() const
    {
        std::vector<std::string> out;
        if (auto* list = bar->touchList()) {
            for (std::size_t i = 0; i < list->numItems(); ++i)
                out.push_back(list->itemAt(i)->username());
        }
        return out;
    }
    std::string status() const { return bar->panel() ? bar->panel()->status() : "<no panel>"; }
    void back() { fake.stage->keyDown(0, KeyCode::BACK); }

    FakePlatform fake;
    UserPtr user;
    std::shared_ptr<QuilloMenueBar> bar;
    std::vector<Raised> raised; // by the bar, not the events the test sent it
    const Event* incoming { nullptr };
    Subscriptions recording;
    UiDriver ui { *fake.stage };
};

} // namespace quillo::test
