/*
 * Builds the platform from its fake ports and one stage, and attaches that stage to the clock so
 * that advancing time also ticks frames.
 */
#include "support/client/FakePlatform.h"

#include "display/Stage.h"

namespace quillo::test {

namespace {
std::shared_ptr<Stage> makeStage(double width, double height)
{
    return std::make_shared<Stage>(width, height);
}
} // namespace

// m_platform is declared last, so the ports it is built from already exist here.
FakePlatform::FakePlatform(double stageWidth, double stageHeight)
    : stage(makeStage(stageWidth, stageHeight))
    , m_platform { *stage, clock, http, xml, settings, credentials, network, lifecycle, sounds, urls, ads, media, conference }
{
    clock.attachStage(stage);
}

FakePlatform::~FakePlatform() = default;

} // namespace quillo::test
