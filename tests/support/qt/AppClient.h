#pragma once
// AppClient: one client process's worth of objects for an integration test — a stage, its window
// on the Qt offscreen platform, the Qt platform services (synthetic camera and microphone) and a
// real QuilloApp with the real room components, driven through its named controls (ui).
//
//   test::ensureQtApplication();
//   test::AppClient anna({ .service = servers.web->url(), .settingsFolder = folder("anna") });
//   anna.logIn("anna");                       // the password the servers registered: "pw-anna"
//   test::waitUntil([&] { return anna.inRoom(); });

#include "display/Stage.h"
#include "qt/QtPlatform.h"
#include "qt/QtStageWindow.h"
#include "qt/QtTimers.h"
#include "shell/QuilloApp.h"
#include "support/client/UiDriver.h"

#include <QString>

#include <functional>
#include <optional>
#include <memory>
#include <string>

namespace quillo {

class RoomView;

namespace test {

class AppClient {
public:
    struct Options {
        std::string service {}; // quillo-web's address
        QString settingsFolder {}; // this client's own settings
        int width { 480 };
        int height { 800 };
        bool showWindow { true };
        std::optional<bool> rejoin { false }; // unset: as the platform decides
        // Sees every event the shell routes (QuilloApp::Options::trace).
        std::function<void(std::string_view route, const QuilloEvent& event)> trace {};
        // Stands between the shell and the platform's conference (a recorder of calls); the
        // client keeps what it returns.
        std::function<std::unique_ptr<Conference>(Conference& real)> conference {};
    };

    explicit AppClient(Options options);
    virtual ~AppClient();
    AppClient(const AppClient&) = delete;
    AppClient& operator=(const AppClient&) = delete;

    QuilloApp& app() const { return *m_app; }
    Stage& stage() const { return *m_stage; }
    QtStageWindow& window() const { return *m_window; }
    QtPlatform& platform() const { return *m_platform; }

    // The login form is up and its button can be tapped.
    bool formReady() const;
    // Types the name and the password ("pw-<name>" when none is given) into the form and taps
    // login_btn; the form must be ready.
    void fillIn(const std::string& name, const std::string& password = {});
    // Waits for the form, then fills it in.
    void logIn(const std::string& name, const std::string& password = {});
    // The room view with its chat board on the stage, over an open room connection.
    bool inRoom() const;
    // The address of the room connection ("" without one).
    std::string roomAddress() const;
    // Saves what the stage shows as a PNG file.
    void saveScreenshot(const std::string& file) const;

private:
    std::shared_ptr<Stage> m_stage;
    QtTimers m_timers;
    std::unique_ptr<QtStageWindow> m_window;
    std::unique_ptr<QtPlatform> m_platform;
    std::unique_ptr<Conference> m_conference;
    std::unique_ptr<Platform> m_shellPlatform; // the platform with m_conference in it
    std::unique_ptr<QuilloApp> m_app;

public:
    UiDriver ui;
};

// The participant list of room `roomId` as `user` (password "pw-<user>") sees it, signed in
// through the service at `service`: what `quillo --probe-conference` prints.
std::string probeRoom(const std::string& service, const std::string& user, const std::string& roomId = "1");

} // namespace test
} // namespace quillo
