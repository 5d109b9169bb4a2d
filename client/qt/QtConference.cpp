/*
 * Builds the Qt set of ports and gives it to RtmpConference, which makes the connections;
 * transport and speaker are factories that return a new object per call, while the timers object
 * is shared.
 */
#include "qt/QtConference.h"

#include "qt/QtAudioOutput.h"
#include "qt/QtByteTransport.h"
#include "qt/QtMediaDevices.h"
#include "qt/QtTimers.h"

namespace quillo {

namespace {

ConferencePorts qtPorts()
{
    return ConferencePorts {
        .transport = [] { return std::make_unique<QtByteTransport>(); },
        .timers = std::make_shared<QtTimers>(),
        .post = QtMediaDevices::eventLoopPost(),
        .speaker = []() -> std::unique_ptr<SoundOutput> { return std::make_unique<QtAudioOutput>(); },
    };
}

} // namespace

QtConference::QtConference(RtmpNetConnection::Options options)
    : m_conference(qtPorts(), options)
{
}

} // namespace quillo
