#pragma once
// The participants controller on the fake platform, with a stand-in for the shell's part: it
// records every event the controller raises, shows and takes away what the controller asks to
// (ADD_TO_STAGE / REMOVE_FROM_STAGE on the fake stage) and serves ADD_USER_STREAM the way the
// shell does (plays the partner's stream by name and hands it back at once).

#include "display/Stage.h"
#include "model/CallStateEvents.h"
#include "model/QuilloEvent.h"
#include "room/QuilloUserController.h"
#include "support/client/FakePlatform.h"
#include "support/client/UiDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillo::test {

struct Raised {
    std::string type;
    Value data;
};

// A participant entry as the conference server lists it; flags default to "true".
inline Record entry(const std::string& id, const std::string& pseudo, Record overrides = {})
{
    Record e { { "id", id }, { "pseudo", pseudo }, { "role", "false" }, { "appId", 1 }, { "webcam", "true" }, { "audio", "true" },
        { "onlineStatus", "true" }, { "streamrotation", "true" }, { "room", "1" }, { "roomtype", "0" }, { "roomname", "Lobby" },
        { "roomowner", "quillo" }, { "roomdescription", "Everyone starts here" }, { "PeerID", "peer-" + id } };
    for (const auto& [name, value] : overrides)
        e.set(name, value);
    return e;
}

class UserControllerTest : public ::testing::Test {
public:
    static constexpr const char* kOwn = "anna";

    UserControllerTest()
    {
        camera = fake.media.addCamera("front camera", "front");
        microphone = fake.media.setMicrophone("built-in microphone");
        connection = std::static_pointer_cast<FakeNetConnection>(fake.conference.createConnection());
        connection->connect("rtmp://127.0.0.1/quillo/room1", {});
        connection->fireStatus("NetConnection.Connect.Success");
        make();
    }

    void make()
    {
        subscriptions.clear();
        controller = std::make_unique<QuilloUserController>(user, fake.platform());
        std::vector<std::string> recorded { CallStateEvents::MISSED_CALL };
        for (const auto& type : QuilloEvent::allTypes())
            recorded.emplace_back(type.text);
        for (const std::string& name : recorded) {
            subscriptions += controller->on<QuilloEvent>(name, [this, name](const QuilloEvent& event) {
                if (outgoing.count(&event))
                    return; // raised by this stand-in, not by the controller
                raised.push_back({ name, event.data() });
                serve(name, event.data());
            });
        }
        controller->publishStream();
        // The shell lays the room out once it is built.
        send(
            QuilloEvent::SCALE_CHANGED, Record { { "xmore", fake.stage->stageWidth() }, { "ymore", fake.stage->stageHeight() } });
        raised.clear();
    }

    void serve(const std::string& type, const Value& data)
    {
        if (type == QuilloEvent::ADD_TO_STAGE) {
            if (auto object = data.as<DisplayObject>())
                fake.stage->addChild(object);
        } else if (type == QuilloEvent::REMOVE_FROM_STAGE) {
            if (auto object = data.as<DisplayObject>(); object && object->parent() == fake.stage.get())
                fake.stage->removeChild(*object);
        } else if (type == QuilloEvent::ADD_USER_STREAM && serveStreams) {
            auto stream = std::static_pointer_cast<FakeNetStream>(connection->createStream());
            stream->play(data["username"].asText());
            played.push_back(stream);
            controller->addUserStream(data["username"].asText(), stream);
        } else if (type == QuilloEvent::PUBLISH_STREAM) {
            // The shell publishes anew and reports the stream.
            auto stream = std::static_pointer_cast<FakeNetStream>(connection->createStream());
            stream->publish(kOwn, "live");
            published.push_back(stream);
            send(QuilloEvent::NET_STREAM_PUBLISHED, Value(std::shared_ptr<NetStream>(stream)));
        }
    }

    // Raises `type` on the controller as the shell does.
    void send(const char* type, Value data = Record {})
    {
        QuilloEvent event(type, std::move(data));
        outgoing.insert(&event);
        controller->dispatchEvent(event);
        outgoing.erase(&event);
    }

    // Asks for the lists and answers the room participant query with `reply`.
    void userListReply(const Value& reply)
    {
        send(QuilloEvent::UPDATE_USER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
        answerLast("getUserList", reply);
    }
    void allUserListReply(const Value& reply)
    {
        send(QuilloEvent::UPDATE_ROOMUSER_LIST, Value(std::shared_ptr<NetConnection>(connection)));
        answerLast("getAllUserList", reply);
    }
    void answerLast(const std::string& name, const Value& reply)
    {
        auto calls = connection->callsNamed(name);
        ASSERT_FALSE(calls.empty()) << name;
        ASSERT_TRUE(calls.back().responder && calls.back().responder->result);
        calls.back().responder->result(reply);
    }

    // The room with the own user and bert.
    void enterRoomWithBert()
    {
        userListReply(Record { { "u1", entry("2", kOwn) }, { "u2", entry("3", "bert") } });
        raised.clear();
    }

    // Taps the own camera button where the user sees it (through the stage's hit test): the own
    // window's, or the compact strip's while the row is the strip.
    void tapOwnCamera() { ui.tap(std::string(kOwn) + ".camera_btn"); }

    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        for (const auto& r : raised)
            out.push_back(r.type);
        return out;
    }
    int count(const std::string& type) const
    {
        int n = 0;
        for (const auto& r : raised)
            n += r.type == type;
        return n;
    }
    const Raised* last(const std::string& type) const
    {
        for (auto it = raised.rbegin(); it != raised.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }
    // How many objects of that name are on the stage itself.
    int onStage(const std::string& name) const
    {
        int n = 0;
        for (const auto& child : fake.stage->children())
            n += child->name() == name;
        return n;
    }
    int hangupTones() const
    {
        int n = 0;
        for (const auto& channel : fake.sounds.played())
            n += channel->sound() == Sounds::HANGUP;
        return n;
    }

    FakePlatform fake;
    UiDriver ui { *fake.stage };
    std::shared_ptr<FakeCamera> camera;
    std::shared_ptr<FakeMicrophone> microphone;
    std::shared_ptr<FakeNetConnection> connection;
    UserPtr user { std::make_shared<QuilloUser>("2", kOwn) };
    std::unique_ptr<QuilloUserController> controller;
    Subscriptions subscriptions;
    std::vector<Raised> raised;
    std::vector<std::shared_ptr<FakeNetStream>> played;
    std::vector<std::shared_ptr<FakeNetStream>> published;
    bool serveStreams { true };
    std::set<const Event*> outgoing;
};

} // namespace quillo::test
