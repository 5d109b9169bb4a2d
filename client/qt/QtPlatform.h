#pragma once
// QtPlatform: every platform service on Qt, in one object. The window's stage and the timers
// come from main (they exist before anything else); every other service is owned here.
//
//   QtPlatform platform(stage, timers, options);   // options: from the command line (app/CommandLine.h)
//   QuilloApp app(platform.platform(), …);

#include "platform/Platform.h"
#include "qt/HouseAds.h"
#include "qt/QtConference.h"
#include "qt/QtCredentials.h"
#include "qt/QtHttp.h"
#include "qt/QtLifecycle.h"
#include "qt/QtMediaDevices.h"
#include "qt/QtNetwork.h"
#include "qt/QtSettings.h"
#include "qt/QtSounds.h"
#include "qt/QtUrlOpener.h"
#include "platform/PugiXml.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace quillo {

class QtPlatform {
public:
    struct Options {
        std::map<std::string, std::string> launchParameters; // named ("roomid")
        std::string cpuArchitecture; // "" = the machine's; otherwise reported instead
        QString settingsFolder; // "" = where the platform keeps settings
        QtMediaDevices::Choice media; // system or synthetic devices
    };

    QtPlatform(Stage& stage, Timers& timers, Options options);
    ~QtPlatform();
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    Platform& platform() { return m_platform; }
    QtNetwork& network() { return m_network; }
    HouseAds& ads() { return m_ads; }

private:
    QtHttp m_http;
    PugiXml m_xml;
    QtSettings m_settings;
    QtCredentials m_credentials;
    QtNetwork m_network;
    QtLifecycle m_lifecycle;
    QtSounds m_sounds;
    QtUrlOpener m_urls;
    HouseAds m_ads;
    QtMediaDevices m_media;
    QtConference m_conference;
    Platform m_platform;
};

} // namespace quillo
