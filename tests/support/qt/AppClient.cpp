/*
 * Builds one whole client inside the test process and drives it through its controls. The stage
 * and window come first, then the Qt platform on that stage, then the app, which is started at
 * once. The constructor does not wait for the login form, so a test calls logIn, or waits for
 * formReady before fillIn, and then waits for inRoom while the event loop runs. probeRoom stands
 * apart and lists a room without an AppClient.
 */
#include "support/qt/AppClient.h"

#include "app/ProbeConference.h"
#include "shell/RoomView.h"
#include "support/qt/QtTestApplication.h"
#include "webservice/QuilloLoginScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quillo::test {

AppClient::AppClient(Options options)
    : m_stage(std::make_shared<Stage>(options.width, options.height))
    , m_window(std::make_unique<QtStageWindow>(m_stage))
    , ui(*m_stage)
{
    m_window->resize(options.width, options.height);
    if (options.showWindow)
        m_window->show();
    m_stage->resize(options.width, options.height);
    QtPlatform::Options platformOptions;
    platformOptions.settingsFolder = options.settingsFolder;
    platformOptions.media = { "synthetic", "synthetic" };
    m_platform = std::make_unique<QtPlatform>(*m_stage, m_timers, platformOptions);
    Platform* platform = &m_platform->platform();
    // The app then runs on a second Platform that passes on the Qt services in the same order,
    // with the test's conference in the last place. Members hold both, since the app goes on using
    // them after the constructor.
    if (options.conference) {
        m_conference = options.conference(platform->conference);
        const Platform& qt = *platform;
        m_shellPlatform = std::make_unique<Platform>(Platform { qt.stage, qt.timers, qt.http, qt.xml, qt.settings, qt.credentials,
            qt.network, qt.lifecycle, qt.sounds, qt.urls, qt.ads, qt.media, *m_conference });
        platform = m_shellPlatform.get();
    }
    QuilloApp::Options appOptions;
    appOptions.serviceBase = options.service;
    appOptions.rejoin = options.rejoin;
    appOptions.trace = std::move(options.trace);
    m_app = std::make_unique<QuilloApp>(*platform, appOptions);
    m_app->start();
}

AppClient::~AppClient()
{
    // The app goes before the platform it runs on. m_conference is freed only after this body, so
    // its destructor must not call the real conference, which came from the platform.
    m_app.reset();
    m_platform.reset();
}

bool AppClient::formReady() const
{
    return m_app->login() && m_app->login()->visible() && ui.isShown("login_btn");
}

void AppClient::fillIn(const std::string& name, const std::string& password)
{
    ui.type("username_txt", name);
    ui.type("password_txt", password.empty() ? "pw-" + name : password);
    ui.tap("login_btn");
}

void AppClient::logIn(const std::string& name, const std::string& password)
{
    // A failed ASSERT leaves only this function: the caller runs on unless it checks for the
    // failure itself.
    ASSERT_TRUE(waitUntil([this] { return formReady(); })) << "the login form never became usable";
    fillIn(name, password);
}

bool AppClient::inRoom() const
{
    const RoomView* view = m_app->roomView();
    return view && view->chatBoard() && view->chatBoard()->stage() && m_app->roomConnection().connected();
}

std::string AppClient::roomAddress() const
{
    const auto& connection = m_app->roomConnection().connection();
    return connection ? connection->uri() : std::string();
}

void AppClient::saveScreenshot(const std::string& file) const
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    EXPECT_TRUE(m_window->grabStage().save(QString::fromStdString(file))) << file;
}

std::string probeRoom(const std::string& service, const std::string& user, const std::string& roomId)
{
    ProbeOptions options;
    options.service = service;
    options.user = user;
    options.password = "pw-" + user;
    options.roomId = roomId;
    options.timeoutMs = 5000;
    std::ostringstream out;
    std::ostringstream err;
    // A failed probe marks the test as failed but still returns whatever was printed.
    EXPECT_EQ(probeConference(options, out, err), ProbeListed) << err.str();
    return out.str();
}

} // namespace quillo::test
