/*
 * Builds the services from the command line's options and gathers them in m_platform, which is
 * declared last so that they all exist by then.
 */
#include "qt/QtPlatform.h"

namespace quillo {

QtPlatform::QtPlatform(Stage& stage, Timers& timers, Options options)
    : m_settings(options.settingsFolder)
    , m_lifecycle(std::move(options.launchParameters), std::move(options.cpuArchitecture))
    , m_ads(stage)
    , m_media(options.media)
    , m_platform { stage, timers, m_http, m_xml, m_settings, m_credentials, m_network, m_lifecycle, m_sounds, m_urls, m_ads,
        m_media, m_conference }
{
}

QtPlatform::~QtPlatform() = default;

} // namespace quillo
