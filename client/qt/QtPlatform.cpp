#include "qt/QtPlatform.h"

namespace quillo {

namespace {

QString optionValue(const QStringList& arguments, const QString& name)
{
    QString plain = QStringLiteral("--") + name;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == plain && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(plain + QLatin1Char('=')))
            return arguments[i].mid(plain.size() + 1);
    }
    return {};
}

} // namespace

QtPlatform::Options QtPlatform::Options::fromArguments(const QStringList& arguments)
{
    Options options;
    options.arguments = arguments;
    options.settingsFolder = optionValue(arguments, QStringLiteral("settings-dir"));
    if (optionValue(arguments, QStringLiteral("camera")) == QStringLiteral("synthetic"))
        options.media.camera = "synthetic";
    if (optionValue(arguments, QStringLiteral("microphone")) == QStringLiteral("synthetic"))
        options.media.microphone = "synthetic";
    return options;
}

QtPlatform::QtPlatform(Stage& stage, Timers& timers, Options options)
    : m_settings(options.settingsFolder)
    , m_lifecycle(options.arguments)
    , m_ads(stage)
    , m_media(options.media)
    , m_platform { stage, timers, m_http, m_xml, m_settings, m_credentials, m_network, m_lifecycle, m_sounds, m_urls,
        m_ads, m_media, m_conference }
{
}

QtPlatform::~QtPlatform() = default;

} // namespace quillo
