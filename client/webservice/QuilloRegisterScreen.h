#pragma once
// QuilloRegisterScreen: creates an account (user name and password of 4 to 20 characters) and
// hands the new QuilloUser to the shell: REGISTERSUCCESS {userdata, movie: this screen}.
// backtologin_btn raises CANCELREGISTER with the screen. The shell places it where the login
// screen is; its loading window shows there while a request runs.

#include "display/Container.h"
#include "platform/Http.h"
#include "webservice/FormPoster.h"
#include "webservice/LoadingWindow.h"

#include <memory>
#include <optional>
#include <string>

namespace quillo {

class Button;
class TextField;

class QuilloRegisterScreen final : public Container {
public:
    static constexpr std::size_t kMinLength = 4;
    static constexpr std::size_t kMaxLength = 20;

    QuilloRegisterScreen(Http& http, std::optional<std::string> registrationUrl, std::optional<std::string> peerId);
    ~QuilloRegisterScreen() override;

    LoadingWindow& loadingWindow() { return m_loading; }

    // What create_accound_btn and Enter in the password field do.
    void attemptRegistration();

protected:
    void onStageChanged(Stage* stage) override;

private:
    void onReply(const Record& reply, const std::string& username);
    void onFailure();

    FormPoster m_poster;
    LoadingWindow m_loading;
    std::optional<std::string> m_url;
    std::optional<std::string> m_peerId;
    std::shared_ptr<TextField> m_username;
    std::shared_ptr<TextField> m_password;
    std::shared_ptr<TextField> m_usernameError;
    std::shared_ptr<TextField> m_passwordError;
    std::shared_ptr<TextField> m_output;
    Subscriptions m_own;
};

} // namespace quillo
