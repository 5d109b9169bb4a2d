#pragma once
// FakePlatform: every platform port for unit tests, on one manual clock. The XML reader is the
// real one (pugixml), so configuration documents are read as the device reads them.
//
//   FakePlatform fake;                  // a 480×800 stage driven at its frame rate
//   QuilloApp app(fake.platform(), …);
//   fake.http.reply(url, "status=ok&id=7");
//   fake.clock.advance(100);            // replies, timers and frames happen here

#include "platform/Platform.h"
#include "platform/PugiXml.h"
#include "support/client/FakeConference.h"
#include "support/client/FakeDevice.h"
#include "support/client/FakeHttp.h"
#include "support/client/FakeMedia.h"
#include "support/client/FakeStorage.h"
#include "support/client/ManualClock.h"

#include <memory>

namespace quillo::test {

class FakePlatform {
public:
    explicit FakePlatform(double stageWidth = 480, double stageHeight = 800);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    Platform& platform() { return m_platform; }

    ManualClock clock;
    std::shared_ptr<Stage> stage;
    FakeHttp http { clock };
    PugiXml xml;
    FakeSettings settings;
    FakeCredentials credentials { clock };
    FakeNetwork network;
    FakeLifecycle lifecycle;
    FakeSounds sounds;
    FakeUrlOpener urls;
    FakeAds ads;
    FakeMediaDevices media;
    FakeConference conference { clock };

private:
    Platform m_platform;
};

} // namespace quillo::test
