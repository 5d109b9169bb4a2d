/*
 * Hands out a recorded channel for each sound played; looping() searches those channels for one
 * started as a loop and not yet stopped.
 */
#include "support/client/FakeDevice.h"

namespace quillo::test {

std::shared_ptr<SoundChannel> FakeSounds::play(const std::string& sound, bool loop)
{
    auto channel = std::make_shared<FakeSoundChannel>(sound, loop);
    m_played.push_back(channel);
    return channel;
}

bool FakeSounds::looping(const std::string& sound) const
{
    for (const auto& channel : m_played) {
        if (channel->sound() == sound && channel->loop() && !channel->stopped())
            return true;
    }
    return false;
}

} // namespace quillo::test
