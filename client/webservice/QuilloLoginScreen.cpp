#include "webservice/QuilloLoginScreen.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "model/QuilloUser.h"
#include "model/RoomScreen.h"
#include "widgets/FittedText.h"

#include <algorithm>

namespace quillo {

namespace {
const char* const kCheckCredentials = "Pleace check your username and password.";
const char* const kNoInternet = "No internet connection";
const char* const kConnectionOk = "Internet connection OK";
// Above the centre of the screen: when made and when put on screen, and after a size change.
constexpr double kAboveCentreInitially = 100;
constexpr double kAboveCentreAfterResize = 180;
} // namespace

QuilloLoginScreen::QuilloLoginScreen(Http& http, Settings& settings, Credentials& credentials)
    : m_http(http)
    , m_settings(settings)
    , m_credentials(credentials)
{
    setName("login_screen");
    Layout layout = Layout::load("login");
    layout.root()->setName("form");
    addChild(layout.root());
    m_username = layout.require<TextField>("username_txt");
    m_password = layout.require<TextField>("password_txt");
    m_output = layout.require<TextField>("output_txt");
    m_loginButton = layout.require<Button>("login_btn");
    m_createAccountButton = layout.require<Button>("create_account_btn");
    m_password->setDisplayAsPassword(true);
    m_outputSize = m_output->fontSize();
    centreLine(*m_username);
    centreLine(*m_password);

    m_own += m_loginButton->addEventListener(DisplayEventType::CLICK, [this](const Event&) { attemptLogin(); });
    m_own += m_createAccountButton->addEventListener(
        DisplayEventType::CLICK, [this](const Event&) { dispatchEvent(QuilloEvent(QuilloEvent::REGISTER)); });
    m_own += m_password->on<KeyEvent>(DisplayEventType::KEY_DOWN, [this](const KeyEvent& key) {
        if (key.charCode() == KeyCode::ENTER)
            attemptLogin();
    });
    // A refusal is answered by editing the fields: the line that asked for it goes.
    for (const auto& field : { m_username, m_password }) {
        m_own += field->addEventListener(DisplayEventType::CHANGE, [this](const Event&) {
            if (m_output->text() == kCheckCredentials)
                m_output->setText("");
        });
    }

    m_own += on<QuilloEvent>(QuilloEvent::SCALE_CHANGED, [this](const QuilloEvent& event) {
        m_screenWidth = event.data()["xmore"].asNumber(m_screenWidth);
        m_screenHeight = event.data()["ymore"].asNumber(m_screenHeight);
        applySize(kAboveCentreAfterResize);
    });
    m_own += on<QuilloEvent>(QuilloEvent::DEVICE_PEERID, [this](const QuilloEvent& event) {
        const Value& peer = event.data()["peerID"];
        if (peer.isText() && !peer.asText().empty())
            m_peerId = peer.asText();
        else
            m_peerId.reset();
        showStatus("internet:" + m_peerId.value_or(""));
    });
    m_own += on<QuilloEvent>(QuilloEvent::INTERNETCONNECTION_YES, [this](const QuilloEvent& event) {
        m_loginUrl = event.data()["logURL"].toText();
        setVisible(true);
        m_loading.show(false);
        showStatus(kConnectionOk);
    });

    // The remembered credentials: the name at once, the password when the storage answers.
    if (auto name = m_settings.value(kSettingsStore, kUserKey); name && !name->empty()) {
        m_username->setText(*name);
        auto alive = m_lifetime.watch();
        m_credentials.read(kCredentialService, *name, [this, alive, name = *name](std::optional<std::string> secret) {
            if (!alive.alive() || !secret || !m_password->text().empty() || m_username->text() != name)
                return;
            m_password->setText(*secret);
        });
    }
    applySize(kAboveCentreInitially);
}

QuilloLoginScreen::~QuilloLoginScreen()
{
    m_loading.remove();
}

void QuilloLoginScreen::onStageChanged(Stage* stage)
{
    if (!stage) {
        m_loading.remove();
        return;
    }
    // Put on screen: wait behind the loading window until the configuration is there.
    applySize(kAboveCentreInitially);
    setVisible(false);
    m_loading.raiseOn(*stage);
    m_loading.show(true);
}

void QuilloLoginScreen::applySize(double aboveCentre)
{
    // W − 80 wide in its proportion, as long as that fits the height; on a wide screen the
    // height decides. Lifted above the centre, but never off the screen.
    const double side = m_screenWidth < kNarrow ? kNarrowSideMargin : kSideMargin;
    double width = std::max(
        0.0, std::min({ m_screenWidth - 2 * side, (m_screenHeight - 2 * kMargin) * kAspect, RoomScreen::kMaxDialogWidth }));
    double height = width / kAspect;
    double top = m_screenHeight / 2 - height / 2 - aboveCentre;
    top = std::max(kMargin, std::min(top, m_screenHeight - height - kMargin));
    setWidth(width);
    setHeight(height);
    setPosition(m_screenWidth / 2 - width / 2, top);
    m_loading.place(x(), y(), width, height);
}

void QuilloLoginScreen::attemptLogin()
{
    if (Stage* onStage = stage())
        m_loading.raiseOn(*onStage);
    if (!m_loginUrl || m_loginUrl->empty())
        return;
    dispatchEvent(QuilloEvent(QuilloEvent::PERFORMANCE, "up"));
    m_output->setText("");

    std::string username = m_username->text();
    std::string password = m_password->text();
    if (username.empty() || password.empty()) {
        refuse();
        return;
    }

    // Remembered before the request, so a refused attempt is remembered too. Failures to
    // store are of no consequence.
    m_settings.setValue(kSettingsStore, kUserKey, username);
    m_credentials.write(kCredentialService, username, password, [](bool) {});

    setVisible(false);
    m_loading.show(true);

    FormFields fields { { "pass", password }, { "pseudo", username }, { "peerID", m_peerId.value_or(username) } };
    m_attempt = std::make_unique<FormPoster>(m_http);
    m_attempt->post(
        *m_loginUrl, fields, [this, username](const Record& reply) { onReply(reply, username); }, [this] { onFailure(); });
}

bool QuilloLoginScreen::hasCredentials() const
{
    return !m_username->text().empty() && !m_password->text().empty();
}

void QuilloLoginScreen::onReply(const Record& reply, const std::string& username)
{
    if (reply["status"] != "ok") {
        setVisible(true);
        refuse();
        return;
    }
    // The name is the one that was sent: the fields may have been edited meanwhile.
    auto user = std::make_shared<QuilloUser>(reply["id"].toText(), username);
    user->token = reply["token"].toText();
    auto alive = m_lifetime.watch(); // the shell's handler may let this screen go
    dispatchEvent(QuilloEvent(QuilloEvent::LOGINSUCCESS, user));
    if (alive.alive())
        m_loading.show(false);
}

void QuilloLoginScreen::onFailure()
{
    setVisible(true);
    m_loading.show(false);
    showStatus(kNoInternet);
}

void QuilloLoginScreen::showStatus(const std::string& text)
{
    fitOneLine(*m_output, text, m_outputSize);
}

void QuilloLoginScreen::refuse()
{
    // The name stays for the next try (a wrong password is the usual cause); the password goes.
    showStatus(kCheckCredentials);
    m_password->setText("");
    m_loading.show(false);
}

} // namespace quillo
