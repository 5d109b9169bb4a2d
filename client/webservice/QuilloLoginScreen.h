#pragma once
// QuilloLoginScreen: asks for user name and password, remembers them for the next start (the
// name in the "VideoCallSettings" store, the password only in the protected credential
// storage), sends the login request and hands the new QuilloUser to the shell (LOGINSUCCESS).
// While the configuration is not there it hides itself behind its loading window.
//
// In:  SCALE_CHANGED {xmore, ymore}, DEVICE_PEERID {peerID, …}, INTERNETCONNECTION_YES (the
//      configuration record; its logURL is the login endpoint).
// Out: PERFORMANCE "up" at each attempt, LOGINSUCCESS (the QuilloUser), REGISTER.

#include "display/Container.h"
#include "common/Lifetime.h"
#include "platform/Http.h"
#include "platform/Storage.h"
#include "webservice/FormPoster.h"
#include "webservice/LoadingWindow.h"

#include <memory>
#include <optional>
#include <string>

namespace quillo {

class Button;
class TextField;

class QuilloLoginScreen final : public Container {
public:
    static constexpr const char* kSettingsStore = "VideoCallSettings";
    static constexpr const char* kUserKey = "user";
    static constexpr const char* kCredentialService = "Quillo";
    // The screen's proportion: height = width / kAspect.
    static constexpr double kAspect = 400.0 / 396;
    // The least room left between the screen and the screen's edges, top and bottom.
    static constexpr double kMargin = 20;
    // Left and right of the screen: less on a narrow phone, where the fields and buttons would
    // otherwise come out smaller than a finger.
    static constexpr double kSideMargin = 40;
    static constexpr double kNarrowSideMargin = 10;
    static constexpr double kNarrow = 480;

    QuilloLoginScreen(Http& http, Settings& settings, Credentials& credentials);
    ~QuilloLoginScreen() override;

    LoadingWindow& loadingWindow() { return m_loading; }
    const std::optional<std::string>& loginUrl() const { return m_loginUrl; }
    const std::optional<std::string>& peerId() const { return m_peerId; }

    // What the login button and Enter in the password field do.
    void attemptLogin();
    // Whether a name and a password are filled in (typed, or remembered from the last login).
    bool hasCredentials() const;

protected:
    void onStageChanged(Stage* stage) override;

private:
    void applySize(double aboveCentre);
    void onReply(const Record& reply, const std::string& username);
    void onFailure();
    // The status line, fitted to its box.
    void showStatus(const std::string& text);
    void refuse();

    Http& m_http;
    Settings& m_settings;
    Credentials& m_credentials;
    LoadingWindow m_loading;
    std::shared_ptr<TextField> m_username;
    std::shared_ptr<TextField> m_password;
    std::shared_ptr<TextField> m_output;
    double m_outputSize { 0 };
    std::shared_ptr<Button> m_loginButton;
    std::shared_ptr<Button> m_createAccountButton;
    std::optional<std::string> m_loginUrl;
    std::optional<std::string> m_peerId;
    double m_screenWidth { 0 };
    double m_screenHeight { 0 };
    std::unique_ptr<FormPoster> m_attempt; // the attempt under way: its handlers and nothing else
    Lifetime m_lifetime;
    Subscriptions m_own;
};

} // namespace quillo
