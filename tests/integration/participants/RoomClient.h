#pragma once
// Room clients for the participants tests and the join-storm benchmark. A RoomClient runs what the shell runs for the participant lists: the room join on
// the Qt platform, the server's callbacks bound once it completes, the participants controller
// made at once, and the shell's rows that report presence and refresh the lists (on entering,
// on every presence callback and departure, on SEND_CHANGE_PROFIL). For calls it also runs the
// shell's call rows — each signal to the server with the presence report before it, each
// call callback to the controller — and its media decisions (publish the own stream live under
// the own name, play the partner's by name), so that two controllers can hold a call through
// the real server.

#include "display/Stage.h"
#include "model/QuilloEvent.h"
#include "qt/QtPlatform.h"
#include "qt/QtTimers.h"
#include "room/QuilloUserController.h"
#include "shell/ConferenceCallbacks.h"
#include "shell/PresenceReport.h"
#include "shell/QuilloRoomJoin.h"
#include "support/qt/QtWait.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

// One platform for every client of a test: a stage, Qt timers, synthetic camera and microphone.
class SharedPlatform {
public:
    SharedPlatform()
    {
        QtPlatform::Options options;
        options.settingsFolder
            = QString::fromStdString((std::filesystem::temp_directory_path() / "quillo-participants-settings").string());
        options.media = { "synthetic", "synthetic" };
        m_platform = std::make_unique<QtPlatform>(*stage, m_timers, options);
    }
    Platform& platform() { return m_platform->platform(); }

    std::shared_ptr<Stage> stage { std::make_shared<Stage>(480, 800) };

private:
    QtTimers m_timers;
    std::unique_ptr<QtPlatform> m_platform;
};

class RoomClient {
public:
    RoomClient(Platform& platform, UserPtr who, const RoomRecord& room, const std::string& rtmpUrl)
        : user(std::move(who))
        , m_platform(platform)
        , m_join(std::make_unique<QuilloRoomJoin>(platform.conference, user, room, rtmpUrl))
    {
        m_subscriptions += m_join->on<QuilloEvent>(QuilloEvent::SERVERCON_COMPLETE,
            [this](const QuilloEvent& e) { entered(e.data()["connection"].as<NetConnection>()); });
        m_subscriptions += m_join->on<QuilloEvent>(
            QuilloEvent::NO_NET_CONNECTION, [this](const QuilloEvent& e) { lost.push_back(e.data()["coninfo"].toText()); });
        for (const char* name : { "changeProfil", "changeProfilGlobal", "receive_update_partner" })
            m_subscriptions
                += m_callbacks.on<ConferenceCallbackEvent>(name, [this](const ConferenceCallbackEvent&) { refresh(); });
        struct Callback {
            const char* name;
            const char* event;
            int presence; // -1 busy, 1 free, 0 none
        };
        const Callback calls[] = {
            { "receivePrivate_request_call", QuilloEvent::RECEIVE_PRIVAT_REQUEST_CALL, -1 },
            { "receivePrivate_call_acsepted", QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED, -1 },
            { "receivePrivate_call_start", QuilloEvent::RECEIVE_PRIVAT_CALL_START, -1 },
            { "receivePrivate_call_not_acsepted", QuilloEvent::RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, 1 },
            { "receivePrivate_call_stop", QuilloEvent::RECEIVE_PRIVAT_CALL_STOP, 1 },
            { "receiveCamera_on", QuilloEvent::RECEIVE_CAMERA_ON, 0 },
            { "receiveCamera_off", QuilloEvent::RECEIVE_CAMERA_OFF, 0 },
        };
        for (const Callback& c : calls) {
            m_subscriptions += m_callbacks.on<ConferenceCallbackEvent>(c.name, [this, c](const ConferenceCallbackEvent& e) {
                if (c.presence)
                    presence(c.presence > 0);
                if (controller)
                    controller->dispatchEvent(
                        QuilloEvent(c.event, Record { { "fromUser", e.text(0) }, { "receiver", e.text(0) } }));
            });
        }
        m_subscriptions += m_callbacks.on<ConferenceCallbackEvent>("removeuser", [this](const ConferenceCallbackEvent& e) {
            if (controller)
                controller->dispatchEvent(
                    QuilloEvent(QuilloEvent::CLOSECALL, Record { { "id", e.text(0) }, { "user", e.text(1) } }));
            refresh();
        });
    }
    ~RoomClient()
    {
        if (controller)
            controller->dispatchEvent(QuilloEvent(QuilloEvent::REMOVE_VIDEOWINDOWS, Record {}));
    }

    bool complete() const { return controller != nullptr; }
    NetConnection& connection() { return *m_join->connection(); }
    // The names in the controller's room list.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        if (controller)
            for (const auto& entry : controller->userList()->entries())
                out.push_back(entry.user->username);
        return out;
    }
    std::uint64_t listQueries() const
    {
        return controller ? controller->userListQuery().sent() + controller->allUserListQuery().sent() : 0;
    }
    std::uint64_t roomListQueries() const { return controller ? controller->userListQuery().sent() : 0; }
    // The queries the refreshes asked for: what would go out if nothing were coalesced.
    std::uint64_t askedQueries() const { return m_asked; }

    UserPtr user;
    std::unique_ptr<QuilloUserController> controller;
    std::shared_ptr<NetStream> published; // the own stream
    std::vector<std::string> lost;
    std::vector<std::string> raised; // what the controller raised, by type
    int listsDelivered { 0 };

private:
    void entered(const std::shared_ptr<NetConnection>& connection)
    {
        m_connection = connection;
        m_callbacks.bind(connection);
        controller = std::make_unique<QuilloUserController>(user, m_platform);
        for (const auto& type : QuilloEvent::allTypes()) {
            std::string name(type.text);
            m_subscriptions += controller->on<QuilloEvent>(name, [this, name](const QuilloEvent& e) {
                raised.push_back(name);
                if (name == QuilloEvent::USERLIST_UPDATED)
                    ++listsDelivered;
                else if (name == QuilloEvent::SEND_CHANGE_PROFIL)
                    reportAndRefresh();
                else if (name == QuilloEvent::ADD_TO_STAGE)
                    m_platform.stage.addChild(e.data().as<DisplayObject>());
                else if (name == QuilloEvent::REMOVE_FROM_STAGE) {
                    if (auto shown = e.data().as<DisplayObject>(); shown && shown->parent() == &m_platform.stage)
                        m_platform.stage.removeChild(*shown);
                } else
                    serveCall(name, e.data());
            });
        }
        controller->publishStream();
        controller->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED,
            Record { { "xmore", m_platform.stage.stageWidth() }, { "ymore", m_platform.stage.stageHeight() } }));
        reportAndRefresh();
    }
    void serveCall(const std::string& name, const Value& data)
    {
        struct Signal {
            const char* event;
            const char* call;
            int presence; // -1 busy, 1 free, 0 none
        };
        static const Signal rows[] = {
            { QuilloEvent::SEND_PRIVAT_CALL_ACSEPTED, "private_call_acsepted", -1 },
            { QuilloEvent::SEND_PRIVAT_CALL_NOT_ACSEPTED, "private_call_not_acsepted", 1 },
            { QuilloEvent::SEND_PRIVAT_CALL_START, "start_private_call", -1 },
            { QuilloEvent::SEND_CALL_STOPED, "call_stoped", 1 },
            { QuilloEvent::SEND_UPDATE_PARTNER, "update_partner", 0 },
            { QuilloEvent::SEND_CAMERA_ON, "camera_on", 0 },
            { QuilloEvent::SEND_CAMERA_OFF, "camera_off", 0 },
            { QuilloEvent::SEND_CAMERA_CLOSED, "camera_closed", 0 },
        };
        auto connection = m_connection.lock();
        if (!connection)
            return;
        if (name == QuilloEvent::SEND_PRIVAT_CALL_STOP) {
            user->onlineStatus = true;
            reportPresence(connection.get(), *user, PresenceCall::ChangeProfil);
            if (data["receiver"].isText())
                connection->call("stop_private_call", std::nullopt, { user->username, data["receiver"] });
            return;
        }
        for (const Signal& s : rows) {
            if (name != s.event)
                continue;
            if (s.presence)
                presence(s.presence > 0);
            // The server refuses a signal without a receiver.
            if (data["receiver"].isText())
                connection->call(s.call, std::nullopt, { user->username, data["receiver"] });
            return;
        }
        if (name == QuilloEvent::PUBLISH_STREAM) {
            if (published)
                published->close();
            published = connection->createStream();
            if (auto cam = data["cam"].as<Camera>())
                published->attachCamera(cam);
            if (auto mic = data["mic"].as<Microphone>())
                published->attachAudio(mic);
            published->publish(user->username, "live");
            controller->dispatchEvent(QuilloEvent(QuilloEvent::NET_STREAM_PUBLISHED, Value(published)));
        } else if (name == QuilloEvent::UNPUBLISH_STREAM) {
            if (published) {
                published->close();
                controller->dispatchEvent(QuilloEvent(QuilloEvent::CLOSECALLMY, Record {}));
            }
        } else if (name == QuilloEvent::ADD_USER_STREAM) {
            const std::string partner = data["username"].toText();
            auto stream = connection->createStream();
            stream->setVolume(1);
            if (partner != user->username) {
                stream->receiveAudio(true);
                stream->play(partner);
                controller->addUserStream(partner, stream);
            }
        }
    }
    // The own flag set and announced, then the lists refreshed.
    void presence(bool free)
    {
        user->onlineStatus = free;
        reportAndRefresh();
    }
    void reportAndRefresh()
    {
        if (auto connection = m_connection.lock())
            reportPresence(connection.get(), *user, PresenceCall::ChangeProfilGlobal);
        refresh();
    }
    void refresh()
    {
        auto connection = m_connection.lock();
        if (!controller || !connection)
            return;
        Value handed { std::shared_ptr<NetConnection>(connection) };
        m_asked += 3; // "getUserList" and "getAllUserList", then "getAllUserList"
        controller->dispatchEvent(QuilloEvent(QuilloEvent::UPDATE_USER_LIST, handed));
        controller->dispatchEvent(QuilloEvent(QuilloEvent::UPDATE_ROOMUSER_LIST, handed));
    }

    Platform& m_platform;
    std::unique_ptr<QuilloRoomJoin> m_join;
    ConferenceCallbacks m_callbacks;
    std::weak_ptr<NetConnection> m_connection;
    std::uint64_t m_asked { 0 };
    Subscriptions m_subscriptions;
};

} // namespace quillo::test
