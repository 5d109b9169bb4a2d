#pragma once
// Platform: every service the client's core needs from the device, handed to QuilloApp as one
// object. client/qt provides the real one; tests/support/client a fake one.

#include "platform/Conference.h"
#include "platform/Http.h"
#include "platform/Lifecycle.h"
#include "platform/Media.h"
#include "platform/Network.h"
#include "platform/Services.h"
#include "platform/Sounds.h"
#include "platform/Storage.h"
#include "platform/Timers.h"
#include "platform/Xml.h"

namespace quillo {

class Stage;

struct Platform {
    Stage& stage; // the display tree's root: size, frame rate, input, enterFrame
    Timers& timers;
    Http& http;
    Xml& xml;
    Settings& settings;
    Credentials& credentials;
    Network& network;
    Lifecycle& lifecycle;
    Sounds& sounds;
    UrlOpener& urls;
    Ads& ads;
    MediaDevices& media;
    Conference& conference;
};

} // namespace quillo
