/*
 * Takes the client from its first frame to a signed-in user: it downloads the configuration
 * document, runs the login and registration screens and puts up the connect window when the
 * document cannot be had. prepare() comes first, because open() and download() use the connect
 * window it builds; open() must precede a finished download, because the configuration is handed
 * to the login screen. Results leave through the hooks, each of which may be unset. The login
 * screen's place and size are the shared reference for the registration screen, the connect window
 * and the background's brand.
 */
#include "shell/LoginPhase.h"

#include "common/ConfigAttributes.h"

#include "display/Button.h"
#include "display/Layout.h"
#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "webservice/QuilloLoginScreen.h"
#include "webservice/QuilloRegisterScreen.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillo {

namespace {

// The background's brand: its distance from the band's edges, and the smallest scale it is shown at.
constexpr double kBrandMargin = 16;
constexpr double kMinBrandScale = 0.5;

// A number attribute: missing or unreadable values count as 0.
double numberAttribute(const std::string* text)
{
    if (!text)
        return 0;
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text has to be the number: "1.5" gives 1.5, but "12px" stops before its end and
    // gives 0. from_chars also accepts "inf" and "nan", which the last test turns into 0.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace

// Builds nothing yet. The platform is kept by reference and has to outlive this object.
LoginPhase::LoginPhase(Platform& platform, std::string serviceBase, Hooks hooks)
    : m_platform(platform)
    , m_serviceBase(std::move(serviceBase))
    , m_hooks(std::move(hooks))
{
}

LoginPhase::~LoginPhase()
{
    // Screens that were never created, or were already let go, are null here and are skipped.
    for (const auto& shown : { std::shared_ptr<DisplayObject>(m_background), std::shared_ptr<DisplayObject>(m_login),
             std::shared_ptr<DisplayObject>(m_registerScreen), std::shared_ptr<DisplayObject>(m_connectWindow) }) {
        if (shown)
            shown->removeFromParent();
    }
}

void LoginPhase::trace(std::string_view route, const QuilloEvent& event) const
{
    if (m_hooks.trace)
        m_hooks.trace(route, event);
}

void LoginPhase::prepare()
{
    // The window is only built and hidden here; showConnectWindow() puts it on the stage.
    m_stageWidth = m_platform.stage.stageWidth();
    m_stageHeight = m_platform.stage.stageHeight();
    Layout connectLayout = Layout::load("lost_connection");
    m_connectWindow = connectLayout.root();
    m_connectWindow->setName("lost_connection_window");
    m_connectText = connectLayout.require<TextField>("output_txt");
    m_connectCancel = connectLayout.require<Button>("cancel_btn");
    m_connectRetry = connectLayout.require<Button>("connect_btn");
    m_connectWindow->setVisible(false);
    m_own += m_connectCancel->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        if (m_hooks.quit)
            m_hooks.quit();
    });
    // The user's own retry: the same as a network change brings, minus the teardown.
    m_own += m_connectRetry->addEventListener(DisplayEventType::CLICK, [this](const Event&) {
        // Calling an empty std::function throws, so each hook is tested at the moment it is used.
        if (m_hooks.retry)
            m_hooks.retry();
    });
}

void LoginPhase::open()
{
    Stage& stage = m_platform.stage;
    hideConnectWindow();

    m_login = std::make_shared<QuilloLoginScreen>(m_platform.http, m_platform.settings, m_platform.credentials);
    m_own += m_login->on<QuilloEvent>(QuilloEvent::LOGINSUCCESS, [this](const QuilloEvent& event) {
        trace("login>", event);
        // The login screen is hidden only when there is both a user and someone to hand it to;
        // otherwise it stays up.
        if (auto user = event.data().as<QuilloUser>(); user && m_hooks.loggedIn) {
            m_login->setVisible(false);
            m_hooks.loggedIn(user);
        }
    });
    m_own += m_login->on<QuilloEvent>(QuilloEvent::REGISTER, [this](const QuilloEvent& event) {
        trace("login>", event);
        openRegisterForm();
    });
    m_own += m_login->on<QuilloEvent>(QuilloEvent::PERFORMANCE, [this](const QuilloEvent& event) {
        trace("login>", event);
        if (m_hooks.frames)
            m_hooks.frames(event.data());
    });

    // The background, full screen.
    m_stageWidth = stage.stageWidth();
    m_stageHeight = stage.stageHeight();
    m_background = Layout::load("hintergrund").root();
    m_background->setName("HG");
    m_background->setPosition(0, 0);
    stage.addChildAt(m_background, 0);

    // The screen learns the stage size before it is shown. The background is not laid out until
    // showLoginScreen(), when the login screen has its place.
    m_login->dispatchEvent(
        QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", m_stageWidth }, { "ymore", m_stageHeight } }));
}

void LoginPhase::showLoginScreen()
{
    // In front of the background; the screen waits behind its loading window. Put on the
    // stage it takes its place, which the background's brand keeps clear of.
    m_platform.stage.addChild(m_login);
    layoutBackground();
}

void LoginPhase::download()
{
    m_connectText->setText(rejoining() ? reconnectingText() : kConnecting);
    // The old listeners go before the cancel, so that nothing the abandoned request still reports
    // is taken for the new one's result: the handlers read whatever m_configDownload holds at that
    // time.
    m_downloadSubscriptions.clear();
    if (m_configDownload)
        m_configDownload->cancel();
    m_configDownload = m_platform.http.download(serviceUrl(kConfigurationPath));
    m_downloadSubscriptions
        += m_configDownload->addEventListener(HttpRequest::COMPLETE, [this](const Event&) { onConfigurationLoaded(); });
    m_downloadSubscriptions
        += m_configDownload->addEventListener(HttpRequest::IO_ERROR, [this](const Event&) { onConfigurationFailed(); });
}

Record LoginPhase::readConfiguration(const XmlRoot& root) const
{
    Record configuration;
    // Every known attribute gets an entry, 0 or an empty text when the document lacks it.
    // Attributes outside the table are not copied.
    for (const auto& attribute : config::kAttributes) {
        const std::string* text = root.attribute(attribute.name);
        if (attribute.number)
            configuration.set(std::string(attribute.name), numberAttribute(text));
        else
            configuration.set(std::string(attribute.name), text ? *text : std::string());
    }
    return configuration;
}

void LoginPhase::onConfigurationLoaded()
{
    // A document that is no XML is as good as none.
    std::optional<XmlRoot> root = m_platform.xml.parseRoot(m_configDownload->body());
    // Nothing has been stored at this point, so a bad document leaves the values of an earlier
    // download in place.
    if (!root) {
        onConfigurationFailed();
        return;
    }
    hideConnectWindow();
    // The members are filled before the configured hook and the login screen hear of the document,
    // so both can already rely on the new values.
    m_connectionData = readConfiguration(*root);
    auto covers = root->childCounts.find("cover");
    m_coverCount = covers == root->childCounts.end() ? 0 : covers->second;
    m_rtmpUrl = m_connectionData["rtmp"].asText();
    m_addDatabaseURL = m_connectionData["addDatabaseURL"].asText();
    m_downloadLink = m_connectionData["downloadLink"].asText();
    if (m_hooks.configured)
        m_hooks.configured(*root);
    m_login->dispatchEvent(QuilloEvent(QuilloEvent::INTERNETCONNECTION_YES, m_connectionData));
    m_downloadSubscriptions.clear();
    if (rejoining()) {
        // Signs in as the user did last time, behind the connect window.
        m_login->setVisible(false);
        // The screen is hidden on both sides of the attempt, so it is out of sight afterwards
        // whatever the attempt does to its visibility. The connect window, hidden further up, then
        // comes back without its cancel button.
        m_login->attemptLogin();
        m_login->setVisible(false);
        showConnectWindow(reconnectingText(), false);
    }
}

void LoginPhase::onConfigurationFailed()
{
    // Also reached for a document that could not be parsed. The interfaces are scanned again so
    // that the login screen, if there is one, has the current network state. The stage then drops
    // to its idle frame rate; nothing in this class raises it again.
    wifiStatus();
    showConnectWindow(rejoining() ? reconnectingText() : kNoConnection, true);
    m_connectRetry->setVisible(true);
    if (m_login)
        m_login->setVisible(false);
    m_downloadSubscriptions.clear();
    m_platform.stage.setFrameRate(Stage::kIdleFrameRate);
}

void LoginPhase::showConnectWindow(const std::string& text, bool withCancel)
{
    // The login screen's geometry is copied at each showing. Before open() there is no login
    // screen and the window keeps the size and place of its layout. The retry button is left as it
    // was; onConfigurationFailed() is what shows it.
    if (m_login) {
        m_connectWindow->setWidth(m_login->width());
        m_connectWindow->setHeight(m_login->height());
        m_connectWindow->setPosition(m_login->x(), m_login->y());
    }
    m_platform.stage.addChild(m_connectWindow);
    m_connectWindow->setVisible(true);
    m_connectText->setText(text);
    m_connectCancel->setVisible(withCancel);
}

void LoginPhase::hideConnectWindow()
{
    m_connectWindow->setVisible(false);
}

void LoginPhase::setConnectText(const std::string& text)
{
    m_connectText->setText(text);
}

// With 0 or fewer attempts the plain text is returned; 3 gives the same text followed by "
// (attempt 3)".
std::string LoginPhase::reconnectingText(int attempts)
{
    // The count tells a person on a bad network that it is still trying, not stuck.
    return attempts <= 0 ? std::string(kReconnecting)
                         : std::string(kReconnecting) + " (attempt " + std::to_string(attempts) + ")";
}

std::string LoginPhase::reconnectingText() const
{
    // Without the hook the count is 0, so no attempt number appears.
    return reconnectingText(m_hooks.rejoinAttempts ? m_hooks.rejoinAttempts() : 0);
}

void LoginPhase::wifiStatus()
{
    // Values are only overwritten by what a scan finds: an address or a flag from an earlier scan
    // stays when its interface is not listed this time, or when the platform cannot list
    // interfaces. The names are compared exactly, including case.
    if (m_platform.network.canEnumerate()) {
        for (const auto& interface : m_platform.network.interfaces()) {
            if (!interface.hardwareAddress.empty())
                m_hardwareAddress = interface.hardwareAddress; // the last one with an address wins
            if (interface.name == "WIFI")
                m_wifi = interface.active;
            if (interface.name == "mobile")
                m_mobile = interface.active;
        }
    }
    if (!m_login)
        return;
    // peerID is an empty Value, not an empty text, until some scan has found an address.
    m_login->dispatchEvent(QuilloEvent(QuilloEvent::DEVICE_PEERID,
        Record { { "internet", true }, { "WIFI", m_wifi }, { "GSM", m_mobile },
            { "peerID", m_hardwareAddress ? Value(*m_hardwareAddress) : Value() } }));
}

// ── registration ──

void LoginPhase::openRegisterForm()
{
    // An empty address, as before the first configuration or when the attribute is missing, is
    // passed as no address at all.
    std::optional<std::string> url;
    if (!m_addDatabaseURL.empty())
        url = m_addDatabaseURL;
    m_registerScreen = std::make_shared<QuilloRegisterScreen>(m_platform.http, url, m_hardwareAddress);
    m_registerSubscriptions.clear();
    m_registerSubscriptions += m_registerScreen->on<QuilloEvent>(QuilloEvent::REGISTERSUCCESS, [this](const QuilloEvent& event) {
        trace("register>", event);
        registerSucceeded(event.data().asRecord());
    });
    m_registerSubscriptions += m_registerScreen->on<QuilloEvent>(QuilloEvent::CANCELREGISTER, [this](const QuilloEvent& event) {
        trace("register>", event);
        registerCancelled(event.data());
    });
    // Laid out this once, where the login screen is; later size changes do not reach it.
    placeRegisterScreen();
    m_login->setVisible(false);
    m_platform.stage.addChild(m_registerScreen);
}

void LoginPhase::registerCancelled(const Value& screen)
{
    // The screen named by the event is taken down in any case, but the member is released only if
    // it is that same screen, so a cancel from an earlier form cannot discard the current one. The
    // test for null matters: two null pointers would compare equal.
    if (auto shown = screen.as<DisplayObject>())
        shown->removeFromParent();
    if (m_registerScreen && m_registerScreen == screen.as<QuilloRegisterScreen>()) {
        m_registerSubscriptions.clear();
        m_registerScreen.reset();
    }
    m_login->setVisible(true);
}

void LoginPhase::registerSucceeded(const Record& payload)
{
    auto user = payload["userdata"].as<QuilloUser>();
    // Without a user nothing is touched, and the form stays open with its listeners.
    if (!user)
        return;
    if (auto movie = payload["movie"].as<DisplayObject>())
        movie->removeFromParent();
    m_registerSubscriptions.clear();
    m_registerScreen.reset();
    // As after a login; the login screen stays hidden.
    if (m_hooks.registered)
        m_hooks.registered(user);
}

// ── sizes ──

void LoginPhase::resize()
{
    Stage& stage = m_platform.stage;
    // The login screen has to take the new size first, because the two placements below read its
    // position and height.
    m_stageWidth = stage.stageWidth();
    m_stageHeight = stage.stageHeight();
    if (m_login) {
        m_login->dispatchEvent(
            QuilloEvent(QuilloEvent::SCALE_CHANGED, Record { { "xmore", m_stageWidth }, { "ymore", m_stageHeight } }));
    }
    // The registration screen takes the login's place, on a turned screen too.
    placeRegisterScreen();
    layoutBackground();
}

void LoginPhase::placeRegisterScreen()
{
    // Does nothing until both screens exist, so resize() can call it at any stage of the phase.
    if (!m_registerScreen || !m_login)
        return;
    m_registerScreen->setWidth(m_login->width());
    m_registerScreen->setHeight(m_login->height());
    m_registerScreen->setPosition(m_login->x(), m_login->y());
}

void LoginPhase::layoutBackground()
{
    if (!m_background)
        return;
    // The art is stretched over the whole screen. The brand (logo, name, tagline) keeps its
    // proportions and goes into the band below the login screen — the registration screen and
    // the connect window take the login screen's place, so nothing ever covers it there — and
    // is hidden where that band is too low for it.
    if (auto art = m_background->find("background")) {
        art->setPosition(0, 0);
        art->setWidth(m_stageWidth);
        art->setHeight(m_stageHeight);
    }
    auto brand = m_background->find("content");
    if (!brand)
        return;
    // Starts from scale 1, so that the scale of an earlier layout does not enter the measurement.
    brand->setScaleX(1);
    brand->setScaleY(1);
    const Rect own = brand->getBounds(brand.get());
    // Example: on a 400 by 800 stage with the login screen ending at 600, the band is 800 - 600 -
    // 32 = 168 high. A brand of 300 by 200 gets the smallest of 1, 0.84 and 1.23, so 0.84, and is
    // shown. Were the login screen to end at 700, the band would be 68 and the scale 0.34, below
    // the minimum, so the brand is hidden.
    const double bandTop = m_login ? std::max(0.0, m_login->y() + m_login->height()) : 0;
    const double band = std::max(0.0, m_stageHeight - bandTop - 2 * kBrandMargin);
    double scale = 0;
    // Empty bounds would mean dividing by zero; they keep scale 0, which hides the brand.
    if (!own.isEmpty())
        scale = std::min({ 1.0, band / own.height, (m_stageWidth - 2 * kBrandMargin) / own.width });
    const bool shown = scale >= kMinBrandScale;
    // A stage narrower than the two margins makes the width ratio negative, which would mirror the
    // brand.
    scale = std::max(scale, 0.0);
    brand->setVisible(shown);
    brand->setScaleX(scale);
    brand->setScaleY(scale);
    // The brand's content need not begin at its own origin, so its scaled offset is subtracted. In
    // the example above, with an offset of 0, this gives x = 200 - 150 * 0.84 = 74 and y = 600 +
    // 16 = 616.
    brand->setPosition(m_stageWidth / 2 - (own.x + own.width / 2) * scale,
        bandTop + kBrandMargin + (band - own.height * scale) / 2 - own.y * scale);
}

} // namespace quillo
