/*
 * Checks the typed name and password, posts them as a form and turns the service's answer into a
 * success event or a line of text for the user. The button and Enter both lead to
 * attemptRegistration, which validates, sends and shows the loading window; the request then ends
 * in onReply or onFailure, which hide it first. The attempt sets the error lines, and the change
 * listeners clear them by the same length test.
 */
#include "webservice/QuilloRegisterScreen.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "model/QuilloUser.h"

namespace quillo {

namespace {

// Shown both when there is no registration address and when a request fails.
const char* const kNoServer = "No server connection!";

// Characters, not bytes: a name of four accented letters is four characters long.
std::size_t characters(std::string_view utf8)
{
    std::size_t count = 0;
    for (unsigned char byte : utf8) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" stored as C3 A9
        // counts once. A letter followed by a separate combining accent still counts as two.
        if ((byte & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool fits(std::string_view text)
{
    // Both limits are included: 4 and 20 characters pass, 3 and 21 do not.
    std::size_t length = characters(text);
    return length >= QuilloRegisterScreen::kMinLength && length <= QuilloRegisterScreen::kMaxLength;
}

} // namespace

QuilloRegisterScreen::QuilloRegisterScreen(
    Http& http, std::optional<std::string> registrationUrl, std::optional<std::string> peerId)
    : m_poster(http)
    , m_url(std::move(registrationUrl))
    , m_peerId(std::move(peerId))
{
    setName("register_screen");
    Layout layout = Layout::load("register");
    layout.root()->setName("form");
    addChild(layout.root());
    m_username = layout.require<TextField>("username_txt");
    m_password = layout.require<TextField>("password_txt");
    m_usernameError = layout.require<TextField>("username_error_txt");
    m_passwordError = layout.require<TextField>("password_error_txt");
    m_output = layout.require<TextField>("output_txt");
    m_password->setDisplayAsPassword(true);
    centreLine(*m_username);
    centreLine(*m_password);

    m_own += layout.require<Button>("create_accound_btn")->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        attemptRegistration();
    });
    m_own += layout.require<Button>("backtologin_btn")->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        dispatchEvent(QuilloEvent(QuilloEvent::CANCELREGISTER, sharedAs<QuilloRegisterScreen>()));
    });
    m_own += m_password->on<KeyEvent>(DisplayEventType::KEY_DOWN, [this](const KeyEvent& key) {
        if (key.charCode() == KeyCode::ENTER)
            attemptRegistration();
    });
    // An error line goes once its field is corrected.
    for (const auto& [field, error] : { std::pair { m_username, m_usernameError }, std::pair { m_password, m_passwordError } }) {
        // Plain pointers: the screen holds both fields and, in m_own, this listener.
        m_own += field->addEventListener(DisplayEventType::CHANGE, [edited = field.get(), line = error.get()](const Event&) {
            // Typing can clear an error line but never set one, so nobody is told a half-typed
            // name is too short.
            if (fits(edited->text()))
                line->setText("");
        });
    }
    m_loading.show(false);
}

QuilloRegisterScreen::~QuilloRegisterScreen()
{
    m_loading.remove();
}

void QuilloRegisterScreen::onStageChanged(Stage* stage)
{
    if (!stage) {
        // The window is raised on the stage, not added as a child in the constructor, so it is
        // taken down here separately.
        m_loading.remove();
        return;
    }
    m_loading.raiseOn(*stage);
    m_loading.show(false);
}

void QuilloRegisterScreen::attemptRegistration()
{
    std::string username = m_username->text();
    std::string password = m_password->text();
    // The flag lets both fields be checked before returning, so a short name and a short password
    // are reported together.
    bool error = false;
    if (!fits(username)) {
        m_usernameError->setText("username 4-20 characters long.");
        error = true;
    }
    if (!fits(password)) {
        m_passwordError->setText("password 4-20 characters.");
        error = true;
    }
    // Tested before the return for field errors, so a missing address is reported along with them;
    // past this point m_url holds a value.
    if (!m_url || m_url->empty()) {
        m_loading.show(false);
        m_output->setText(kNoServer);
        return;
    }
    if (error)
        return;

    // Without a hardware address the user name stands in, as it does for the login.
    FormFields fields { { "pseudo", username }, { "pass", password }, { "peerID", m_peerId.value_or(username) },
        { "realname", "" }, { "tel", "" }, { "adr", "" } };
    // The handler keeps its own copy of the name: the field may be edited while the request runs,
    // and the new user must carry the name that was sent.
    m_poster.post(
        *m_url, fields, [this, username](const Record& reply) { onReply(reply, username); }, [this] { onFailure(); });
    Rect bounds = getBounds(nullptr);
    m_loading.place(bounds.x, bounds.y, bounds.width, bounds.height);
    m_loading.show(true);
}

void QuilloRegisterScreen::onReply(const Record& reply, const std::string& username)
{
    m_loading.show(false);
    const std::string status = reply["status"].toText();
    if (status != "ok") {
        // The service says why: a name or password it does not take, too many attempts from
        // here; anything else is a name in use.
        if (status == "invalid")
            m_output->setText("Registration failed, the username or password is not allowed.");
        else if (status == "busy")
            m_output->setText("Registration failed, too many attempts. Please try again later.");
        else
            m_output->setText("Registration failed, the username is already in use.");
        return;
    }
    auto user = std::make_shared<QuilloUser>(reply["id"].toText(), username);
    user->token = reply["token"].toText();
    dispatchEvent(QuilloEvent(
        QuilloEvent::REGISTERSUCCESS, Record { { "userdata", user }, { "movie", sharedAs<QuilloRegisterScreen>() } }));
}

void QuilloRegisterScreen::onFailure()
{
    m_loading.show(false);
    m_output->setText(kNoServer);
}

} // namespace quillo
