#pragma once
// Room clients for the participants tests and the join-storm benchmark. A RoomClient runs what the shell runs for the participant lists: the room join on
// the Qt platform, the server's callbacks bound once it completes, the participants controller
// made at once, and the shell's rows that report presence and refresh the lists (on entering,
// on every presence callback and departure, on SEND_CHANGE_PROFIL).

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
        options.arguments = { "quillo" };
        options.settingsFolder = QString::fromStdString((std::filesystem::temp_directory_path() / "quillo-participants-settings").string());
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
        m_subscriptions += m_join->on<QuilloEvent>(QuilloEvent::NO_NET_CONNECTION,
            [this](const QuilloEvent& e) { lost.push_back(e.data()["coninfo"].toText()); });
        for (const char* name : { "changeProfil", "changeProfilGlobal", "receive_update_partner" })
            m_subscriptions += m_callbacks.on<ConferenceCallbackEvent>(name, [this](const ConferenceCallbackEvent&) { refresh(); });
        m_subscriptions += m_callbacks.on<ConferenceCallbackEvent>("removeuser", [this](const ConferenceCallbackEvent& e) {
            if (controller)
                controller->dispatchEvent(QuilloEvent(QuilloEvent::CLOSECALL, Record { { "id", e.text(0) }, { "user", e.text(1) } }));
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
                }
            });
        }
        controller->publishStream();
        controller->dispatchEvent(QuilloEvent(QuilloEvent::SCALE_CHANGED,
            Record { { "xmore", m_platform.stage.stageWidth() }, { "ymore", m_platform.stage.stageHeight() } }));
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
