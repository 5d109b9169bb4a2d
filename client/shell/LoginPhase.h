#pragma once
// LoginPhase: the shell's way to a signed-in user — the configuration document's download, the
// login and registration screens, the background behind them and the connect window that
// stands in for them while there is no configuration (or no connection). The shell owns one
// for the whole run; it hands the phase's results on (the signed-in user, the configuration)
// through the hooks and asks it to show the connect window when a visit ends.

#include "model/EventDispatcher.h"
#include "model/QuilloUser.h"
#include "model/Value.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

class Button;
class Container;
class HttpRequest;
class QuilloEvent;
class QuilloLoginScreen;
class QuilloRegisterScreen;
class TextField;
struct XmlRoot;

class LoginPhase {
public:
    static constexpr const char* kConfigurationPath = "xml/data.xml";
    // The connect window's texts.
    static constexpr const char* kConnecting = "connect to internet....";
    static constexpr const char* kNoConnection = "no internet connection!";
    static constexpr const char* kReconnecting = "reconnecting\u2026";

    struct Hooks {
        std::function<void(const UserPtr& user)> loggedIn; // the login screen's success
        std::function<void(const UserPtr& user)> registered; // the registration's success
        std::function<void(const Value& rate)> frames; // the login screen's frame rate
        std::function<void(const XmlRoot& root)> configured; // the document arrived and was read
        std::function<void()> retry; // the connect window's connect button
        std::function<void()> quit; // its cancel button
        std::function<bool()> rejoining; // whether a rejoin is under way
        std::function<int()> rejoinAttempts; // how many tries it has made so far
        std::function<void(std::string_view route, const QuilloEvent& event)> trace;
    };

    LoginPhase(Platform& platform, std::string serviceBase, Hooks hooks);
    ~LoginPhase();
    LoginPhase(const LoginPhase&) = delete;
    LoginPhase& operator=(const LoginPhase&) = delete;

    // The first frame: the connect window, hidden.
    void prepare();
    // The end of loading: the login screen (not yet on the stage) and the background on it.
    void open();
    // The login screen on the stage, in front of the background.
    void showLoginScreen();
    // Downloads the configuration document (again); one download at a time.
    void download();
    // Scans the interfaces and tells the login screen the device identity.
    void wifiStatus();

    void showConnectWindow(const std::string& text, bool withCancel);
    void hideConnectWindow();
    void setConnectText(const std::string& text);
    // "reconnecting…", and from the first try on which try it is.
    std::string reconnectingText() const;
    static std::string reconnectingText(int attempts);
    // The login phase laid out for the stage's size (the login screen and the background).
    void resize();

    // What the shell and tests read.
    const std::shared_ptr<QuilloLoginScreen>& login() const { return m_login; }
    const std::shared_ptr<QuilloRegisterScreen>& registerScreen() const { return m_registerScreen; }
    const std::shared_ptr<Container>& connectWindow() const { return m_connectWindow; }
    const std::shared_ptr<Container>& background() const { return m_background; }
    const Record& connectionData() const { return m_connectionData; }
    const std::string& rtmpUrl() const { return m_rtmpUrl; }
    const std::string& addDatabaseURL() const { return m_addDatabaseURL; }
    const std::string& downloadLink() const { return m_downloadLink; }
    const std::optional<std::string>& hardwareAddress() const { return m_hardwareAddress; }
    bool wifi() const { return m_wifi; }
    bool mobile() const { return m_mobile; }
    double stageWidth() const { return m_stageWidth; }
    double stageHeight() const { return m_stageHeight; }

private:
    std::string serviceUrl(const char* path) const { return m_serviceBase + path; }
    void onConfigurationLoaded();
    void onConfigurationFailed();
    Record readConfiguration(const XmlRoot& root) const;
    void openRegisterForm();
    void registerCancelled(const Value& screen);
    void registerSucceeded(const Record& payload);
    void layoutBackground();
    void placeRegisterScreen();
    void trace(std::string_view route, const QuilloEvent& event) const;
    bool rejoining() const { return m_hooks.rejoining && m_hooks.rejoining(); }

    Platform& m_platform;
    std::string m_serviceBase;
    Hooks m_hooks;
    std::shared_ptr<QuilloLoginScreen> m_login;
    std::shared_ptr<QuilloRegisterScreen> m_registerScreen;
    std::shared_ptr<Container> m_connectWindow;
    std::shared_ptr<TextField> m_connectText;
    std::shared_ptr<Button> m_connectCancel;
    std::shared_ptr<Button> m_connectRetry;
    std::shared_ptr<Container> m_background;
    std::shared_ptr<HttpRequest> m_configDownload; // one download slot for the whole run
    Record m_connectionData;
    int m_coverCount { 0 };
    std::string m_rtmpUrl;
    std::string m_addDatabaseURL;
    std::string m_downloadLink;
    std::optional<std::string> m_hardwareAddress;
    bool m_wifi { false };
    bool m_mobile { false };
    double m_stageWidth { 0 };
    double m_stageHeight { 0 };
    Subscriptions m_downloadSubscriptions;
    Subscriptions m_registerSubscriptions;
    Subscriptions m_own;
};

} // namespace quillo
